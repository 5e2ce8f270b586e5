#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adjustment/adjustment_test.h"
#include "appearance/colour_scheme.h"
#include "appearance/sound_events.h"
#include "autocal/autocal_engine.h"
#include "autocal/own_script.h"
#include "calibration/calibration.h"
#include "calibration/calibration_editor.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "config/password.h"
#include "config/service_interval.h"
#include "config/transfer.h"
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_values.h"
#include "diagnostics/controller_status.h"
#include "engine_setup/control_word.h"
#include "engine_setup/idle_pictures.h"
#include "engine_setup/injection_detection.h"
#include "engine_setup/rpm_scaler.h"
#include "engine_setup/rpm_sweep.h"
#include "firmware/loader.h"
#include "innovational/innovational_run.h"
#include "layout/floating_indicators.h"
#include "link/connection.h"
#include "link/port_catalogue.h"
#include "link/exchange_fault_log.h"
#include "link/frame_exchange.h"
#include "link/handshake.h"
#include "link/identification.h"
#include "link/injector_buttons.h"
#include "link/live_panel.h"
#include "link/live_processor.h"
#include "link/requests.h"
#include "link/sequencer.h"
#include "obd/obd_module.h"
#include "link/port_lister.h"
#include "link/serial_port.h"
#include "rpm_table/rpm_table.h"
#include "recording/osc_recorder.h"
#include "recording/osc_replay.h"
#include "recording/test_drive.h"
#include "shell/deferred_events.h"
#include "shell/launcher.h"
#include "shell/main_cycle.h"
#include "shell/messages.h"
#include "shell/program_paths.h"
#include "shell/settings.h"
#include "shell/run_flags.h"
#include "shell/settings_io.h"
#include "shell/signal.h"
#include "shell/texts.h"
#include "shell/timer.h"
#include "shell/wall_clock.h"

namespace kx {

// The timers of the main window. Intervals as created; all start stopped except the cut-off
// window.
enum class TimerId : std::uint8_t {
    Sending,
    Connect,
    CheckTx,
    ConnectStabil,
    Tc,
    Error,
    Wait,
    Countner,
    TransmitNow,
    TransmitSave,
    Resize,
    Event,
    AcbView,
    KnikPoint,
    CutOff,
    ShortPulse,
    SoundAccess,
    AvrBlink,
    LedAutomat,
    SoftWare,
    CfgRpmTail,
    OscRecord,
    ObdComposite,
    InjectionDiagram,
    Logo,
    ReadSilence,
    PortList,
    MsgRun,
    Msg,
    InjectDetect,
    Count,
};

struct TimerEntry {
    TimerId id;
    const char* name;
    int intervalMs;
    bool startsRunning;
};

// The table of timers, in the order of the enumeration.
const std::array<TimerEntry, static_cast<std::size_t>(TimerId::Count)>& timerTable();

// The steps of start-up and shutdown, in their order. Each feature hooks its own work into the
// step it belongs to.
enum class LifecycleStep : std::uint8_t {
    CreateDoubleBuffering,
    CreateFolders,
    CreateFlags,
    CreateEarlySettings,
    CreateObdPanels,
    CreateLoadSettings,
    CreateRecords,
    CreateRpmMeasurements,
    CreateStatusList,
    CreateDisableControls,
    CreateClockAndStatus,
    AfterIcon,
    AfterOpenLink,
    AfterUpdateProgram,
    AfterStartSound,
    AfterAppearance,
    FirstShow,
    Activate,
    Close,
    DestroyStopTimers,
    DestroySaveSettings,
    DestroyServiceSwitches,
    DestroyLoaderReplacement,
    Count,
};

// What the outside world lends the tool.
struct ToolServices {
    TimerHost& timers;
    SerialPort& port;
    const WallClock& clock;
    PortLister* portLister = nullptr;
    Launcher* launcher = nullptr;
    // The slow hash of remembered passwords; without one no password is remembered.
    const PasswordHasher* passwordHasher = nullptr;
    // Where the sound events are heard; without one they are silent.
    SoundOut* sound = nullptr;
};

// The one object holding the state every subsystem shares. The programs make one; a test can
// make as many as it likes.
class Tool {
    // Declared first: the members below are built on them.
    ToolServices services_;
    std::array<std::unique_ptr<Timer>, static_cast<std::size_t>(TimerId::Count)> timers_;

public:
    Tool(ToolServices services, ProgramPaths paths);
    ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    ProgramPaths paths;
    Settings_Class settings;
    std::string firstArgument;
    // Every text the user sees or a file carries, in the user's language.
    TextService textService{settings, paths.languageFolder()};
    // Comment texts for the settings and other key-value files.
    TextLookup texts = makeTextLookup(textService);
    // The window program keeps its settings at exit; the command-line program leaves them be.
    bool saveSettingsAtExit = true;

