#include "gui/screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <fstream>
#include <vector>

#include "gui/osc_page.h"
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

// A drive of `samples` samples for the oscilloscope's replay picture: the engine revving up and
// down, injection times and pressure following, temperatures climbing slowly.
void writeDemoDrive(const QString& file, int samples, double phase) {
    std::vector<OscSample> drive(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = i / 12.0 + phase;
        const double load = 0.5 + 0.5 * std::sin(t);
        OscSample& s = drive[static_cast<std::size_t>(i)];
        s[static_cast<std::size_t>(OscField::Rpm)] = static_cast<std::int16_t>(900 + 3600 * load);
        s[static_cast<std::size_t>(OscField::Gas)] = static_cast<std::int16_t>(420 + 900 * load);
        s[static_cast<std::size_t>(OscField::Petrol)] = static_cast<std::int16_t>(350 + 750 * load);
        s[static_cast<std::size_t>(OscField::TempVaporizer)] = static_cast<std::int16_t>(380 + i);
        s[static_cast<std::size_t>(OscField::TempGas)] = static_cast<std::int16_t>(210 + i / 2);
        s[static_cast<std::size_t>(OscField::PressDiff)] = static_cast<std::int16_t>(105 + 6 * load);
        s[static_cast<std::size_t>(OscField::Lambda)] =
            static_cast<std::int16_t>(45 + 40 * std::sin(3.1 * t));
        s[static_cast<std::size_t>(OscField::PressManifold)] =
            static_cast<std::int16_t>(30 + 60 * load);
    }
    std::ofstream(file.toStdString(), std::ios::binary) << encodeOscSamples(drive);
}

// The oscilloscope page replaying two recordings side by side, as "TForm_Kalmir_<panel>_Replay".
bool saveOscReplay(TForm_Kalmir& main, const QDir& folder, QString* error) {
    OscPage* page = main.oscPage();
    QTemporaryDir files;
    if (page == nullptr || !files.isValid()) {
        return true;
    }
    const QString first = files.filePath(QStringLiteral("drive before.osc"));
    const QString second = files.filePath(QStringLiteral("drive after.osc"));
    writeDemoDrive(first, 400, 0.0);
    writeDemoDrive(second, 400, 0.8);
    main.selectPage(TForm_Kalmir::OscPageIndex);
    auto chooser = std::move(page->chooseFile);
    QString next = first;
    page->chooseFile = [&next](OscPage::FileChoice, const QString&) { return next; };
    page->loadFromFile();
    page->selectSlot(2);
    next = second;
    page->loadFromFile();
    page->placeCursor(page->geometry().pointX(25));
    page->redrawNow();
    QCoreApplication::processEvents();
    const bool ok =
        save(main, folder,
             QStringLiteral("TForm_Kalmir_%1_Replay.png")
                 .arg(TForm_Kalmir::pagePanelName(TForm_Kalmir::OscPageIndex)),
             error);
    page->chooseFile = std::move(chooser);
    return ok;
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
    ok = ok && saveOscReplay(main, folder, error);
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
