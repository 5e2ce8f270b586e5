/*
 * Writes PNG screenshots of the program's windows into a folder. renderScreenshots selects each
 * page of the main window and each further tab of it, then stages scenes, restoring what it
 * changed: two demo recordings replayed in the oscilloscope, a generated OBD scan, the dashboard,
 * the adjustment window, the appearance windows and several layout variants. The loader and
 * monitor functions build throwaway tools against a simulated controller in a temporary folder and
 * call the caller's step function until each awaited state is reached. Every helper stops at the
 * first failed save, and the error is reported through the optional error string.
 */
#include "gui/screenshots.h"

#include <QComboBox>
#include <QListWidget>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "gui/obd_page.h"
#include "gui/clb_page.h"
#include "gui/dashboard_view.h"
#include "gui/t_form_edit.h"
#include "gui/form_adj.h"
#include "gui/form_innov.h"
#include "gui/osc_page.h"
#include "gui/t_form_kalmir.h"
#include "gui/t_form_loader.h"
#include "gui/t_form_color.h"
#include "gui/t_form_sound.h"
#include "gui/t_form_ico.h"
#include "gui/t_form_tools.h"
#include "sim/boot_loader.h"
#include "simlink/simulated_port.h"

namespace kx {
namespace {

// A window that is empty or was never resized explicitly takes its size hint, so grab() gets a
// sensible size; other windows keep their size.
void prepare(QWidget& window) {
    window.ensurePolished();
    if (window.size().isEmpty() || !window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
    }
    // Layouts settle only once the pending events ran.
    QCoreApplication::processEvents();
}

// grab() renders the widget itself into a pixmap; a null picture or a failed write fills *error
// when a pointer is given and returns false.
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

// The colour-scheme window on an entry and the sound window on an alarm with its threshold,
// shown as the user opens them.
bool saveAppearanceWindows(TForm_Kalmir& main, const QDir& folder, QString* error) {
    // A missing window counts as success: no picture is taken and nothing fails.
    bool ok = true;
    if (auto* colour = main.findChild<TForm_Color*>(QStringLiteral("TForm_Color"))) {
        colour->show();
        if (auto* list = colour->findChild<QComboBox*>(QStringLiteral("ComboBox_Colors"))) {
            // activated is emitted by hand because setCurrentIndex alone emits only the
            // index-change signals, not the one for a user's choice.
            list->setCurrentIndex(12);
            emit list->activated(12);
        }
        prepare(*colour);
        ok = save(*colour, folder, QStringLiteral("TForm_Color.png"), error);
        colour->hide();
    }
    // The sound window is taken only if the colour window succeeded or was absent.
    if (auto* sound = main.findChild<TForm_Sound*>(QStringLiteral("TForm_Sound")); sound && ok) {
        sound->show();
        sound->selectEvent(SoundEvent::PressDiffLow);
        prepare(*sound);
        ok = save(*sound, folder, QStringLiteral("TForm_Sound.png"), error);
        sound->hide();
    }
    return ok;
}

// A drive of `samples` samples for the oscilloscope's replay picture: the engine revving up and
// down, injection times and pressure following, temperatures climbing slowly.
void writeDemoDrive(const QString& file, int samples, double phase) {
    // vector(n) value-initialises each sample, so fields not set below keep that value.
    std::vector<OscSample> drive(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        // t advances one radian every 12 samples, so 400 samples span about 33 radians; phase 0.8
        // shifts the second drive so the two traces differ.
        const double t = i / 12.0 + phase;
        // load swings between 0 and 1, so engine speed runs from 900 to 4500.
        const double load = 0.5 + 0.5 * std::sin(t);
        OscSample& s = drive[static_cast<std::size_t>(i)];
        s[static_cast<std::size_t>(OscField::Rpm)] = static_cast<std::int16_t>(900 + 3600 * load);
        s[static_cast<std::size_t>(OscField::Gas)] = static_cast<std::int16_t>(420 + 900 * load);
        s[static_cast<std::size_t>(OscField::Petrol)] = static_cast<std::int16_t>(350 + 750 * load);
        // Temperatures rise with the index: 380 to 779 here and 210 to 409 below, over 400
        // samples.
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
    // With no oscilloscope page or no temporary folder there is no picture, and that is not a
    // failure.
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
    // The page's own chooser is moved out and restored at the end, so the loads get these files
    // without dialogs. next is captured by reference, so the second load gets the second file.
    auto chooser = std::move(page->chooseFile);
    QString next = first;
    page->chooseFile = [&next](OscPage::FileChoice, const QString&) { return next; };
    page->loadFromFile();
    // Slot 2 is selected before the second load, so the two recordings sit side by side.
    page->selectSlot(2);
    next = second;
    page->loadFromFile();
    // Point 25 of the plot is converted into pixels by the page's geometry before the cursor is
    // placed.
    page->placeCursor(page->geometry().pointX(25));
    page->redrawNow();
    // Pending events run first, so the main window shows the redrawn image when it is grabbed.
    QCoreApplication::processEvents();
    const bool ok =
        save(main, folder,
             QStringLiteral("TForm_Kalmir_%1_Replay.png")
                 .arg(TForm_Kalmir::pagePanelName(TForm_Kalmir::OscPageIndex)),
             error);
    page->chooseFile = std::move(chooser);
    return ok;
}

// The OBD page replaying a scan file of a short drive: fuel trims, engine speed, load,
// coolant and an oxygen sensor, as "TForm_Kalmir_<panel>_Replay". Only the OBD page's own
// controller can record one; any controller can show it.
bool saveObdReplay(TForm_Kalmir& main, const QDir& folder, QString* error) {
    ObdPage* page = main.obdPage();
    QTemporaryDir files;
    // A recording of the user's own would first need an answer: no picture then.
    if (page == nullptr || !files.isValid() || main.tool().obd.recorder.exists()) {
        return true;
    }
    // Each row must hold one value per id passed to obdScanBytes below, in the same order: six
    // values each.
    std::vector<std::vector<std::uint16_t>> samples;
    for (int i = 0; i < 300; ++i) {
        const double t = i / 10.0;
        const double load = 0.5 + 0.5 * std::sin(t / 2.0);
        // Worked values: the fifth climbs by one every five samples from 90 and stops at 130, and
        // the sixth alternates between 100 and 180 with the sign of sin(3t).
        samples.push_back({static_cast<std::uint16_t>(128 + 10 * std::sin(t)),
                           static_cast<std::uint16_t>(131),
                           static_cast<std::uint16_t>(4 * (900 + 2600 * load)),
                           static_cast<std::uint16_t>(40 + 150 * load),
                           static_cast<std::uint16_t>(std::min(40 + 50 + i / 5, 130)),
                           static_cast<std::uint16_t>(100 + 80 * (std::sin(3 * t) > 0 ? 1 : 0))});
    }
    const QString file = files.filePath(QStringLiteral("drive.obd"));
    std::ofstream(file.toStdString(), std::ios::binary)
        << obdScanBytes({0x06, 0x07, 0x0C, 0x04, 0x05, 0x14}, samples);
    main.selectPage(TForm_Kalmir::ObdPageIndex);
    auto chooser = std::move(page->chooseFile);
    // file is captured by reference; it outlives the chooser, which is replaced before the
    // function returns.
    page->chooseFile = [&file](ObdPage::FileChoice, const QString&) { return file; };
    page->openScanFile(true);
    page->redrawNow();
    QCoreApplication::processEvents();
    const bool ok =
        save(main, folder,
             QStringLiteral("TForm_Kalmir_%1_Replay.png")
                 .arg(TForm_Kalmir::pagePanelName(TForm_Kalmir::ObdPageIndex)),
             error);
    page->openScanFile(false);
    page->chooseFile = std::move(chooser);
    return ok;
}

// The loader's pictures: a tool of their own against the simulated controller.
class ShotClock : public WallClock {
  public:
    // A fixed time, so the pictures do not depend on when they are taken.
    DateTime now() const override { return {2026, 3, 14, 10, 0, 0}; }
};

// Members are built in declaration order (clock, port, tool), so the tool's constructor can use
// both; the destructor calls tool.destroy() before they are torn down.
struct LoaderStage {
    LoaderStage(TimerHost& timers, int loaderVersion, const std::filesystem::path& folder)
        : port(timers, controller(loaderVersion)),
          tool({timers, port, clock}, ProgramPaths::fromStart(folder, "kalmir")) {
        // Files that fit the simulated controller, one of another model and an older one.
        const sim::TestFirmwareRecipe files[] = {{'O', "DuvelPM", "2025.03.14", "4.61", 40, 7},
                                               {'O', "DuvelPM", "2025.01.20", "4.56", 40, 8},
                                               {'O', "Duvel4", "2025.03.14", "4.61", 10, 9}};
        const char* const names[] = {"pm461.hex", "pm456.hex", "d4_461.hex"};
        // The firmware files are written under HEX before tool.create runs.
        std::filesystem::create_directories(folder / "HEX");
        for (std::size_t i = 0; i < std::size(files); ++i) {
            const auto bytes = sim::buildTestFirmware(files[i]).bytes();
            std::ofstream(folder / "HEX" / names[i], std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        // A picture does not wait for answers.
        tool.showMessage = [](int, const std::string&) {};
        tool.create({});
        tool.settings.Port_Name = SimulatorPortName;
        tool.settings.UpDate = false;
        tool.settings.Save_Load_Data = false;
    }
    ~LoaderStage() { tool.destroy(); }

    // The first loader stage passes 12 and the second passes 3, which is the one that reaches the
    // power-cycle prompt.
    static sim::SimConfig controller(int loaderVersion) {
        sim::SimConfig c;
        c.versionText = "4.49";
        c.name = "DuvelPM";
        c.keepTrace = false;
        c.loader = {loaderVersion, 'O'};
        return c;
    }

    ShotClock clock;
    SimulatedPort port;
    Tool tool;
};

// The user's dashboard over the pages, at the window's own size and maximised. Without a design
// file of its own the built-in design is shown (nothing is written).
bool saveDashboard(TForm_Kalmir& main, const QDir& folder, QString* error) {
    // Without a dashboard view there is no picture, and the function returns true.
    Tool& tool = main.tool();
    auto* view = main.findChild<DashboardView*>(QStringLiteral("Panel_GEN"));
    if (view == nullptr) {
        return true;
    }
    // F1_Design is switched on only for these shots and is restored at the end, whatever the
    // outcome.
    const bool wasOn = tool.settings.F1_Design;
    if (tool.dashboard.file().empty() || !std::filesystem::exists(tool.dashboard.file())) {
        tool.dashboard.design = defaultDesign();
    }
    tool.settings.F1_Design = true;
    view->refresh();
    view->repaint();
    QCoreApplication::processEvents();
    bool ok = save(main, folder, QStringLiteral("TForm_Kalmir_Panel_GEN.png"), error);
    if (ok) {
        // The maximised shot is taken only after the first one succeeded; afterwards the window
        // returns to normal state at its design size.
        main.showMaximized();
        QCoreApplication::processEvents();
        view->repaint();
        ok = save(main, folder, QStringLiteral("TForm_Kalmir_Panel_GEN_Maximised.png"), error);
        main.showNormal();
        main.resize(TForm_Kalmir::DesignWidth, TForm_Kalmir::DesignHeight);
        QCoreApplication::processEvents();
    }
    if (ok) {
        // The object window making a draw box: an ellipse, previewed as it will be drawn.
        TForm_Edit* edit = view->objectWindow();
        edit->createObject();
        edit->show();
        if (auto* kinds = edit->findChild<QListWidget*>(QStringLiteral("ListBox_EDT_Objects"))) {
            kinds->setCurrentRow(3);
        }
        if (auto* shapes = edit->findChild<QListWidget*>(QStringLiteral("ListBox_EDT_Language"))) {
            shapes->setCurrentRow(1);
        }
        prepare(*edit);
        ok = save(*edit, folder, QStringLiteral("TForm_Edit.png"), error);
        edit->hide();
    }
    tool.settings.F1_Design = wasOn;
    view->refresh();
    return ok;
}

// Calls step until done holds or 60000 steps have run, then checks done once more, so a condition
// met on the last step still counts.
bool waitFor(const std::function<void()>& step, const std::function<bool()>& done) {
    for (int i = 0; i < 60000 && !done(); ++i) {
        step();
    }
    return done();
}

}  // namespace

bool renderLoaderScreenshots(TimerHost& timers, const std::function<void()>& step, QWidget* owner,
                             const QString& dir, QString* error) {
    QDir folder(dir);
    QTemporaryDir programs;
    if (!folder.mkpath(QStringLiteral(".")) || !programs.isValid()) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot create the folder %1 or a temporary one")
                         .arg(QDir::toNativeSeparators(dir));
        }
        return false;
    }
    // Each stage uses its own subfolder of the temporary folder, so the two tools share no files.
    const std::filesystem::path root = programs.path().toStdString();
    bool ok = true;
    // shot and reach do nothing once ok is false, so the first failure stops every later picture
    // and its message is kept.
    auto shot = [&](TForm_Loader& window, const char* state) {
        if (!ok) {
            return;
        }
        window.redrawNow();
        prepare(window);
        ok = save(window, folder, QStringLiteral("TForm_Loader_%1.png").arg(QString::fromUtf8(state)),
                  error);
    };
    auto reach = [&](const char* state, const std::function<bool()>& done) {
        if (ok && !waitFor(step, done)) {
            ok = false;
            if (error != nullptr) {
                *error = QStringLiteral("The loader did not reach the state: %1")
                             .arg(QString::fromUtf8(state));
            }
        }
        return ok;
    };

    {
        // Inside this scope, window is destroyed before stage, so the tool outlives its window.
        LoaderStage stage(timers, 12, root / "current");
        Tool& tool = stage.tool;
        FirmwareLoader& loader = tool.loader;
        TForm_Loader window(tool, owner);
        // Opened before the link is up: the help texts while the loader is silent.
        tool.openLoaderFromMenu();
        shot(window, "1_No_Contact");
        // The loader is closed again after the first shot, before the link is started.
        loader.exit();
        window.redrawNow();

        tool.afterFormsStart();
        if (reach("connected", [&] { return tool.run.ControllerConnected; })) {
            tool.openLoaderFromMenu();
        }
        // The list shot waits for an open, connected window whose list is enabled and filled, with
        // no transfer progress yet.
        if (reach("list", [&] {
                const auto& v = loader.view();
                return v.windowOpen && v.connected && v.listEnabled && v.progress == 0 &&
                       !v.lines.empty();
            })) {
            // The newest file, as a fitter would choose.
            const auto& lines = loader.view().lines;
            // Picks the line with the greatest version; on a tie the earlier line stays.
            int newest = 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].info.version > lines[static_cast<std::size_t>(newest)].info.version) {
                    newest = static_cast<int>(i);
                }
            }
            loader.selectLine(newest);
            shot(window, "3_List");
        }
        int completed = 0;
        Connections links;
        // completed counts transferCompleted signals; links holds the connection only for this
        // scope.
        links += loader.transferCompleted.connect([&] { ++completed; });
        if (ok) {
            loader.load();
        }
        // The loading shot is taken once half the records are done, or once the transfer has
        // already completed: with 40 records, at 20.
        if (reach("loading",
                  [&] { return loader.recordsDone() * 2 >= loader.recordCount() || completed; })) {
            shot(window, "4_Loading");
        }
        if (reach("done", [&] { return completed > 0; })) {
            shot(window, "5_Done");
        }
        // The loader window is closed, and steps run until the view reports it closed, before the
        // stage is destroyed.
        loader.exit();
        waitFor(step, [&] { return !loader.view().windowOpen; });
        window.redrawNow();
    }
    // The older-boot-loader stage runs only if the first stage succeeded.
    if (ok) {
        // An older boot loader asks for the ignition to be switched off first.
        LoaderStage stage(timers, 3, root / "older");
        Tool& tool = stage.tool;
        FirmwareLoader& loader = tool.loader;
        TForm_Loader window(tool, owner);
        tool.afterFormsStart();
        if (reach("connected", [&] { return tool.run.ControllerConnected; })) {
            tool.openLoaderFromMenu();
        }
        if (reach("power cycle", [&] {
                return loader.view().connected &&
                       loader.view().promptMode == FirmwareLoader::PromptMode::PowerCycle;
            })) {
            shot(window, "2_Power_Cycle");
        }
        loader.exit();
        waitFor(step, [&] { return !loader.view().windowOpen; });
        window.redrawNow();
    }
    return ok;
}