    // What the program is doing now.
    RunFlags run;
    // The program asks its window to close (the normal shutdown follows). With nobody
    // listening, the link recovers as usual instead.
    Signal<> closeRequested;

    Timer& timer(TimerId id) { return *timers_[static_cast<std::size_t>(id)]; }
    TimerHost& timerHost() { return services_.timers; }
    SerialPort& port() { return services_.port; }
    const WallClock& clock() const { return services_.clock; }

    PortCatalogue portCatalogue{services_.portLister, services_.timers};
    ExchangeFaultLog faultLog;
    FrameExchange exchange;
    HandshakeBuilder handshake;
    DeferredEventQueue deferred;
    MainCycle mainCycle;
    Sequencer sequencer;
    RequestBuilders requests;
    Identification identity;
    // The status line and the message window's model.
    KxMSG_Class statusLine;
    MessageCenter messages;
    // The configuration file in use, without folder (the idle text shows it).
    std::string configurationFileName;
    Connection connection;
    // Live data: decoded, averaged and formatted for the panel (`liveData.decoded` follows
    // every reply; `liveData.panelView()` is what the panel shows).
    LiveDataProcessor liveData;
    // The controller's status and errors, from every decoded live-data reply.
    ControllerStatus controllerStatus;
    DiagnosticRanges diagnosticRanges;
    // The floating indicator windows: which are open and where.
    FloatingIndicators floatingIndicators;
    // Reports of the controller for conditions 206 and 207.
    bool mapDataReported = false;
    bool savedDataReported = false;
    // The configuration record of the controller.
    Configuration_Class configuration;
    // The column's gas buttons: injectors the fitter runs on gas by hand.
    InjectorButtons injectorButtons{{[this](int op) { sequencer.RequestOperation(op); },
                                     [this] { return run.ControllerConnected; },
                                     [this] { return configuration.Inject_Num; },
                                     [this] { return injectorButtonsUsable(); }}};
    // The injector set-up mode (tools entry "Stroke"): on, or off with every gas button
    // released. `injectorSetupModeChanged` follows a change, from the menu or the controller.
    void setInjectorSetupMode(bool on);
    Signal<> injectorSetupModeChanged;
    // Configuration files: the user's record of each car. Built before the transfer, which asks
    // them for a car number and a car's data.
    ConfigurationFiles configurationFiles{{configuration, settings, paths, clock(), connection, run,
                                           texts, &textService,
                                           [this] { return configurationErrors(); },
                                           [this] {
                                               return LogOwner{accessPassword.fields.name,
                                                               accessPassword.fields.phone};
                                           }}};
    // The record's transfer by parameter codes and the delayed send of an edited value.
    ConfigurationTransfer transfer{{configuration, settings, connection, run, clock(),
                                    configurationFiles,
                                    [this] { return shippedTemperatures(); }}};
    TransmitNowDebouncer transmitNow{{timer(TimerId::TransmitNow), timer(TimerId::TransmitSave),
                                      [this] {
                                          return settings.Transmit_Now &&
                                                 run.ControllerConnected &&
                                                 connection.view.mainWindowEnabled &&
                                                 !pagesBeingFilled;
                                      }}};
    // The controller's access password (the pages read `accessPassword.AccessGranted`) and the
    // service interval.
    AccessPassword accessPassword{passwordParts()};
    ServiceIntervalControl serviceInterval{serviceIntervalParts()};
    // Temperatures of the shipped table, for the temperature parameters.
    TemperatureEntries configurationTemperatures;
    // While the pages are filled from the record, their changes are not edits.
    bool pagesBeingFilled = false;
    // The calibration map.
    Calibration calibration{{configuration, connection, run, requests.lengths, settings}};
    // The diagram's editing rules over the map.
    CalibrationEditor calibrationEditor{
        {calibration.map, [this] { return connection.FirmwareVersion; },
         [this] { return settings.Transmit_Now && run.ControllerConnected; },
         [this] { calibration.transmit(); }, timer(TimerId::KnikPoint), services_.timers}};
    // The autocalibration of the map at idle; its gas phases switch the cylinders it selects.
    Autocalibration autocal{{calibration.map, configuration, settings, liveData.live, run,
                             [this](std::string_view key) { return text(std::string(key)); },
                             [this] { return connection.FirmwareVersion; },
                             [this] { calibration.applyDefaults(); },
                             [this] { return sequencer.PendingOperation != 0; },
                             [this] {
                                 return connection.has(Feature::Obd) && configuration.OBD_ON;
                             }}};
    // The Innovational run (innovational_wiring.cpp): operations 33 and 34 of the sequencer.
    InnovationalRun innovational{innovationalParts()};
    // Starts a run of `script` with a controller connected and the engine running; false when
    // nothing started.
    bool startAutocalibration(const AutocalScript& script);
    // The script the settings choose for the configured number of cylinders.
    AutocalScript autocalScript() const;
    // The adjustment test of the injectors, a run of the same engine; started like it.
    AdjustmentTest adjustment{{autocal, configuration, settings, run, [this](std::string_view key) { return text(std::string(key)); }, [this] { return requests.lengths.AdjustBlockLength; }}};
    bool startAdjustment();
    // The RPM map table; an applied edit goes out through the transmit-now delay.
    RpmTable rpmTable{{connection, run, settings, timer(TimerId::CfgRpmTail),
                       [this] { transmitNow.changed(Op::TransmitRpmTable); }}};
    // The oscilloscope's recording into ".osc" files (a sample after each decoded live-data
    // reply) and its two replay slots.
    OscRecorder recording;
    OscReplay replay{settings};
    // A recording's folder and name become the last chosen, in the settings file at once.
    void rememberRecordingFile(const std::string& folder, const std::string& name);
    // The test drive: fed the engine speed of each decoded live-data reply while its window is
    // active. Its ratio lasts as long as the program.
    TestDrive testDrive{services_.timers};
    // The autocalibration's own script ("ANOTHER"), kept in the settings file.
    AutocalScripts autocalScripts;

