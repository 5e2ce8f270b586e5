/*
 * Captioning works in two passes over Qt objects. `tagCaptions` looks at each named object whose
 * current text equals a caption looked up by its object name, and records that name in a dynamic
 * property. `applyLanguage` later walks the given windows and re-sets the text of every tagged
 * object from the current language. It also sets or clears the tooltip from the `<name>_Hint`
 * entry, then switches the application font family. Tagging has to run while controls still show
 * their caption texts; objects whose text the program has changed are never tagged.
 */
#include "gui/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

#include "gui/captions.h"
#include "shell/texts.h"

namespace kx {
namespace {

// The name of the dynamic property holding the caption key; its presence is what marks an object
// as tagged.
constexpr const char* CaptionProperty = "kxCaptionKey";

// Covers only labels, buttons, group boxes, menus and actions; any other object yields an empty
// text and so is never tagged.
QString currentText(QObject* object) {
    if (auto* label = qobject_cast<QLabel*>(object)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        return button->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        return group->title();
    }
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        return menu->title();
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        return action->text();
    }
    return {};
}

// Checks the same kinds in the same order as `currentText`, so a tagged object gets its text back
// through the same accessor it was read from.
void setText(QObject* object, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    }
}

void tagObject(Tool& tool, QObject* object) {
    const QByteArray key = object->objectName().toUtf8();
    // Unnamed objects are skipped, and so are objects already tagged, which makes a second tagging
    // of the same window harmless.
    if (key.isEmpty() || object->property(CaptionProperty).isValid()) {
        return;
    }
    const QString text = currentText(object);
    // Only a control that shows the text of its own name is captioned by it: value fields and
    // status texts keep what the program puts there.
    if (!text.isEmpty() && (text == captionOf(key.constData()) ||
                             text == captionOf(tool, key.constData()) ||
                             text == menuCaptionOf(tool, key.constData()))) {
        // The stored key is the object name itself, so a later rename of the object does not
        // change which caption it receives.
        object->setProperty(CaptionProperty, key);
    }
}

// Menus and actions take their text from the menu captions; every other tagged object uses the
// plain caption lookup.
bool isMenuObject(QObject* object) {
    return qobject_cast<QMenu*>(object) != nullptr || qobject_cast<QAction*>(object) != nullptr;
}

}  // namespace

void tagCaptions(Tool& tool, QWidget* root) {
    tagObject(tool, root);
    // `findChildren` is recursive, so nested controls are tagged too; the root was tagged
    // separately just above.
    for (QObject* object : root->findChildren<QObject*>()) {
        tagObject(tool, object);
    }
}

void applyLanguage(Tool& tool, const QList<QWidget*>& windows) {
    // One load of the language file for the whole pass.
    LanguageScope scope(tool.textService);
    for (QWidget* window : windows) {
        QList<QObject*> objects = window->findChildren<QObject*>();
        // The window object itself can carry a caption, for example its title bar text.
        objects.prepend(window);
        for (QObject* object : objects) {
            const QVariant key = object->property(CaptionProperty);
            if (!key.isValid()) {
                continue;
            }
            const QByteArray name = key.toByteArray();
            setText(object, isMenuObject(object) ? menuCaptionOf(tool, name.constData())
                                                 : captionOf(tool, name.constData()));
            if (auto* widget = qobject_cast<QWidget*>(object)) {
                const std::string hintKey = name.toStdString() + "_Hint";
                QString hint;
                // A hint is shown only when hints are switched on and a built-in text exists for
                // the key. Otherwise the tooltip is set to an empty string, so switching hints off
                // removes the old ones.
                if (tool.settings.Show_Hint && builtinText(hintKey)) {
                    hint = QString::fromStdString(
                        tool.textService.WrapHint(tool.textService.GetTextMenu(hintKey)));
                }
                widget->setToolTip(hint);
            }
        }
    }
    // The font of the language, where the system has it.
    QFont font = QApplication::font();
    // Only the family changes; the size and style of the application font are kept.
    font.setFamily(QString::fromStdString(tool.settings.Language_FontName));
    QApplication::setFont(font);
    tool.connection.refreshTexts();
}

}  // namespace kx
