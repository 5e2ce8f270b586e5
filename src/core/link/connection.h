#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/features.h"
#include "link/frame_exchange.h"
#include "link/handshake.h"
#include "link/identification.h"
#include "link/port_catalogue.h"
#include "link/requests.h"
#include "link/sequencer.h"
#include "shell/messages.h"
#include "shell/program_paths.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"
#include "shell/texts.h"

namespace kx {

// One row of the table of controller models.
struct ControllerModel {
    const char* identifier;  // compared with the controller name, blanks removed, case ignored
    const char* shortCode;
    const char* ownFamilyName;
    const char* kzFamilyName;
};

// The twelve models; index 1 is the first row.
const std::array<ControllerModel, 12>& modelTable();
// Row number (1 to 12) of a controller name, 0 when no row matches.
int findModel(const std::string& controllerName);

// What the windows show of the connection.
struct ConnectionView {
    std::string qualityText = "0%";
    int qualityPair = 51;
    bool markerVisible = false;
    bool portButtonVisible = true;
    bool controlsEnabled = false;
    bool loaderEntryEnabled = false;
    bool mainWindowEnabled = true;
};

// From an opened port to an identified controller, and the watch over it: handshake check,
// identification, connected and disconnected states, watchdog, send guard, connection quality
// and the automatic port search.
class Connection {
public:
    // What the connection works with; all of it outlives the connection.
    struct Parts {
        Settings_Class& settings;
        const ProgramPaths& paths;
        RunFlags& run;
        SerialPort& port;
        PortCatalogue& ports;
        FrameExchange& exchange;
        HandshakeBuilder& handshake;
        Sequencer& sequencer;
        RequestBuilders& requests;
        Identification& identity;
        KxMSG_Class& statusLine;
        TextService& texts;
        Timer& watchdog;       // Timer_Connect
        Timer& sendGuard;      // Timer_Check_Tx
        Timer& quality;        // Timer_Connect_Stabil
        Timer& portList;       // Timer_Port_List
        Timer& sending;        // Timer_Sending
        Timer& soundAccess;    // Timer_Sound_Access
        Timer& exchangeView;   // Timer_Tc
        // Raised when the program must end (the user asked to quit and the controller is
        // silent); with nobody listening the link recovers as usual.
        Signal<>& closeRequested;
    };

    explicit Connection(Parts parts);

    // Identity of the controller; reset when the link drops.
    bool OwnFamily = false;
    int FirmwareVersion = 0;
    bool FirstGenerationFirmware = false;
    int ModelIndex = 0;
    std::string ModelShortCode;
    std::string ModelDisplayName;
    std::string controllerName;
    int injectorLimit = 8;

    // Connection quality.
    int qualityPercent = 0;
    int qualityStep = 0;
    bool qualityOn = false;

    // Automatic port search: 1-based position of the port tried last.
    int searchPosition = 0;
    bool searchWindowOpen = false;

    ConnectionView view;
    Signal<> viewChanged;
    // A new firmware version was identified.
    Signal<int> identified;
    // The connected and disconnected states were entered.
    Signal<> connected;
    Signal<> disconnected;
    // A message for the user: kind and text (a text key for kind 7).
    Signal<int, const std::string&> message;
    // The loader holds the link (firmware update); it has its own recovery, told when the link
    // went quiet.
    bool loaderHoldsLink = false;
    Signal<> loaderLinkLost;
    // The loader let go of the link: the connection script starts over.
    void reconnect() { buildAndRunConnectionScript(); }

    bool has(Feature f) const { return HasFeature(f, FirmwareVersion); }

    void OpenLink();
    void onPortOpened();
    void onPortClosed();
    void PortFaultRecovery();
    void SetAutoSearch(bool on);
    // Returns whether the search moved to another port (which starts its own handshake).
    bool AdvanceSearch();
    void ReopenConfiguredPort();
    // The user picked a port from the menu.
    void choosePort(const std::string& name);
    // The search window was closed by the user.
    void closeSearchWindow();

    // After a language change: the texts the view shows.
    void refreshTexts();
    void enterConnectedState();
    void enterDisconnectedState();

    // Sequencer steps and the condition of this part.
    void buildHandshake();      // step 21
    void checkHandshake(const Reply& reply);        // step 190
    void decodeIdentification(const Reply& reply);  // step 23
    bool firmwareTooNew();      // condition 200

    // Timers.
    void onWatchdog();
    void onSendGuard();
    void onQualityTick();
    void onListTimer();
    void goodReply();

    // Decay of the quality indicator for a watchdog period and reply delay: step k and interval.
    static std::pair<int, int> qualityDecay(int watchdogMs, int replyDelayMs);
    static int qualityPairFor(int percent);

private:
    void qualityOff();
    void changed();
    void halt();
    void buildAndRunConnectionScript();
    std::string text(const std::string& key);

    Parts p_;
    // What the connection hears from the exchange.
    Connections exchangeLinks_;
};

}  // namespace kx