    // The firmware loader: files of the HEX folder, the boot loader's link, Temp.cfg first.
    FirmwareLoader loader{{exchange, connection, settings, paths, services_.timers,
                           timer(TimerId::Connect), timer(TimerId::CheckTx),
                           [this](const std::string& key) { return text(key); },
                           [this] { return saveConfigurationBeforeUpdate(); },
                           [this] { return configuration.Inject_Num; }}};
    // The loader's entry: with an own-family controller on the link, operation 22 first
    // (petrol, a few live-data polls), then the loader; otherwise the loader at once.
    void openLoader();
    // The Tools menu's "Loader": no target and no automatic update; a controller on the link
    // is prepared first, without one the loader lists every file (the filters are on).
    void openLoaderFromMenu();
    // The offer of a newer firmware (Yes/No); Yes opens the loader while a controller is
    // connected.
    void offerNewerFirmware(const std::string& version);

    // Encoder of the calibration and adjustment codes: the map's records unless replaced.
    std::function<std::optional<std::uint16_t>(int code)> calibrationEncoder;
    // The configuration record changed as a whole (read, loaded, defaults): the pages refill.
    Signal<> configurationChanged;
    // A configuration block came shorter than the firmware's: decoded and expected counts.
    Signal<int, int> shortConfigurationBlock;

