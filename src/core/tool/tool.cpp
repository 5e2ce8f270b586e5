/*
 * Builds the tool's shared state and drives its start-up and shutdown. The constructor makes one
 * timer per table entry and builds the subsystems on them. It then joins their signals, sequencer
 * steps and conditions, and port callbacks, and last starts the timers the table marks as running.
 * create, afterFormsStart, firstShow, activate, close and destroy do their own work around the
 * hooks of their lifecycle steps. The "Default" questions and runMapControl change data only on
 * Yes, and they queue a write only with a controller connected.
 */
#include "tool/tool.h"

#include "calibration/map_control.h"

#include "config/catalogues.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace kx {
namespace {

// Each timer goes into the slot of its own id, not its place in the table; the table names each of
// the thirty ids once, so no slot stays empty.
std::array<std::unique_ptr<Timer>, static_cast<std::size_t>(TimerId::Count)> makeTimers(
    TimerHost& host) {
    std::array<std::unique_ptr<Timer>, static_cast<std::size_t>(TimerId::Count)> timers;
    for (const auto& entry : timerTable()) {
        timers[static_cast<std::size_t>(entry.id)] = host.createTimer(entry.name, entry.intervalMs);
    }
    return timers;
}

}  // namespace

// A function-local static, built on the first call and shared by makeTimers and the constructor's
// start loop; the cut-off timer is its only entry that starts running.
const std::array<TimerEntry, static_cast<std::size_t>(TimerId::Count)>& timerTable() {
    // Intervals of zero are set at run time; the timers hold a placeholder until then.
    static const std::array<TimerEntry, static_cast<std::size_t>(TimerId::Count)> table{{
        {TimerId::Sending, "Timer_Sending", 100, false},
        {TimerId::Connect, "Timer_Connect", 5000, false},
        {TimerId::CheckTx, "Timer_Check_Tx", 500, false},
        {TimerId::ConnectStabil, "Timer_Connect_Stabil", 80, false},
        {TimerId::Tc, "Timer_Tc", 2000, false},
        {TimerId::Error, "Timer_Error", 2000, false},
        {TimerId::Wait, "Timer_Wait", 1000, false},
        {TimerId::Countner, "Timer_Countner", 100, false},
        {TimerId::TransmitNow, "Timer_Transmit_Now", 700, false},
        {TimerId::TransmitSave, "Timer_Transmit_Save", 1000, false},
        {TimerId::Resize, "Timer_Resize", 100, false},
        {TimerId::Event, "Timer_Event", 100, false},
        {TimerId::AcbView, "Timer_ACB_View", 2000, false},
        {TimerId::KnikPoint, "Timer_KnikPoint", 200, false},
        {TimerId::CutOff, "Timer_Cut_Off", 2000, true},
        {TimerId::ShortPulse, "Timer_Short_Pulse", 10000, false},
        {TimerId::SoundAccess, "Timer_Sound_Access", 10000, false},
        {TimerId::AvrBlink, "Timer_AVR_Blink", 250, false},
        {TimerId::LedAutomat, "Timer_Led_Automat", 500, false},
        {TimerId::SoftWare, "Timer_SoftWare", 500, false},
        {TimerId::CfgRpmTail, "Timer_CFG_RPM_Tail", 500, false},
        {TimerId::OscRecord, "Timer_OSC_Record", 2000, false},
        {TimerId::ObdComposite, "Timer_OBD_Composite", 5000, false},
        {TimerId::InjectionDiagram, "Timer_Injection_Diagram", 5000, false},
        {TimerId::Logo, "Timer_Logo", 10, false},
        {TimerId::ReadSilence, "Timer_Read_Silence", FrameExchange::ReadSilenceMs, false},
        {TimerId::PortList, "Timer_Port_List", 1000, false},
        {TimerId::MsgRun, "Timer_MSG_run", 100, false},
        {TimerId::Msg, "Timer_MSG", 100, false},
        {TimerId::InjectDetect, "Timer_Inject_Detect", 1000, false},
    }};
    return table;
}

