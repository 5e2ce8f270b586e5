/*
 * Carries a serial link from an opened port to an identified controller, and watches it
 * afterwards. The constructor wires the exchange's signals to goodReply, buildHandshake and
 * PortFaultRecovery. The sequencer reaches buildHandshake, checkHandshake, decodeIdentification
 * and firmwareTooNew as script steps, and timers call the on… handlers. The identity fields set
 * during the handshake and identification feed the connected state, the status line and the model
 * names. The quality timer, the watchdog and the send guard decide when the link counts as lost
 * and the connection script starts over. State is shared through the Parts references and the
 * view, and each change is announced through viewChanged.
 */
#include "link/connection.h"

#include <algorithm>
#include <cctype>

#include "link/identification.h"

namespace kx {

// Built once, on the first call, as a function-local static. The row order fixes the 1-based model
// index that findModel returns, and Program_Names is indexed by that index minus one.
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

// Removes every blank before comparing, so "Duvel 4 OBD" becomes "Duvel4OBD" and matches row 9.
// The first matching row wins and its position plus one is returned; no match gives 0.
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

// The links returned by connect are kept in the member exchangeLinks_.
Connection::Connection(Parts parts) : p_(parts) {
    exchangeLinks_ += p_.exchange.goodReply.connect([this] { goodReply(); });
    exchangeLinks_ += p_.exchange.handshakeDue.connect([this] { buildHandshake(); });
    exchangeLinks_ += p_.exchange.portFaulted.connect([this] { PortFaultRecovery(); });
}

std::string Connection::text(const std::string& key) { return p_.texts.GetTextOnDemand(key); }

void Connection::changed() {
    viewChanged.notify();
}

// Picks the smallest step k (up to 1000) whose rough tick interval (w - 600/k) * k / 100 is at
// least 60 ms. It then picks the smallest interval whose 100/k ticks cover the target w - 600/k.
// Example: watchdog 3000 and reply delay 200 give w = 2800. k = 1 gives 22, k = 2 gives 50 and k =
// 3 gives 78, so k = 3 and the target is 2600. The interval is 78, because 78 * 100 / 3 = 2600
// reaches the target and 77 * 100 / 3 = 2566 does not.
std::pair<int, int> Connection::qualityDecay(int watchdogMs, int replyDelayMs) {
    const int w = watchdogMs - replyDelayMs;
    int k = 1;
    while (k < 1000 && (w - 600 / k) * k / 100 < 60) {
        ++k;
    }
    const int target = w - 600 / k;
    int interval = std::max(1, target * k / 100);
    // The two loops settle integer rounding. The first lowers the interval while the one below it
    // still reaches the target; the second raises it until interval * 100 / k reaches the target.
    while (interval > 1 && (interval - 1) * 100 / k >= target) {
        --interval;
    }
    while (interval * 100 / k < target) {
        ++interval;
    }
    return {k, interval};
}

// Higher percentages give lower pair numbers. Above 90 gives 39, the pair the connected status
// line uses, and 30 or below gives 51, the pair of the not-connected status.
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
    p_.quality.stop();
    // The label takes the colours of the status line; "0%" while disconnected.
    view.qualityPair = p_.statusLine.linePair;
    if (view.qualityPair == 51) {
        view.qualityText = "0%";
    }
}

// Runs on each good reply. The indicator jumps back to 100% and the quality timer starts at
// Reply_Delay + 20 ms. onQualityTick recognises its first tick by that interval together with
// 100%.
void Connection::goodReply() {
    qualityPercent = 100;
    qualityOn = true;
    view.qualityText = "100%";
    view.qualityPair = 39;
    Timer& t = p_.quality;
    t.setInterval(p_.settings.Reply_Delay + 20);
    t.start();
    changed();
}

