#include "gui/screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QWidget>

#include "gui/t_form_kalmir.h"

namespace kx {
namespace {

void prepare(QWidget& window) {
    window.ensurePolished();
    if (window.size().isEmpty() || !window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
    }
    // Layouts settle only once the pending events ran.
    QCoreApplication::processEvents();
}

bool save(QWidget& window, const QDir& folder, const QString& name, QString* error) {
    const QString path = folder.filePath(name);
    const QPixmap picture = window.grab();
    if (picture.isNull() || !picture.save(path, "PNG")) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot write the screenshot %1")
                         .arg(QDir::toNativeSeparators(path));
        }
        return false;
    }
    return true;
}

}  // namespace

bool renderScreenshots(TForm_Kalmir& main, const QList<QWidget*>& others, const QString& dir,
                       QString* error) {
    QDir folder(dir);
    if (!folder.mkpath(QStringLiteral("."))) {
        if (error != nullptr) {
            *error =
                QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(dir));
        }
        return false;
    }

    const int page = main.currentPage();
    prepare(main);
    bool ok = true;
    for (int i = 0; i < TForm_Kalmir::PageCount && ok; ++i) {
        main.selectPage(i);
        QCoreApplication::processEvents();
        const QString panelName = TForm_Kalmir::pagePanelName(i);
        ok = save(main, folder, QStringLiteral("TForm_Kalmir_%1.png").arg(panelName), error);
        // A page with tabs of its own: every further tab too.
        QWidget* panel = main.findChild<QWidget*>(panelName);
        QTabWidget* tabs = panel != nullptr ? panel->findChild<QTabWidget*>() : nullptr;
        for (int t = 1; tabs != nullptr && t < tabs->count() && ok; ++t) {
            tabs->setCurrentIndex(t);
            QCoreApplication::processEvents();
            ok = save(main, folder,
                      QStringLiteral("TForm_Kalmir_%1_%2.png")
                          .arg(panelName, tabs->widget(t)->objectName()),
                      error);
        }
        if (tabs != nullptr) {
            tabs->setCurrentIndex(0);
        }
    }
    main.selectPage(page);

    for (QWidget* window : others) {
        if (!ok) {
            break;
        }
        if (window == nullptr) {
            continue;
        }
        prepare(*window);
        const QString name = window->objectName().isEmpty()
                                 ? QString::fromUtf8(window->metaObject()->className())
                                 : window->objectName();
        ok = save(*window, folder, name + QStringLiteral(".png"), error);
    }
    return ok;
}

}  // namespace kx