// Members are built in their header order, not the order written here: services_ and timers_ come
// first, so every timer(...) call below finds its timer. exchange is handed sequencer and
// mainCycle, and requests is handed statusLine, before those members are built.
Tool::Tool(ToolServices services, ProgramPaths programPaths)
    : services_(services),
      timers_(makeTimers(services.timers)),
      paths(std::move(programPaths)),
      faultLog(paths.exchangeFaultFile(), services.clock),
      exchange({services.port, timer(TimerId::Sending), timer(TimerId::ReadSilence),
                timer(TimerId::Connect), faultLog, services.timers, sequencer, mainCycle,
                portCatalogue, settings, closeRequested}),
      handshake(static_cast<std::uint32_t>(services.timers.nowMs()) ^ 0x5A17C3E1u),
      deferred(timer(TimerId::Event)),
      sequencer({timer(TimerId::Wait), timer(TimerId::Countner), timer(TimerId::Sending),
                 timer(TimerId::Connect), run, settings}),
      requests({exchange, sequencer, run, statusLine, textService}),
      statusLine({timer(TimerId::Error), run, [this] { return idleStatusText(); }}),
      messages(timer(TimerId::MsgRun), timer(TimerId::Msg),
               [this](const std::string& key) { return text(key); },
               [this](const std::string& key) { return textService.GetTextMenuOnDemand(key); }),
      connection({settings, paths, run, services.port, portCatalogue, exchange, handshake, sequencer,
                  requests, identity, statusLine, textService, timer(TimerId::Connect),
                  timer(TimerId::CheckTx), timer(TimerId::ConnectStabil), timer(TimerId::PortList),
                  timer(TimerId::Sending), timer(TimerId::SoundAccess), timer(TimerId::Tc),
                  closeRequested}),
      liveData({{timer(TimerId::CutOff), timer(TimerId::ShortPulse), timer(TimerId::AvrBlink),
                 timer(TimerId::InjectionDiagram)},
                paths.TemperatureTableName(),
                [this](const std::string& key) { return text(key); },
                nullptr}),
      controllerStatus({run, connection, liveData, statusLine, sequencer, textService,
                        [this] { return configuration.MonoInject; }}) {
    // The two sections join the settings before create loads them, so their keys are read and
    // saved with the rest.
    settings.Sections.add(diagnosticRangesSection(diagnosticRanges));
    settings.Sections.add(floatingIndicatorsSection(floatingIndicators));
    wireLiveData();
    wireConfiguration();
    wireCalibration();
    wireRecording();
    wireFirmware();
    messages.programName = paths.ProgramName;
    // An exit asked for in the message window is passed on only as the exchange's ExitRequested
    // flag.
    wiring_ += messages.exitRequested.connect([this] { exchange.ExitRequested = true; });
    // The default route for messages; showMessageOf checks it each time it fires, so the lambdas
    // wired above may have been connected before it was set.
    showMessage = [this](int kind, const std::string& message) {
        messages.ShowMessageKind(kind, message);
    };
    wiring_ += connection.message.connect(
        [this](int kind, const std::string& message) { showMessageOf(kind, message); });
    // The link's four timers call into the connection; the destructor drops these handlers again.
    timer(TimerId::Connect).setHandler([this] { connection.onWatchdog(); });
    timer(TimerId::CheckTx).setHandler([this] { connection.onSendGuard(); });
    timer(TimerId::ConnectStabil).setHandler([this] { connection.onQualityTick(); });
    timer(TimerId::PortList).setHandler([this] { connection.onListTimer(); });
    wireSequencer();
    wireRpmTable();
    wireEngineSetup();
    wireAutocalibration();
    wireAdjustment();
    wireInnovational();
    wireObd();
    wireAutocalScripts();
    wireDashboard();
    wireAppearance();
    wireInjectorButtons();
    connectPassword(accessPassword);
    connectServiceInterval(serviceInterval);
    // A recorded password adds a line to the current car's configuration log, with the name and
    // phone given; without a car number nothing is logged.
    wiring_ += accessPassword.recorded.connect([this](const std::string& name,
                                                      const std::string& phone) {
        if (!configuration.Car_Num.empty()) {
            updateConfigurationLog(configurationFiles.folder(), configuration.Car_Num,
                                   configurationLogLine(configuration.Car_Num, configuration,
                                                        clock().now(), paths.ProgramName,
                                                        {name, phone}));
        }
    });
    // These callbacks capture this, which is why the destructor clears them.
    port().onOpened = [this] { connection.onPortOpened(); };
    port().onClosed = [this] { connection.onPortClosed(); };
    // Timers start only after all wiring, so no handler runs before its subsystem is joined.
    for (const auto& entry : timerTable()) {
        if (entry.startsRunning) {
            timer(entry.id).start();
        }
    }
}