void Connection::onQualityTick() {
    Timer& t = p_.quality;
    if (t.interval() == p_.settings.Reply_Delay + 20 && qualityPercent == 100) {
        // First tick after a good reply: pace the decay so that it reaches 0 within the watchdog.
        t.stop();
        const auto [k, interval] = qualityDecay(p_.watchdog.interval(),
                                                p_.settings.Reply_Delay);
        qualityStep = k;
        // An interval equal to the first one would be mistaken for a first tick again.
        t.setInterval(interval == p_.settings.Reply_Delay + 20 ? interval + 1 : interval);
        t.start();
        return;
    }
    // Each later tick lowers the percentage by the step, at least 1 and never below 0. With step 3
    // it goes 100, 97, …, 1, 0, so 34 ticks reach zero.
    qualityPercent = std::max(0, qualityPercent - std::max(qualityStep, 1));
    view.qualityText = std::to_string(qualityPercent) + "%";
    view.qualityPair = qualityPairFor(qualityPercent);
    if (qualityPercent == 0) {
        // qualityOff below stops the quality timer, so reaching zero is handled once per good
        // reply.
        if (loaderHoldsLink) {
            loaderLinkLost.notify();
        }
        // While a controller is connected the watchdog decides; the version stays valid until
        // then, or the link would go on with the wrong byte order and features.
        if (!p_.run.ControllerConnected) {
            FirmwareVersion = 0;
            p_.requests.firmwareVersion = 0;
        }
        qualityOff();
    }
    changed();
}

void Connection::halt() {
    // A halted link sends nothing until the watchdog starts the connection over.
    p_.exchange.Halted = true;
    // Replaces the script with a one-step program holding 0, points the sequencer at its start and
    // sets ScriptYield.
    p_.sequencer.beginProgram();
    p_.sequencer.append(0);
    p_.sequencer.endProgram();
    p_.sequencer.ScriptPc = 0;
    p_.sequencer.ScriptYield = true;
    p_.sending.stop();
}

// Clears Halted first, since a halted link sends nothing. It then rebuilds the connection script
// and runs it from its first step.
void Connection::buildAndRunConnectionScript() {
    p_.exchange.Halted = false;
    p_.sequencer.buildConnectionScript();
    p_.sequencer.ScriptPc = 0;
    p_.sequencer.RunSequencer();
}