// The adjustment test's window as the Tools menu opens it, with the values it holds now.
static bool saveAdjustment(TForm_Kalmir& main, const QDir& folder, QString* error) {
    Form_ADJ* window = Form_ADJ::open(main.tool(), &main);
    window->redrawNow();
    QCoreApplication::processEvents();
    const bool ok = save(*window, folder, QStringLiteral("Form_ADJ.png"), error);
    window->hide();
    return ok;
}

// The arrangement with the column on the left and on the right, at the designed size and at a
// maximised laptop screen (its client area), the extended view, the tools window and two
// floating indicators with some history.
bool saveLayoutShots(TForm_Kalmir& main, const QDir& folder, QString* error) {
    // The column side, the extended flag, the page and the size are saved here and restored below.
    Settings_Class& s = main.tool().settings;
    const bool side = s.IND_Location;
    const bool extended = s.GEN_Extended;
    const int page = main.currentPage();
    const QSize oldSize = main.size();
    // menu is the height outside the central widget, so fit sets the client area: a 816x598 client
    // becomes a window 598 + menu high.
    const int menu = main.size().height() - main.centralWidget()->height();
    const auto fit = [&](QSize client) {
        main.resize(client.width(), client.height() + menu);
        QCoreApplication::processEvents();
    };
    bool ok = true;
    main.selectPage(0);
    // Four shots, left and right column each at two sizes; the inner loop stops at the first
    // failure.
    for (const bool right : {false, true}) {
        s.IND_Location = right;
        main.applyLayout();
        const QString name = right ? QStringLiteral("Right") : QStringLiteral("Left");
        for (const auto& [size, label] :
             {std::pair{QSize(816, 598), QStringLiteral("816x598")},
              std::pair{QSize(1366, 705), QStringLiteral("Maximised")}}) {
            if (!ok) {
                break;
            }
            fit(size);
            // The scale is applied at once, and the diagram is redrawn at once below, so the shot
            // does not wait for paced redraws.
            main.rescaleNow();
            QCoreApplication::processEvents();
            // The diagram is drawn anew for its new place at the window's pace: now, here.
            if (auto* clb = main.findChild<ClbPage*>()) {
                clb->redrawNow();
            }
            ok = save(main, folder,
                      QStringLiteral("TForm_Kalmir_Layout_%1_%2.png").arg(name, label), error);
        }
    }
    // The user's side is restored before the extended shot, so that shot uses it.
    s.IND_Location = side;
    fit(QSize(816, 598));
    main.rescaleNow();
    if (ok) {
        main.setExtended(true);
        main.selectPage(TForm_Kalmir::OscPageIndex);
        QCoreApplication::processEvents();
        ok = save(main, folder, QStringLiteral("TForm_Kalmir_Layout_Extended.png"), error);
    }
    main.setExtended(extended);
    main.selectPage(page);
    if (ok) {
        // The injector set-up mode: the pages covered, the bars replaced by the notice.
        const bool wasSetup = main.injectorSetup();
        // The previous set-up state is restored whatever the save returned.
        main.setInjectorSetup(true);
        QCoreApplication::processEvents();
        ok = save(main, folder, QStringLiteral("TForm_Kalmir_Injector_Setup.png"), error);
        main.setInjectorSetup(wasSetup);
    }
    // The size from before all the shots is restored, and the scale is recomputed for it.
    main.resize(oldSize);
    QCoreApplication::processEvents();
    main.rescaleNow();

    if (ok && main.toolsWindow() != nullptr) {
        main.toolsWindow()->refresh();
        prepare(*main.toolsWindow());
        ok = save(*main.toolsWindow(), folder, QStringLiteral("TForm_Tools.png"), error);
    }
    FloatingWindows* floating = main.floatingWindows();
    for (const int n : {1, 9}) {
        if (!ok || floating == nullptr) {
            break;
        }
        // Records whether indicator n was already showing, so an indicator opened only for the
        // picture is closed again.
        const bool wasOpen = floating->window(n) != nullptr && floating->window(n)->isVisible();
        TForm_ICO* w = floating->open(n);
        // A revving engine: the digits show the latest value, the line the last fifty.
        for (int i = 0; i < 60; ++i) {
            const double a = i / 6.0;
            // Indicator 1 gets whole numbers around 2500 ± 1500; indicator 9 gets text with two
            // decimals around 0.55 ± 0.3, and its line value is 55 ± 30.
            w->takeValue(QString::number(n == 1 ? 2500 + static_cast<int>(1500 * std::sin(a))
                                                : 0.55 + 0.3 * std::sin(a), 'f', n == 1 ? 0 : 2),
                         n == 1 ? 2500 + static_cast<long long>(1500 * std::sin(a))
                                : 55 + static_cast<long long>(30 * std::sin(a)));
        }
        w->draw();
        prepare(*w);
        ok = save(*w, folder, QStringLiteral("TForm_ICO_%1.png").arg(n), error);
        if (!wasOpen) {
            // Not the user's doing: nothing is forgotten or kept.
            w->hide();
            main.tool().floatingIndicators.place(n).open = false;
        }
    }
    return ok;
}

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
    // The main window is prepared once; after that each page only needs pending events run.
    prepare(main);
    bool ok = true;
    // The loop ends at the first failed save.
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
    // Each scene runs only if every earlier one succeeded.
    ok = ok && saveOscReplay(main, folder, error);
    ok = ok && saveObdReplay(main, folder, error);
    ok = ok && saveDashboard(main, folder, error);
    ok = ok && saveAdjustment(main, folder, error);
    ok = ok && saveAppearanceWindows(main, folder, error);
    ok = ok && saveLayoutShots(main, folder, error);
    // The user's page is restored before the other windows are taken.
    main.selectPage(page);

    for (QWidget* window : others) {
        if (!ok) {
            break;
        }
        if (window == nullptr) {
            continue;
        }
        prepare(*window);
        // The file is named after the object name, or after the class name when the object name is
        // empty.
        const QString name = window->objectName().isEmpty()
                                 ? QString::fromUtf8(window->metaObject()->className())
                                 : window->objectName();
        ok = save(*window, folder, name + QStringLiteral(".png"), error);
    }
    return ok;
}