Tool::~Tool() {
    // The port may outlive the tool; it must not call back into it.
    port().onOpened = nullptr;
    port().onClosed = nullptr;
    port().onDataReceived = nullptr;
    // Every timer is stopped and loses its handler, since each handler captures this.
    for (auto& t : timers_) {
        t->stop();
        t->setHandler(nullptr);
    }
}

// Hooks of one step run in the order they were added; the step indexes a fixed array sized by
// LifecycleStep::Count.
void Tool::addHook(LifecycleStep step, std::function<void()> hook) {
    hooks_[static_cast<std::size_t>(step)].push_back(std::move(hook));
}

// A step without hooks does nothing.
void Tool::runHooks(LifecycleStep step) {
    for (const auto& hook : hooks_[static_cast<std::size_t>(step)]) {
        hook();
    }
}

void Tool::create(const std::vector<std::string>& arguments) {
    // The first command-line argument, or empty without one; it is passed to LoadSettings and
    // checked for the fault view below.
    firstArgument = arguments.empty() ? std::string() : arguments.front();

    runHooks(LifecycleStep::CreateDoubleBuffering);
    runHooks(LifecycleStep::CreateFolders);

    // The run flags go back to their defaults and the port counts as closed before the flag hooks
    // run; this also clears FirstShowDone and shutdownDone.
    run = RunFlags{};
    exchange.PortOpened = false;
    runHooks(LifecycleStep::CreateFlags);

    runHooks(LifecycleStep::CreateEarlySettings);
    runHooks(LifecycleStep::CreateObdPanels);

    // Defaults, then the file; service codes count only when the file was read.
    LoadSettings(settings, paths, firstArgument);
    // Hooks of this step see the settings just loaded.
    runHooks(LifecycleStep::CreateLoadSettings);
    // A save cut off by a kill or a power cut leaves its temporary behind; the settings name the
    // configuration folder.
    removeStaleSaveTemporaries(paths.StartupFolder);
    // This second folder is taken from the settings loaded above, so the clean-up must follow
    // LoadSettings.
    removeStaleSaveTemporaries(configurationFiles.folder());
    // The exchange keeps its own copies of the two service switches; destroy turns both copies
    // off.
    exchange.ShowExchange = settings.ShowExchange;
    exchange.LogExchangeFaults = settings.LogExchangeFaults;

    runHooks(LifecycleStep::CreateRecords);
    runHooks(LifecycleStep::CreateRpmMeasurements);
    runHooks(LifecycleStep::CreateStatusList);
    runHooks(LifecycleStep::CreateDisableControls);
    runHooks(LifecycleStep::CreateClockAndStatus);

    // The fault window opens at start only with fault logging on and an argument that asks for it;
    // the opening is itself logged with the exchange's current snapshot.
    if (settings.LogExchangeFaults && settings.isFaultViewArgument(firstArgument)) {
        openFaultWindowAtStart = true;
        ExchangeFaultArgs args;
        args.kind = ExchangeFault::ViewStarted;
        faultLog.report(args, exchange.snapshot());
    }
}

void Tool::afterFormsStart() {
    runHooks(LifecycleStep::AfterIcon);
    // The link opens between the icon hooks and the open-link hooks, so the later hooks see the
    // connection attempt begun.
    OpenLink();
    runHooks(LifecycleStep::AfterOpenLink);
    if (settings.UpDate && services_.launcher != nullptr) {
        // The error code keeps is_regular_file from throwing; an error reads as "no file".
        std::error_code ec;
        const auto program = paths.updateProgram();
        // A missing update program is skipped silently.
        if (std::filesystem::is_regular_file(program, ec)) {
            // Started only with updates switched on and a launcher lent; its argument text is the
            // program name, a space and DefaultProgramName.
            services_.launcher->startDetached(program, paths.ProgramName + " " + DefaultProgramName);
        }
    }
    runHooks(LifecycleStep::AfterUpdateProgram);
    runHooks(LifecycleStep::AfterStartSound);
    runHooks(LifecycleStep::AfterAppearance);
}

void Tool::firstShow() {
    // Its hooks run only once per create, however often the window is shown.
    if (run.FirstShowDone) {
        return;
    }
    run.FirstShowDone = true;
    runHooks(LifecycleStep::FirstShow);
}