    // A warning (OK only) or a question (Yes/No) for the user by text key; `answered` gets true
    // for Yes. The window shows it over the page that asked; without a window a warning goes
    // where messages go and a question counts as No.
    std::function<void(const std::string& textKey, bool yesNo,
                       std::function<void(bool yes)> answered)>
        askUser;
    void ask(const std::string& textKey, bool yesNo, std::function<void(bool yes)> answered);

    // "To count": proposes a correction of the map from the map points and, after the user's
    // yes, sends it and clears the gas-side points (messages by the map control's rules).
    void runMapControl();
    // "Diagram" under "Default": asks "Are you sure"; on Yes the default map, sent when a
    // controller is connected.
    void askCalibrationDefaults();
    // "MAP (rpm)" under "Default": asks "Are you sure"; on Yes the default RPM table, sent when a
    // controller with a table is connected.
    void askRpmTableDefaults();
    // "Adjustment" under "Default": asks "Are you sure"; on Yes every injector factor is 1.00,
    // sent when a controller is connected. Not while the adjustment test runs.
    void askAdjustmentDefaults();
    // "All" under "Default": asks "Are you sure"; on Yes the configuration, the map, the RPM
    // table and the injector factors take their defaults and, with a controller connected,
    // everything is written.
    void askAllDefaults();
    // The gas buttons may be pressed: a controller connected and no run driving the car; in the
    // injector set-up mode always, otherwise with the engine running, normal pressure and
    // injection that is not single-point.
    bool injectorButtonsUsable() const;

    // Writes one parameter (with its companions) at once, when a controller is connected and
    // no read is under way; false when nothing was started.
    bool transmitParameter(int code);

    // The controller's control word (request 53). Bit 0 starts the injection-type detection;
    // bits 1 (clear the emergency-start counter) and 2 (clear the OBD factors) are commands
    // that go out with the next write of the word until the controller acknowledges it.
    ControlWord controlWord;
    // The RPM signal set-up (threshold sweep), the injection-type detection and the idle
    // pictures of the live-data panel.
    RpmSweep rpmSweep{{configuration, settings, run}};
    InjectionDetection injectionDetection{
        {timer(TimerId::InjectDetect), configuration, controlWord,
         [this] { return liveData.live.Rpm; },
         [this] { return hasGate(ConfigGate::GasAccident, connection.FirmwareVersion); },
         [this](const std::string& key) { return text(key); }}};
    // The automatic choice of prescaler and threshold.
    RpmScaler rpmScaler{{configuration, rpmSweep}};
    IdlePictures idlePictures;
    // The idle pictures were brought up to date (once per pass of the main cycle).
    Signal<> idlePicturesChanged;
    // Starts the RPM set-up with a controller connected; false when nothing started.
    bool startRpmSweep();
    // Asks the controller to clear its emergency-start counter; false when not connected.
    bool clearEmergencyStartCounter();

    // The OBD module behind the controller (obd_wiring.cpp).
    ObdModule obd{timer(TimerId::ObdComposite), timerHost(), [this](const std::string& key) { return text(key); }, paths};
    // The OBD page's actions: the OBD and correction boxes, the factors, the trouble codes, the
    // correction settings (stored and written at once; out-of-range values are clamped).
    void setObdOn(bool on);
    void setObdCorrectionOn(bool on);
    bool clearObdFactors();
    void setObdTrimChoice(ObdTrimChoice choice);
    void setObdCorrectionValue(const std::string& key, int value);
    // The trouble codes: read them; clear them after the user said Yes to "Are you sure?", then
    // read them again (only the car's own list tells whether they are gone).
    void readObdCodes();
    void askClearObdCodes();
    // Opens a scan file for replay and shows its first samples; "File is corrupt" and false
    // when it is not one (the rows stay as they were).
    bool openObdScanReplay(const std::filesystem::path& file);
    // Shows the samples from a position of the replayed file.
    void showObdScanPosition(int position);
    void closeObdScanReplay();
    const std::optional<ObdScanFile>& obdScanReplay() const { return obdReplay_; }