// --- The Innovational monitor ---------------------------------------------------------------------

bool renderInnovationalScreenshots(TimerHost& timers, const std::function<void()>& step,
                                   QWidget* owner, const QString& dir, QString* error) {
    QDir folder(dir);
    QTemporaryDir programs;
    if (!folder.mkpath(QStringLiteral(".")) || !programs.isValid()) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot create the folder %1 or a temporary one")
                         .arg(QDir::toNativeSeparators(dir));
        }
        return false;
    }
    // A default simulated controller except for its version text, keeping no trace.
    sim::SimConfig controller;
    controller.versionText = "3.75";
    controller.keepTrace = false;
    ShotClock clock;
    SimulatedPort port(timers, controller);
    Tool tool({timers, port, clock},
              ProgramPaths::fromStart(programs.path().toStdString(), "kalmir"));
    tool.showMessage = [](int, const std::string&) {};
    tool.create({});
    tool.settings.Port_Name = SimulatorPortName;
    tool.settings.UpDate = false;
    tool.settings.Save_Load_Data = false;
    // Off for the first monitor shot; it is switched on for the service shot.
    tool.settings.ShowExchange = false;
    bool ok = true;
    {
        Form_ACB_Monitor window(tool, owner);
        tool.afterFormsStart();
        const auto reach = [&](const char* state, const std::function<bool()>& done) {
            if (ok && !waitFor(step, done)) {
                ok = false;
                if (error != nullptr) {
                    *error = QStringLiteral("The Innovational run did not reach: %1")
                                 .arg(QString::fromUtf8(state));
                }
            }
            return ok;
        };
        const auto shot = [&](const char* name) {
            if (ok) {
                window.redrawNow();
                prepare(window);
                ok = save(window, folder, QString::fromUtf8(name), error);
            }
        };
        // The run is started only after the controller is connected, its configuration read has
        // finished and the tested status bit is set.
        if (reach("a running engine", [&] {
                return tool.run.ControllerConnected && !tool.run.ConfigurationReading &&
                       (tool.liveData.extras.statusB & 0x80) != 0;
            })) {
            window.show();
            // ok takes the start result, so a refused start stops every later wait, and the
            // message is set only in that case.
            ok = tool.startAutocalibration(
                builtInScript(AutocalScriptType::Innovational, tool.configuration.Inject_Num));
            if (!ok && error != nullptr) {
                *error = QStringLiteral("The Innovational run did not start");
            }
        }
        // Into the search, with a turn or two of the offset behind it.
        if (reach("the search", [&] {
                // Waits for a search level above 0 and at least two reversals.
                return tool.innovational.level() > 0 && tool.innovational.reversals() >= 2;
            })) {
            shot("Form_ACB_Monitor.png");
            tool.settings.ShowExchange = true;
            shot("Form_ACB_Monitor_Service.png");
        }
        // The run is stopped, and steps run until it reports not running, before the window and
        // the tool go away.
        tool.innovational.stop();
        waitFor(step, [&] { return !tool.innovational.running(); });
        window.hide();
    }
    // destroy runs whatever ok is.
    tool.destroy();
    return ok;
}

}  // namespace kx