void Tool::activate() {
    // Unlike firstShow, this runs its hooks on every activation.
    run.WindowActivated = true;
    runHooks(LifecycleStep::Activate);
}

void Tool::close() {
    runHooks(LifecycleStep::Close);
    std::error_code ec;
    // The removal is quiet: a missing file or a failed removal only sets the error code.
    std::filesystem::remove(paths.scanTempFile(), ec);
}

void Tool::destroy() {
    // A second call returns at once, so the shutdown runs once.
    if (run.shutdownDone) {
        return;
    }
    run.shutdownDone = true;
    // These four timers and the port stop before any shutdown hook runs, so no exchange starts
    // while the hooks save.
    timer(TimerId::Connect).stop();
    timer(TimerId::Sending).stop();
    timer(TimerId::Error).stop();
    timer(TimerId::AcbView).stop();
    if (port().connected()) {
        port().close();
    }
    runHooks(LifecycleStep::DestroyStopTimers);
    runHooks(LifecycleStep::DestroySaveSettings);
    // Only programs that keep their settings save them; the command-line program sets this false.
    if (saveSettingsAtExit) {
        SaveSettingsAtExit(settings, paths, texts);
    }
    // Cleared after the save, so the saved file keeps the switches as they were while the rest of
    // the shutdown runs with them off.
    settings.ShowExchange = false;
    settings.LogExchangeFaults = false;
    exchange.ShowExchange = false;
    exchange.LogExchangeFaults = false;
    runHooks(LifecycleStep::DestroyServiceSwitches);
    // Its result is not used; when it fails the old loader stays in place.
    replaceLoader();
    runHooks(LifecycleStep::DestroyLoaderReplacement);
}

bool Tool::replaceLoader() {
    std::error_code ec;
    const auto fresh = paths.loaderReplacement();
    // Without a newer copy nothing is renamed and the result is false.
    if (!std::filesystem::is_regular_file(fresh, ec)) {
        return false;
    }
    // One rename over the old file: either the new loader is in place or the old one still is,
    // and the newer copy waits for the next exit.
    std::filesystem::rename(fresh, paths.loaderProgram(), ec);
    // True only when the rename succeeded.
    return !ec;
}

bool Tool::transmitParameter(int code) {
    // Refused while disconnected, during a configuration read, or for codes outside 65 to 176;
    // code 64 or 177 returns false and queues nothing.
    if (!run.ControllerConnected || run.ConfigurationReading || code < 65 || code > 176) {
        return false;
    }
    sequencer.RequestOperation(code);
    return true;
}

bool Tool::clearEmergencyStartCounter() {
    if (!run.ControllerConnected) {
        return false;
    }
    // The bit is set before the write is queued, so the write the sequencer sends carries the
    // command.
    controlWord.set(ControlWord::ClearEmergencyCounter);
    sequencer.RequestOperation(Op::WriteControlWord);
    return true;
}

// The factory defaults depend on the firmware, the connection, settings.F1_Design_ECU and whether
// the MAP sensor shows as "MAP 4 Bar". configurationChanged then lets the pages refill.
void Tool::applyConfigurationDefaults() {
    FactoryContext context;
    context.firmware = connection.FirmwareVersion;
    context.connected = run.ControllerConnected;
    context.programName = settings.F1_Design_ECU;
    context.mapSensorIs4Bar = mapSensorShown(configuration.Pressure_1_Bar) == "MAP 4 Bar";
    applyFactoryDefaults(configuration, context);
    configurationChanged.notify();
}

void Tool::askConfigurationDefaults() {
    MessageRequester requester;
    requester.name = "Configuration defaults";
    // Runs later, when the user answers in the message center; only Yes changes anything, and the
    // configuration is written only if a controller is connected at that moment.
    requester.answer = [this](MessageButton button) {
        if (button != MessageButton::Yes) {
            return;
        }
        applyConfigurationDefaults();
        if (run.ControllerConnected) {
            sequencer.RequestOperation(Op::TransmitConfiguration);
        }
    };
    // Kind 14 with an empty text and the red colour; the same form serves every "Default" question
    // below.
    messages.ShowMessageKind(14, std::string(), MessageRed, std::move(requester));
}

