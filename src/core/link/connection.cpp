#include "link/connection.h"

#include <algorithm>
#include <cctype>

#include "link/identification.h"
#include "shell/tool.h"

namespace kx {

const std::array<ControllerModel, 12>& modelTable() {
    static const std::array<ControllerModel, 12> table{{
        {"Merlon", "MR4", "Merlon 4", "Merlon 4"},
        {"Merlon6", "MR6", "Merlon 6", "Merlon 6"},
        {"MerlonSL", "SL", "KX - SL", "KX - SL"},
        {"Duvel4", "KZs4", "Avrel 4", "Duvel 4"},
        {"Duvel6", "KZs6", "Avrel 6", "Duvel 6"},
        {"Duvel8", "KZs8", "Avrel 8", "Duvel 8"},
        {"DuvelPM", "PM", "KX - PM", "Duvel PM"},
        {"DuvelPS", "PS", "KX - PS", "KX - PS"},
        {"Duvel4OBD", "KZs4", "Avrel 4 OBD", "Avrel 4 OBD"},
        {"Duvel6OBD", "KZs6", "Avrel 6 OBD", "Avrel 6 OBD"},
        {"Duvel8OBD", "KZs8", "Avrel 8 OBD", "Avrel 8 OBD"},
        {"DuvelMR", "MR", "KX - MR", "KX - MR"},
    }};
    return table;
}

int findModel(const std::string& controllerName) {
    std::string compact;
    for (char c : controllerName) {
        if (c != ' ') {
            compact += c;
        }
    }
    for (std::size_t i = 0; i < modelTable().size(); ++i) {
        if (equalsIgnoreCase(compact, modelTable()[i].identifier)) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

Connection::Connection(Tool& tool) : tool_(tool) {}

std::string Connection::text(const std::string& key) { return tool_.text(key); }

void Connection::changed() {
    if (onViewChanged) {
        onViewChanged();
    }
}

std::pair<int, int> Connection::qualityDecay(int watchdogMs, int replyDelayMs) {
    const int w = watchdogMs - replyDelayMs;
    int k = 1;
    while (k < 1000 && (w - 600 / k) * k / 100 < 60) {
        ++k;
    }
    const int target = w - 600 / k;
    int interval = std::max(1, target * k / 100);
    while (interval > 1 && (interval - 1) * 100 / k >= target) {
        --interval;
    }
    while (interval * 100 / k < target) {
        ++interval;
    }
    return {k, interval};
}

int Connection::qualityPairFor(int percent) {
    if (percent > 90) {
        return 39;
    }
    if (percent > 80) {
        return 41;
    }
    if (percent > 70) {
        return 43;
    }
    if (percent > 60) {
        return 45;
    }
    if (percent > 50) {
        return 47;
    }
    if (percent > 30) {
        return 49;
    }
    return 51;
}

void Connection::qualityOff() {
    qualityOn = false;
    tool_.timer(TimerId::ConnectStabil).stop();
    // The label takes the colours of the status line; "0%" while disconnected.
    view.qualityPair = tool_.statusLine.linePair;
    if (view.qualityPair == 51) {
        view.qualityText = "0%";
    }
}

void Connection::goodReply() {
    qualityPercent = 100;
    qualityOn = true;
    view.qualityText = "100%";
    view.qualityPair = 39;
    Timer& t = tool_.timer(TimerId::ConnectStabil);
    t.setInterval(tool_.settings.Reply_Delay + 20);
    t.start();
    changed();
}

void Connection::onQualityTick() {
    Timer& t = tool_.timer(TimerId::ConnectStabil);
    if (t.interval() == tool_.settings.Reply_Delay + 20 && qualityPercent == 100) {
        // First tick after a good reply: pace the decay so that it reaches 0 within the watchdog.
        t.stop();
        const auto [k, interval] = qualityDecay(tool_.timer(TimerId::Connect).interval(),
                                                tool_.settings.Reply_Delay);
        qualityStep = k;
        // An interval equal to the first one would be mistaken for a first tick again.
        t.setInterval(interval == tool_.settings.Reply_Delay + 20 ? interval + 1 : interval);
        t.start();
        return;
    }
    qualityPercent = std::max(0, qualityPercent - std::max(qualityStep, 1));
    view.qualityText = std::to_string(qualityPercent) + "%";
    view.qualityPair = qualityPairFor(qualityPercent);
    if (qualityPercent == 0) {
        if (loaderHoldsLink && loaderHoldsLink() && endLoaderConnection) {
            endLoaderConnection();
        }
        // While a controller is connected the watchdog decides; the version stays valid until
        // then, or the link would go on with the wrong byte order and features.
        if (!tool_.ControllerConnected) {
            FirmwareVersion = 0;
            tool_.requests.firmwareVersion = 0;
        }
        qualityOff();
    }
    changed();
}

void Connection::halt() {
    // A halted link sends nothing until the watchdog starts the connection over.
    tool_.exchange.Halted = true;
    tool_.sequencer.beginProgram();
    tool_.sequencer.append(0);
    tool_.sequencer.endProgram();
    tool_.sequencer.ScriptPc = 0;
    tool_.sequencer.ScriptYield = true;
    tool_.timer(TimerId::Sending).stop();
}

void Connection::buildAndRunConnectionScript() {
    tool_.exchange.Halted = false;
    tool_.sequencer.buildConnectionScript();
    tool_.sequencer.ScriptPc = 0;
    tool_.sequencer.RunSequencer();
}

void Connection::OpenLink() {
    Settings_Class& s = tool_.settings;
    if (tool_.PortListed(s.Port_Name)) {
        SerialPort& port = tool_.port();
        if (port.connected()) {
            port.close();
        }
        port.setPortName(s.Port_Name);
        port.clearFault();
        port.open();
    } else {
        buildAndRunConnectionScript();
    }
}

void Connection::onPortOpened() {
    if (!tool_.port().connected()) {
        onPortClosed();
        return;
    }
    enterDisconnectedState();
    tool_.exchange.PortOpened = true;
    if (tool_.clearStatusList) {
        tool_.clearStatusList();
    }
    buildAndRunConnectionScript();
}

void Connection::onPortClosed() {
    enterDisconnectedState();
    tool_.exchange.PortOpened = false;
    tool_.timer(TimerId::CheckTx).stop();
    tool_.timer(TimerId::Connect).stop();
    // The sending timer reopens a listed port; not once the program is ending.
    if (!tool_.shutdownDone) {
        tool_.timer(TimerId::Sending).start();
    }
}

void Connection::PortFaultRecovery() {
    onPortClosed();
    if (!searchWindowOpen) {
        buildAndRunConnectionScript();
    }
    qualityOff();
    if (tool_.settings.Search_Port) {
        SetAutoSearch(true);
    }
    changed();
}

void Connection::SetAutoSearch(bool on) {
    tool_.settings.Search_Port = on;
    if (!on) {
        searchWindowOpen = false;
    } else {
        tool_.timer(TimerId::PortList).start();
    }
    changed();
}

void Connection::onListTimer() {
    tool_.timer(TimerId::PortList).stop();
    const auto ports = tool_.RefreshPortList();
    // Keep looking while no controller answers and the system lists no port of its own.
    if (!tool_.ControllerConnected && ports.size() <= 1) {
        tool_.timer(TimerId::PortList).start();
    }
}

bool Connection::AdvanceSearch() {
    if (tool_.timer(TimerId::PortList).isActive()) {
        return false;
    }
    auto ports = tool_.RefreshPortList();
    // The search looks for a real controller: the built-in simulator is never picked.
    ports.erase(std::remove_if(ports.begin(), ports.end(),
                               [](const std::string& p) {
                                   return equalsIgnoreCase(p, SimulatorPortName);
                               }),
                ports.end());
    if (ports.empty()) {
        return false;
    }
    // Only a search moves the port; without one the configured port stays open.
    if (!tool_.settings.Search_Port) {
        return false;
    }
    tool_.timer(TimerId::PortList).start();
    tool_.exchange.PortOpened = false;
    searchPosition = searchPosition % static_cast<int>(ports.size()) + 1;
    tool_.settings.Port_Name = ports[static_cast<std::size_t>(searchPosition - 1)];
    searchWindowOpen = true;
    ReopenConfiguredPort();
    changed();
    return true;
}

void Connection::ReopenConfiguredPort() {
    SerialPort& port = tool_.port();
    if (port.connected()) {
        port.close();
    }
    port.setPortName(tool_.settings.Port_Name);
    port.clearFault();
    port.open();
}

void Connection::choosePort(const std::string& name) {
    tool_.settings.Port_Name = name;
    ReopenConfiguredPort();
    changed();
}

void Connection::closeSearchWindow() {
    searchWindowOpen = false;
    searchPosition = 0;
    tool_.timer(TimerId::PortList).stop();
    changed();
}

void Connection::buildHandshake() {
    // Falling back from the own family to the other: the search moves on first.
    if (tool_.handshake.lastType() == FrameTypeKx && AdvanceSearch() &&
        tool_.exchange.FramePending) {
        // The port just opened built its own first handshake.
        return;
    }
    tool_.handshake.build(tool_.exchange);
}

void Connection::checkHandshake() {
    const auto& rx = tool_.exchange.RxBuffer;
    OwnFamily = false;
    const bool defaultName = tool_.paths.isDefaultName();
    if (rx[0] == FrameTypeKx) {
        if (tool_.handshake.checkMatches(rx[3])) {
            OwnFamily = true;
        } else {
            // A wrong answer: wait for the watchdog to start over.
            halt();
            return;
        }
    }
    if (OwnFamily) {
        if (defaultName) {
            for (std::size_t i = 0; i < modelTable().size(); ++i) {
                tool_.settings.Program_Names[i] = modelTable()[i].ownFamilyName;
            }
        }
    } else if (tool_.settings.Support_KZ) {
        if (defaultName) {
            for (std::size_t i = 0; i < modelTable().size(); ++i) {
                tool_.settings.Program_Names[i] = modelTable()[i].kzFamilyName;
            }
        }
    } else {
        halt();
        if (tool_.showMessage) {
            tool_.showMessage(12, std::string());
        }
        return;
    }
    tool_.requests.IdentLength = rx[2];
}

void Connection::decodeIdentification() {
    const Identification id = kx::decodeIdentification(
        tool_.exchange.RxBuffer.data(), tool_.exchange.RxCount, BlockLengths{});
    tool_.identity = id;
    tool_.requests.IdentLength = id.IdentLength;
    tool_.requests.lengths = id.lengths;
    FirmwareVersion = id.FirmwareVersion;
    tool_.requests.firmwareVersion = FirmwareVersion;
    FirstGenerationFirmware = isFirstGeneration(FirmwareVersion);
    controllerName = id.name;
    ModelIndex = findModel(id.name);
    if (ModelIndex > 0) {
        ModelShortCode = modelTable()[static_cast<std::size_t>(ModelIndex - 1)].shortCode;
        ModelDisplayName = tool_.settings.Program_Names[static_cast<std::size_t>(ModelIndex - 1)];
    } else {
        ModelShortCode.clear();
        ModelDisplayName = "Unknow";
    }
    injectorLimit = kx::injectorLimit(FirmwareVersion);
    for (const auto& f : onIdentified) {
        f(FirmwareVersion);
    }
    changed();
}

bool Connection::firmwareTooNew() {
    if (tool_.requests.IdentLength < 47) {
        return false;
    }
    view.mainWindowEnabled = false;
    if (tool_.showMessage) {
        tool_.showMessage(OwnFamily ? 10 : 12, std::string());
    }
    changed();
    return true;
}

void Connection::refreshTexts() {
    if (!tool_.ControllerConnected && tool_.statusLine.Count() == 0) {
        tool_.statusLine.ShowStatus(51, text("Panel_ConnectStatus_Not_Connect"));
    }
    changed();
}

void Connection::enterConnectedState() {
    searchWindowOpen = false;
    tool_.timer(TimerId::SoundAccess).start();
    tool_.timer(TimerId::CheckTx).start();
    tool_.ControllerConnected = true;
    tool_.timer(TimerId::Connect).start();
    tool_.statusLine.ShowStatus(
        39, ModelDisplayName.empty() || ModelDisplayName == "Unknow" ? controllerName
                                                                     : ModelDisplayName);
    qualityOff();
    view.controlsEnabled = true;
    view.markerVisible = true;
    view.portButtonVisible = false;
    view.loaderEntryEnabled = OwnFamily;
    for (const auto& f : onConnected) {
        f();
    }
    changed();
}

void Connection::enterDisconnectedState() {
    tool_.timer(TimerId::SoundAccess).stop();
    tool_.ControllerConnected = false;
    tool_.timer(TimerId::Connect).stop();
    tool_.statusLine.ShowStatus(51, text("Panel_ConnectStatus_Not_Connect"));
    qualityOff();
    view.controlsEnabled = false;
    tool_.sequencer.PendingOperation = 0;
    tool_.ConfigurationReading = false;
    injectorLimit = 8;
    view.markerVisible = false;
    view.portButtonVisible = true;
    view.loaderEntryEnabled = false;
    for (const auto& f : onDisconnected) {
        f();
    }
    changed();
}

void Connection::onWatchdog() {
    FrameExchange& ex = tool_.exchange;
    if (ex.ShowExchange) {
        tool_.timer(TimerId::Tc).start();
    }
    tool_.timer(TimerId::Sending).stop();
    tool_.sequencer.PendingOperation = 0;
    ex.reportFault(ExchangeFault::Repeated);

    // The user asked to quit after a fatal message and the controller stays silent.
    if (ex.ExitRequested && tool_.onCloseRequested) {
        tool_.onCloseRequested();
        return;
    }

    const std::uint8_t lostType = ex.SentFrame[0];
    const std::uint8_t lost = ex.SentFrame[1];
    const bool wasConnected = tool_.ControllerConnected;
    if (wasConnected) {
        onPortOpened();
    } else if (!(loaderHoldsLink && loaderHoldsLink())) {
        buildAndRunConnectionScript();
    }
    if ((lostType == FrameTypeKz || lostType == FrameTypeKx) && tool_.showMessage) {
        std::string key;
        if (lost == 34) {
            key = "Error_CFG_Transmitt";
        } else if (lost == 36 || lost == 37 || lost == 43 || lost == 44) {
            key = "Error_CFG_Receiv";
        } else if (lost >= 49 && lost <= 52) {
            key = "Error_Data_Transmitt";
        }
        if (!key.empty()) {
            tool_.showMessage(7, key);
        }
    }
    ex.reportFault(ExchangeFault::WatchdogDone);
}

void Connection::onSendGuard() {
    if (!tool_.timer(TimerId::Sending).isActive() && !tool_.exchange.reading()) {
        tool_.timer(TimerId::Sending).start();
    }
    if (!tool_.timer(TimerId::Connect).isActive()) {
        tool_.timer(TimerId::Connect).start();
    }
}

}  // namespace kx