// A listed port is closed if needed, renamed to the configured name, cleared of its fault and
// opened. An unlisted name opens nothing and only starts the connection script.
void Connection::OpenLink() {
    Settings_Class& s = p_.settings;
    if (p_.ports.PortListed(s.Port_Name)) {
        SerialPort& port = p_.port;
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

// A port that did not open is handled as closed. An open port starts from the disconnected state;
// the status line is cleared after enterDisconnectedState wrote to it, and then the connection
// script runs.
void Connection::onPortOpened() {
    if (!p_.port.connected()) {
        onPortClosed();
        return;
    }
    enterDisconnectedState();
    p_.exchange.PortOpened = true;
    p_.statusLine.clear();
    buildAndRunConnectionScript();
}

// Besides entering the disconnected state, this stops the send guard and the watchdog, neither of
// which is stopped there.
void Connection::onPortClosed() {
    enterDisconnectedState();
    p_.exchange.PortOpened = false;
    p_.sendGuard.stop();
    p_.watchdog.stop();
    // The sending timer reopens a listed port; not once the program is ending.
    if (!p_.run.shutdownDone) {
        p_.sending.start();
    }
}

// While the search window is open the script is not restarted here, because the search moves on
// through AdvanceSearch. With Search_Port set, the port list timer starts again.
void Connection::PortFaultRecovery() {
    onPortClosed();
    if (!searchWindowOpen) {
        buildAndRunConnectionScript();
    }
    qualityOff();
    if (p_.settings.Search_Port) {
        SetAutoSearch(true);
    }
    changed();
}

// Turning the search on only starts the port list timer. Turning it off also clears the search
// window flag and leaves searchPosition as it was.
void Connection::SetAutoSearch(bool on) {
    p_.settings.Search_Port = on;
    if (!on) {
        searchWindowOpen = false;
    } else {
        p_.portList.start();
    }
    changed();
}

// One-shot refresh. The timer is stopped, and started again only while no controller is connected
// and at most one port is listed.
void Connection::onListTimer() {
    p_.portList.stop();
    const auto ports = p_.ports.RefreshPortList();
    // Keep looking while no controller answers and the system lists no port of its own.
    if (!p_.run.ControllerConnected && ports.size() <= 1) {
        p_.portList.start();
    }
}

// Returns false without moving while the port list timer runs, which spaces the tries out by that
// timer. Positions wrap: with three ports, 0 gives 1, 1 gives 2 and 3 gives 1. If the list has
// shrunk, 5 with three ports gives 3.
bool Connection::AdvanceSearch() {
    if (p_.portList.isActive()) {
        return false;
    }
    auto ports = p_.ports.RefreshPortList();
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
    if (!p_.settings.Search_Port) {
        return false;
    }
    p_.portList.start();
    // PortOpened is cleared before the reopen. The search window flag keeps PortFaultRecovery from
    // restarting the script in the meantime.
    p_.exchange.PortOpened = false;
    searchPosition = searchPosition % static_cast<int>(ports.size()) + 1;
    p_.settings.Port_Name = ports[static_cast<std::size_t>(searchPosition - 1)];
    searchWindowOpen = true;
    ReopenConfiguredPort();
    changed();
    return true;
}

void Connection::ReopenConfiguredPort() {
    SerialPort& port = p_.port;
    if (port.connected()) {
        port.close();
    }
    port.setPortName(p_.settings.Port_Name);
    port.clearFault();
    port.open();
}

void Connection::choosePort(const std::string& name) {
    p_.settings.Port_Name = name;
    ReopenConfiguredPort();
    changed();
}

void Connection::closeSearchWindow() {
    searchWindowOpen = false;
    searchPosition = 0;
    p_.portList.stop();
    changed();
}

// If the search moved but no frame is pending, a handshake is still built below. The search is
// only tried after a FrameTypeKx handshake.
void Connection::buildHandshake() {
    // Falling back from the own family to the other: the search moves on first.
    if (p_.handshake.lastType() == FrameTypeKx && AdvanceSearch() &&
        p_.exchange.FramePending) {
        // The port just opened built its own first handshake.
        return;
    }
    p_.handshake.build(p_.exchange);
}

// OwnFamily is set only by a FrameTypeKx reply whose check matches. Any other reply type is
// accepted only when Support_KZ is set; otherwise the link halts with message 12. While the
// program names are the default ones, all twelve are replaced by the names of the detected family,
// and decodeIdentification later picks one by model index.
void Connection::checkHandshake(const Reply& reply) {
    const HandshakeReply rx = decodeHandshakeReply(reply.reader());
    OwnFamily = false;
    const bool defaultName = p_.paths.isDefaultName();
    if (rx.type == FrameTypeKx) {
        if (p_.handshake.checkMatches(rx.check)) {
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
                p_.settings.Program_Names[i] = modelTable()[i].ownFamilyName;
            }
        }
    } else if (p_.settings.Support_KZ) {
        if (defaultName) {
            for (std::size_t i = 0; i < modelTable().size(); ++i) {
                p_.settings.Program_Names[i] = modelTable()[i].kzFamilyName;
            }
        }
    } else {
        halt();
        message.notify(12, std::string());
        return;
    }
    p_.requests.IdentLength = rx.identLength;
}

// Decodes with default block lengths. It stores the identity, the request lengths and the firmware
// version for the request builders before the model lookup. A name that matches no row gives
// ModelIndex 0, an empty short code and the display name "Unknow". enterConnectedState replaces
// that display name with the controller name.
void Connection::decodeIdentification(const Reply& reply) {
    const Identification id = kx::decodeIdentification(reply.reader(), BlockLengths{});
    p_.identity = id;
    p_.requests.IdentLength = id.IdentLength;
    p_.requests.lengths = id.lengths;
    FirmwareVersion = id.FirmwareVersion;
    p_.requests.firmwareVersion = FirmwareVersion;
    FirstGenerationFirmware = isFirstGeneration(FirmwareVersion);
    controllerName = id.name;
    ModelIndex = findModel(id.name);
    if (ModelIndex > 0) {
        ModelShortCode = modelTable()[static_cast<std::size_t>(ModelIndex - 1)].shortCode;
        ModelDisplayName = p_.settings.Program_Names[static_cast<std::size_t>(ModelIndex - 1)];
    } else {
        ModelShortCode.clear();
        ModelDisplayName = "Unknow";
    }
    injectorLimit = kx::injectorLimit(FirmwareVersion);
    identified.notify(FirmwareVersion);
    changed();
}

// An identification length of 47 or more stops here: the main window is disabled and message 10
// (own family) or 12 is raised. The return value tells whether that happened.
bool Connection::firmwareTooNew() {
    if (p_.requests.IdentLength < 47) {
        return false;
    }
    view.mainWindowEnabled = false;
    message.notify(OwnFamily ? 10 : 12, std::string());
    changed();
    return true;
}

// The not-connected text is written only when the status line shows nothing, so a status already
// shown is kept.
void Connection::refreshTexts() {
    if (!p_.run.ControllerConnected && p_.statusLine.Count() == 0) {
        p_.statusLine.ShowStatus(51, text("Panel_ConnectStatus_Not_Connect"));
    }
    changed();
}

// qualityOff runs after ShowStatus, so the quality label copies the colour pair of the status line
// just written.
void Connection::enterConnectedState() {
    searchWindowOpen = false;
    p_.soundAccess.start();
    p_.sendGuard.start();
    p_.run.ControllerConnected = true;
    p_.watchdog.start();
    p_.statusLine.ShowStatus(
        39, ModelDisplayName.empty() || ModelDisplayName == "Unknow" ? controllerName
                                                                     : ModelDisplayName);
    qualityOff();
    view.controlsEnabled = true;
    view.markerVisible = true;
    view.portButtonVisible = false;
    view.loaderEntryEnabled = OwnFamily;
    connected.notify();
    changed();
}

// Resets what depends on a controller: the pending operation, configuration reading, and the
// injector limit back to 8. FirmwareVersion stays as it is; onQualityTick is what clears it.
void Connection::enterDisconnectedState() {
    p_.soundAccess.stop();
    p_.run.ControllerConnected = false;
    p_.watchdog.stop();
    p_.statusLine.ShowStatus(51, text("Panel_ConnectStatus_Not_Connect"));
    qualityOff();
    view.controlsEnabled = false;
    p_.sequencer.PendingOperation = 0;
    p_.run.ConfigurationReading = false;
    injectorLimit = 8;
    view.markerVisible = false;
    view.portButtonVisible = true;
    view.loaderEntryEnabled = false;
    disconnected.notify();
    changed();
}

// Reports the unanswered frame as repeated, then restarts the link. A connected controller goes
// through onPortOpened, which enters the disconnected state and runs a new script. Otherwise the
// script restarts, unless the loader holds the link.
void Connection::onWatchdog() {
    FrameExchange& ex = p_.exchange;
    if (ex.ShowExchange) {
        p_.exchangeView.start();
    }
    p_.sending.stop();
    p_.sequencer.PendingOperation = 0;
    ex.reportFault(ExchangeFault::Repeated);

    // The user asked to quit after a fatal message and the controller stays silent.
    if (ex.ExitRequested && !p_.closeRequested.empty()) {
        p_.closeRequested.notify();
        return;
    }

    // The type and command of the sent frame are read before the restart below.
    const std::uint8_t lostType = ex.SentFrame[0];
    const std::uint8_t lost = ex.SentFrame[1];
    const bool wasConnected = p_.run.ControllerConnected;
    if (wasConnected) {
        onPortOpened();
    } else if (!loaderHoldsLink) {
        buildAndRunConnectionScript();
    }
    // Only frames of either family with these command bytes raise message 7: 34 gives
    // Error_CFG_Transmitt; 36, 37, 43 or 44 give Error_CFG_Receiv; 49 to 52 give
    // Error_Data_Transmitt. Other commands give no message.
    if (lostType == FrameTypeKz || lostType == FrameTypeKx) {
        std::string key;
        if (lost == 34) {
            key = "Error_CFG_Transmitt";
        } else if (lost == 36 || lost == 37 || lost == 43 || lost == 44) {
            key = "Error_CFG_Receiv";
        } else if (lost >= 49 && lost <= 52) {
            key = "Error_Data_Transmitt";
        }
        if (!key.empty()) {
            message.notify(7, key);
        }
    }
    ex.reportFault(ExchangeFault::WatchdogDone);
}

// This timer is started in enterConnectedState. It restarts the sending timer when that is stopped
// and no read is in progress, and restarts the watchdog when it is stopped.
void Connection::onSendGuard() {
    if (!p_.sending.isActive() && !p_.exchange.reading()) {
        p_.sending.start();
    }
    if (!p_.watchdog.isActive()) {
        p_.watchdog.start();
    }
}

}  // namespace kx