    // The user's dashboard: its design, file, editing and what it shows (dashboard_wiring.cpp).
    Dashboard dashboard{{paths.StartupFolder / "Design", paths.designsFolder(), [this] { return settings.DesignEditorOn && settings.ShowExchange; }}};
    // The colour scheme and the sound events (appearance_wiring.cpp).
    ColourScheme colourScheme;
    SoundEvents sounds{soundParts()};
    // Loads the design of the identified model (before identification the settings' model) and
    // MAP sensor; with `onlyWhenRenamed`, only when that is another file than the loaded one.
    void loadDashboard(bool onlyWhenRenamed = false);
    DashboardInputs dashboardInputs();
    // The object window's "Default": asks "Are you sure"; on Yes the built-in design is written.
    void askDashboardDefault(std::function<void()> written);

    // The configuration's factory defaults into the record; the pages are told.
    void applyConfigurationDefaults();
    // The "Default" menu's configuration entry: asks "Are you sure"; on Yes applies the
    // defaults and, with a controller connected, writes the configuration to it.
    void askConfigurationDefaults();

    // Status-line messages by text key and colour pair.
    void pushStatus(const std::string& key, int pair);
    void removeStatus(const std::string& key);
    // Where a message for the user goes: kind and text (a text key for kind 7). The message
    // window by default; the command-line program prints it instead.
    std::function<void(int kind, const std::string& text)> showMessage;
    // The status line's text when no condition is in force.
    std::string idleStatusText();
    // The connection script has read the controller's data (its configuration-reading flag
    // was cleared).
    Signal<> configurationRead;
    // End of a transfer (the configuration files save after it).
    Signal<> transferEnded;

    // What a password flow or a service-interval control of this tool is built with, and the
    // joining of its signals and replies to the tool (the tool's own are joined when it is
    // built; a test may build and join more).
    AccessPassword::Parts passwordParts();
    ServiceIntervalControl::Parts serviceIntervalParts();
    void connectPassword(AccessPassword& password);
    void connectServiceInterval(ServiceIntervalControl& service);

    void addHook(LifecycleStep step, std::function<void()> hook);

    // Process entry and the main window's events, in the order the program runs them.
    void create(const std::vector<std::string>& arguments);
    void afterFormsStart();
    void firstShow();
    void activate();
    void close();
    void destroy();

    // Raised when the exchange-fault window must open at start-up.
    bool openFaultWindowAtStart = false;

    // The system's ports, then the simulator; the configured port counts as listed when it names
    // a device the system list misses (pseudo-terminals).
    std::vector<std::string> RefreshPortList() { return portCatalogue.RefreshPortList(); }
    bool PortListed(const std::string& name) { return portCatalogue.PortListed(name); }

    // Opens the configured port when it is listed.
    void OpenLink() { connection.OpenLink(); }

    // The text of a key in the user's language; the key itself when there is none.
    std::string text(const std::string& key);

    // Replaces the loader program by its newer copy, keeping the old one when that fails.
    // Returns whether a replacement took place.
    bool replaceLoader();

private:
    void runHooks(LifecycleStep step);
    void wireSequencer();
    void wireLiveData();
    void wireConfiguration();
    void wireCalibration();
    void wireRpmTable();
    void wireRecording();
    void wireFirmware();
    // Temp.cfg before an update; the error text, empty when it was written.
    std::string saveConfigurationBeforeUpdate();
    void wireEngineSetup();
    void wireAutocalibration();
    void wireAdjustment();
    InnovationalRun::Parts innovationalParts();
    void wireInnovational();
    void wireObd();
    std::optional<ObdScanFile> obdReplay_;
    void wireAutocalScripts();
    void wireDashboard();
    void wireAppearance();
    void wireInjectorButtons();
    SoundEvents::Parts soundParts();
    void showMessageOf(int kind, const std::string& text);
    void connectConfigurationFiles();
    // The controller's errors for the configuration file; unknown without a controller.
    std::optional<std::vector<ErrorLine>> configurationErrors() const;
    // The shipped temperature table as the configuration's codes read it; loaded on first use.
    const TemperatureEntries* shippedTemperatures();

    std::array<std::vector<std::function<void()>>, static_cast<std::size_t>(LifecycleStep::Count)>
        hooks_;
    // The tool's own connections between its subsystems.
    Connections wiring_;
};

}  // namespace kx