void Tool::ask(const std::string& textKey, bool yesNo, std::function<void(bool)> answered) {
    // With askUser set, the window takes the question and the callback entirely.
    if (askUser) {
        askUser(textKey, yesNo, std::move(answered));
        return;
    }
    // Nobody to ask: a warning goes where messages go, a question counts as No.
    if (!yesNo) {
        showMessageOf(7, textKey);
    }
    // An empty callback is allowed; runMapControl's warning passes one.
    if (answered) {
        answered(false);
    }
}

void Tool::runMapControl() {
    // Without a proposal, the map control's warning key is shown as an OK-only warning.
    const MapControlResult result =
        proposeMapCorrection(calibration.map, calibration.mapPoints, configuration.Inject_Range);
    if (!result.proposed()) {
        ask(result.warningKey, false, {});
        return;
    }
    // The proposal is captured by value, because result is gone before the answers come back. The
    // first Yes only shows it on the diagram as proposedGas.
    ask("Error_MAP_Ctrl", true, [this, proposal = result.proposal](bool yes) {
        if (!yes) {
            return;
        }
        calibration.proposedGas = proposal;
        calibration.changed.notify();
        ask("Error_MAP_Ctrl_Transmit", true, [this, proposal](bool send) {
            // Cleared before the send check, so a No also removes the proposal from the diagram.
            calibration.proposedGas = {};
            if (send) {
                calibrationEditor.clearSelection();
                // The proposal replaces the gas points and is validated before the
                // clear-and-transmit operation is queued.
                calibration.map.Gas_Point = proposal;
                validateMap(calibration.map);
                if (run.ControllerConnected) {
                    sequencer.RequestOperation(Op::ClearGasMapAndTransmitCalibration);
                }
            }
            // Notified after either answer, so the diagram drops the shown proposal.
            calibration.changed.notify();
        });
    });
}

void Tool::askCalibrationDefaults() {
    MessageRequester requester;
    requester.name = "Calibration defaults";
    requester.answer = [this](MessageButton button) {
        if (button != MessageButton::Yes) {
            return;
        }
        // The selection is cleared before the map changes; transmit is called here without a
        // connection check.
        calibrationEditor.clearSelection();
        calibration.applyDefaults();
        calibration.transmit();
    };
    messages.ShowMessageKind(14, std::string(), MessageRed, std::move(requester));
}

void Tool::askRpmTableDefaults() {
    MessageRequester requester;
    requester.name = "RPM table defaults";
    requester.answer = [this](MessageButton button) {
        if (button != MessageButton::Yes) {
            return;
        }
        // The table takes its defaults and transmit is called without a connection check here.
        rpmTable.applyDefaults();
        rpmTable.transmit();
    };
    messages.ShowMessageKind(14, std::string(), MessageRed, std::move(requester));
}

void Tool::askAdjustmentDefaults() {
    MessageRequester requester;
    requester.name = "Adjustment defaults";
    requester.answer = [this](MessageButton button) {
        // The running test is checked when the answer comes, not when the question was asked.
        if (button != MessageButton::Yes || adjustment.running()) {
            return;
        }
        adjustment.clear();
        if (run.ControllerConnected) {
            adjustment.transmit();
        }
    };
    messages.ShowMessageKind(14, std::string(), MessageRed, std::move(requester));
}

void Tool::askAllDefaults() {
    MessageRequester requester;
    requester.name = "All defaults";
    requester.answer = [this](MessageButton button) {
        if (button != MessageButton::Yes) {
            return;
        }
        // Everything changes in memory first; one TransmitEverything operation then writes it all,
        // instead of four separate writes.
        applyConfigurationDefaults();
        calibrationEditor.clearSelection();
        calibration.applyDefaults();
        rpmTable.applyDefaults();
        // The injector factors stay as they are while the adjustment test runs.
        if (!adjustment.running()) {
            adjustment.clear();
        }
        if (run.ControllerConnected) {
            sequencer.RequestOperation(Op::TransmitEverything);
        }
    };
    messages.ShowMessageKind(14, std::string(), MessageRed, std::move(requester));
}

// The key is translated before it reaches the status line, and removeStatus translates it the same
// way, so the same key pushes and removes one line.
void Tool::pushStatus(const std::string& key, int pair) { statusLine.PushStatus(pair, text(key)); }

void Tool::removeStatus(const std::string& key) { statusLine.RemoveStatus(text(key)); }

