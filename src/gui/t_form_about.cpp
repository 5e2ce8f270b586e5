/*
 * Builds the texts and windows for the hot-key help and for the four About windows.
 * hotKeyHelpTexts looks up captions in the tool's current language and assembles three key blocks
 * and one block of point keys. TForm_HotKey::present throws away its widgets and builds them again
 * from those texts on every call, then fixes its size and centres itself on the parent window.
 * TForm_About builds its label once in the constructor. Its present sets the title and the body
 * from text(), which chooses lines by kind and drops the empty ones, so the shown captions and
 * firmware identity are those of the moment the window opens.
 */
#include "gui/t_form_about.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/captions.h"
#include "shell/program_paths.h"

namespace kx {
namespace {

// Formats one help line as the quoted key, a dash and the description; key "F1" with "Graph" gives
// "\"F1\" - Graph".
QString line(const QString& key, const QString& description) {
    return QStringLiteral("\"%1\" - %2").arg(key, description);
}

// True only when the program name equals "KALMIR 5", ignoring case; the Maker and Support windows
// then show the program's own name instead of the firm fields from the settings.
bool ownProgram(const Tool& tool) {
    QString name = QString::fromStdString(tool.paths.ProgramName);
    return name.compare(QStringLiteral("KALMIR 5"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// t looks up form captions and m looks up menu captions, both in the tool's current language.
HotKeyHelpTexts hotKeyHelpTexts(Tool& tool) {
    const auto t = [&tool](const char* key) { return captionOf(tool, key); };
    const auto m = [&tool](const char* key) { return menuCaptionOf(tool, key); };
    HotKeyHelpTexts h;
    h.caption = m("GroupBox_About_HotKey");
    h.keysTitle = t("GroupBox_About_HotKey");
    const QString sep = QStringLiteral("\n");
    // The keys of the first column; the F3 and F6 texts are fixed and are not looked up.
    const std::pair<const char*, QString> pages[] = {
        {"F1", m("Graph")},          {"F2", m("Label_About_F2")},   {"F3", QStringLiteral("MAP (rpm)")},
        {"F4", m("Label_About_F4")}, {"F5", m("TabSheet_Errors")}, {"F6", QStringLiteral("OBD")},
        {"F10", m("Menu_File_Exit")}};
    QStringList first;
    for (const auto& [key, caption] : pages) {
        first << line(QString::fromUtf8(key), caption);
    }
    const QString view = m("Menu_View") + QStringLiteral(" : ");
    const QStringList second = {
        line(QStringLiteral("F"), t("Label_About_Letter_F")),
        line(QStringLiteral("M"), t("Label_About_Letter_M")),
        line(QStringLiteral("I"), view + m("Menu_View_Interactive")),
        line(QStringLiteral("E"), view + m("Menu_View_Extended")),
        line(QStringLiteral("T"), t("Label_About_Letter_T") + QStringLiteral(" ECU")),
        line(QStringLiteral("R"), t("Label_About_Letter_R") + QStringLiteral(" ECU")),
        line(QStringLiteral("L"), t("Label_About_Letter_L")),
        line(QStringLiteral("S"), t("Label_About_Letter_S"))};
    QStringList third;
    // Each of these letters takes the caption "Label_About_Letter_" plus the letter; "Z" reads
    // "Label_About_Letter_Z".
    for (const char* letter : {"Z", "X", "C", "V", "B", "N"}) {
        third << line(QString::fromUtf8(letter),
                      t((std::string("Label_About_Letter_") + letter).c_str()));
    }
    // Written apart from the loop because two keys share this one description.
    third << QStringLiteral("\"A\" or \"*\" - ") + t("Label_About_Letter_A");
    // Three newline-joined blocks, one for each label of the key group.
    h.keys = {first.join(sep), second.join(sep), third.join(sep)};
    h.pointsTitle = t("GroupBox_About_Select_CLB_Point");
    h.points = QStringList{
        QStringLiteral("\"0\", \"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\" - ") +
            t("Label_About_Letter_012345"),
        QStringLiteral("\"P\" + \"point\" - ") + t("Label_About_Letter_P_1234"),
        QStringLiteral("\"O\" + \"point\" - ") + t("Label_About_Letter_O_1234"),
        QStringLiteral("\"Esc\" - ") + t("Label_About_Letter_Esc"),
        QStringLiteral("\"Arrow key\" - ") + t("Label_About_Arrow_Key"),
        QStringLiteral("\"Mouse left button\" - ") + t("Label_About_Mouse_Left"),
        QStringLiteral("\"Mouse right button\" - ") + t("Label_About_Mouse_Right")}
                   .join(sep);
    return h;
}

TForm_HotKey::TForm_HotKey(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_HotKey"));
}

void TForm_HotKey::present() {
    // Built afresh: the texts follow the language.
    delete layout();
    // Together with the layout deleted above, this empties the dialog so the new QVBoxLayout below
    // can be installed on it. Only direct children are collected, because grandchildren are
    // deleted along with their group boxes.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    const HotKeyHelpTexts h = hotKeyHelpTexts(tool_);
    setWindowTitle(h.caption);
    auto* outer = new QVBoxLayout(this);
    auto* keys = new QGroupBox(h.keysTitle, this);
    keys->setObjectName(QStringLiteral("GroupBox_About_HotKey"));
    auto* row = new QHBoxLayout(keys);
    // One label per key block, named Label_About_HotKey_1, _2 and so on in block order.
    for (int i = 0; i < h.keys.size(); ++i) {
        auto* label = new QLabel(h.keys[i], keys);
        label->setObjectName(QStringLiteral("Label_About_HotKey_%1").arg(i + 1));
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        row->addWidget(label);
    }
    outer->addWidget(keys);
    auto* points = new QGroupBox(h.pointsTitle, this);
    points->setObjectName(QStringLiteral("GroupBox_About_Select_CLB_Point"));
    auto* pointsLayout = new QVBoxLayout(points);
    auto* pointsLabel = new QLabel(h.points, points);
    pointsLabel->setObjectName(QStringLiteral("Label_About_Points"));
    pointsLayout->addWidget(pointsLabel);
    outer->addWidget(points);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    outer->addWidget(close);
    // The window is laid out first and then pinned to its size hint, so it cannot be resized away
    // from the size the current texts need.
    adjustSize();
    setFixedSize(sizeHint());
    // The window centres on the parent's top-level window; with no parent it keeps the position
    // the window system gives it.
    if (parentWidget() != nullptr) {
        const QRect p = parentWidget()->window()->geometry();
        move(p.center() - rect().center());
    }
    show();
    raise();
}

TForm_About::TForm_About(Tool& tool, AboutKind kind, QWidget* parent)
    : QDialog(parent), tool_(tool), kind_(kind) {
    // Indexed by the enum value, so this order must follow AboutKind: Maker, Support, Firmware,
    // Program.
    static const char* const names[] = {"TForm_About_Firm", "TForm_About_Support",
                                        "TForm_About_Firmware", "TForm_About_Software"};
    setObjectName(QString::fromUtf8(names[static_cast<int>(kind)]));
    auto* outer = new QVBoxLayout(this);
    body_ = new QLabel(this);
    body_->setObjectName(QStringLiteral("Label_About_Text"));
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_->setMinimumWidth(320);
    outer->addWidget(body_);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    outer->addWidget(close);
}

QString TForm_About::text() const {
    const Settings_Class& s = tool_.settings;
    const auto q = [](const std::string& v) { return QString::fromStdString(v); };
    const auto t = [this](const char* key) { return captionOf(tool_, key); };
    QStringList lines;
    switch (kind_) {
        case AboutKind::Maker:
            if (ownProgram(tool_)) {
                // The program's own build shows "KALMIR" and the program name; any other name
                // shows the firm details kept in the settings.
                lines << QStringLiteral("KALMIR") << t("GroupBox_About_Program") + QStringLiteral(": ") +
                                                         q(tool_.paths.ProgramName);
            } else {
                lines << q(s.Firm_Box_Name) << q(s.Firm_Address) << q(s.Firm_Phone)
                      << q(s.Firm_eMail) << q(s.Firm_Site);
            }
            break;
        case AboutKind::Support:
            lines << (ownProgram(tool_) ? QStringLiteral("KALMIR") : q(s.Tech_Box_Name));
            break;
        case AboutKind::Firmware:
            // The identity is shown only while a controller is connected; otherwise the window
            // gives the not-connected status caption.
            if (tool_.run.ControllerConnected) {
                lines << q(tool_.identity.name) << q(tool_.identity.identText)
                      << t("Version") + QStringLiteral(": ") + q(tool_.identity.versionText);
            } else {
                lines << captionOf(tool_, "Panel_ConnectStatus_Not_Connect");
            }
            break;
        case AboutKind::Program:
            lines << q(tool_.paths.applicationTitle())
                  << t("Version") + QStringLiteral(": ") + QString::fromUtf8(ProgramVersionText)
                  << QString::fromStdString(tool_.paths.StartupFolder.string());
            break;
    }
    // Drops empty lines, so an unset settings field such as the phone leaves no blank row.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

void TForm_About::present() {
    // Same enum order as the object names in the constructor.
    static const char* const captions[] = {"Menu_About_Firm", "Menu_About_Support",
                                           "Menu_About_Firmware", "Menu_About_Software"};
    setWindowTitle(menuCaptionOf(tool_, captions[static_cast<int>(kind_)]));
    body_->setText(text());
    show();
    raise();
}

}  // namespace kx