void Tool::showMessageOf(int kind, const std::string& message) {
    // Does nothing until showMessage is set.
    if (showMessage) {
        showMessage(kind, message);
    }
}

std::string Tool::text(const std::string& key) { return textService.GetTextOnDemand(key); }

std::string Tool::idleStatusText() {
    // Minutes become hours with two decimals; for example, 90 minutes gives "1.50".
    auto hours = [](std::uint32_t minutes) {
        char t[32];
        std::snprintf(t, sizeof t, "%.2f", minutes / 60.0);
        return std::string(t);
    };
    std::string filePart;
    const std::string stem = std::filesystem::path(configurationFileName).stem().string();
    // A stem shorter than four characters is left out: "ab.cfg" shows no file part, while
    // "Car12.cfg" shows "Car12".
    if (stem.size() >= 4) {
        filePart = " [" + text("File") + " : " + stem + "]";
    }
    return "[" + identity.name + "]" + " [" + identity.versionText + "]" + filePart + " [" +
           text("Work_Time") + ", " + text("Dim_Hour_Short") + " : " + text("Gas") + " = " +
           hours(identity.Work_Gas) + "; " + text("Petrol") + " = " + hours(identity.Work_Petrol) +
           "]";
}

void Tool::wireLiveData() {
    liveData.temperatures.text = [this](const std::string& key) { return text(key); };
    liveData.temperatures.onMissing = [this](const std::string& message) {
        showMessageOf(4, message);
    };
    // The short-pulse line's key goes to the status line as it comes, without passing through
    // text(); Remove takes it off and any other kind pushes it with its pair.
    wiring_ += liveData.shortPulseLineChanged.connect([this](const StatusLineAction& a) {
        if (a.kind == StatusLineAction::Kind::Remove) {
            statusLine.RemoveStatus(a.key);
        } else {
            statusLine.PushStatus(a.pair, a.key);
        }
    });
    // Raised while step 26 decodes the reply: conditions 206 and 207 after it see the report.
    wiring_ += controllerStatus.dataSaved.connect([this] {
        mapDataReported = true;
        savedDataReported = true;
    });
    // The level sensor's name is looked up at ConsumptionLevelSensorPosition, a position counted
    // from 1, hence the minus one.
    liveData.attach({sequencer, exchange, connection, run, settings, diagnosticRanges,
                     {configuration.Inject_Num, configuration.Pressure_1_Bar,
                      configuration.Petrol_Filter_ON, configuration.Petrol_Filter,
                      configuration.LPG_on, configuration.Liambda_Sensor, configuration.Level_Type,
                      std::string(levelSensorCatalogue()
                                      .at(ConsumptionLevelSensorPosition - 1)
                                      .name)}});
    sequencer.setCondition(Cond::NewMapDataReported, [this] {
        // Holds only with MAP auto-correction on and a report since the last check; the report is
        // used up either way.
        const bool holds = configuration.Auto_Corr_MAP && mapDataReported;
        mapDataReported = false;
        return holds;
    });
    // A report is used up by the wait it ends, so that a later wait waits for a new one.
    sequencer.setCondition(Cond::SavedDataReported, [this] {
        const bool holds = savedDataReported;
        savedDataReported = false;
        return holds;
    });
}

void Tool::wireConfiguration() {
    wiring_ += transfer.shortBlock.connect(
        [this](int decoded, int expected) { shortConfigurationBlock.notify(decoded, expected); });
    wiring_ += transfer.identityMismatch.connect([this] { showMessageOf(7, "Error_ID"); });
    wiring_ += transfer.recordChanged.connect([this] { configurationChanged.notify(); });

    // A code the configuration transfer cannot encode goes to calibrationEncoder; when neither
    // gives a value, the result is empty.
    requests.encodeParameter = [this](int code) -> std::optional<std::uint16_t> {
        if (auto v = transfer.encode(code)) {
            return v;
        }
        return calibrationEncoder ? calibrationEncoder(code) : std::nullopt;
    };
    requests.configurationCodes = [this] { return transfer.configurationCodes(); };
    requests.configurationName = [this] { return transfer.configurationName(); };
    requests.prepareNameToStore = [this] { transfer.prepareNameToStore(); };

    sequencer.parameterWithCompanions = [this](int code) {
        return transfer.parameterWithCompanions(code);
    };
    // When the name is unchanged this returns false and does nothing; otherwise it prepares the
    // rename and returns true.
    sequencer.prepareNameChange = [this] {
        if (!transfer.nameChanged()) {
            return false;
        }
        transfer.prepareNameChange();
        return true;
    };
    // Both decode steps read the exchange's last reply, so they must run right after the exchange
    // that received it.
    sequencer.setStep(Step::DecodeStoredName, [this] { transfer.decodeStoredNameReply(exchange.lastReply()); });
    sequencer.setStep(Step::DecodeConfiguration, [this] { transfer.decodeBlock(exchange.lastReply()); });

    wiring_ += transmitNow.sendRequested.connect(
        [this](int code) { sequencer.RequestOperation(code); });

    // The controller's own data go into the record with each identification.
    wiring_ += connection.identified.connect([this](int) {
        configuration.Program_Name = identity.name;
        configuration.Program_Version = identity.versionText;
        configuration.Program_Date = identity.identText;
        // The two work counters are narrowed to signed 32 bits for the record.
        configuration.Work_Gas = static_cast<std::int32_t>(identity.Work_Gas);
        configuration.Work_Petrol = static_cast<std::int32_t>(identity.Work_Petrol);
    });
    connectConfigurationFiles();
}

const TemperatureEntries* Tool::shippedTemperatures() {
    // One lookup loads the shipped table (a missing file is reported once there).
    if (configurationTemperatures.empty() && (liveData.temperatures.lookup(0), true) &&
        liveData.temperatures.loaded()) {
        // The entries are copied once into a 16-bit table that later calls reuse. A table that
        // failed to load leaves it empty, so the next call tries again and returns nullptr
        // meanwhile.
        const int n = static_cast<int>(liveData.temperatures.size());
        configurationTemperatures.entries.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            configurationTemperatures.entries[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(liveData.temperatures.lookup(i));
        }
    }
    return configurationTemperatures.empty() ? nullptr : &configurationTemperatures;
}

void Tool::wireSequencer() {
    wiring_ += sequencer.scriptFault.connect(
        [this](const std::string& text) { showMessageOf(4, text); });
    wiring_ += sequencer.programReplaced.connect([this] { removeStatus("Error_Transmission"); });

    // The request builders register their steps before the link's own steps and conditions below.
    requests.registerSteps();

    sequencer.setStep(Step::RequestHandshake, [this] { connection.buildHandshake(); });
    sequencer.setStep(Step::CheckHandshake, [this] { connection.checkHandshake(exchange.lastReply()); });
    sequencer.setStep(Step::DecodeIdentification, [this] { connection.decodeIdentification(exchange.lastReply()); });
    sequencer.setCondition(Cond::FirmwareTooNew, [this] { return connection.firmwareTooNew(); });
    sequencer.setStep(Step::EnterConnectedState, [this] { connection.enterConnectedState(); });
    sequencer.setCondition(Cond::MapPointsSetting, [this] { return settings.CLB_Map_Points; });
    wiring_ += connection.connected.connect([this] { controllerStatus.onConnected(); });
    wiring_ += connection.disconnected.connect([this] { controllerStatus.onDisconnected(); });
    sequencer.setCondition(Cond::MaintenanceOffered, [this] {
        return connection.has(Feature::LevelDin1Maintenance);
    });
    // The flag brackets the read: transmitParameter refuses while it is set, and configurationRead
    // fires only once it is cleared.
    sequencer.setStep(Step::BeginConfigurationReading, [this] { run.ConfigurationReading = true; });
    sequencer.setStep(Step::EndConfigurationReading, [this] {
        run.ConfigurationReading = false;
        configurationRead.notify();
    });
    sequencer.setCondition(Cond::SaveLoadDataSetting, [this] { return settings.Save_Load_Data; });
    sequencer.setCondition(Cond::AutocalibrationIdle, [this] { return !run.AutocalibrationActive; });
    // After a transfer the cut-off timer starts again and the transmission error line is removed.
    sequencer.setStep(Step::EndTransfer, [this] {
        transferEnded.notify();
        timer(TimerId::CutOff).start();
        removeStatus("Error_Transmission");
    });
    sequencer.setStep(Step::EnterReceivingMessage, [this] {
        pushStatus("Error_Receiv_Data_On", 64);
    });
    sequencer.setStep(Step::LeaveReceivingMessage, [this] {
        removeStatus("Error_Receiv_Data_On");
    });
}



}  // namespace kx
