#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/features.h"

namespace kx {

class Tool;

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
    explicit Connection(Tool& tool);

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
    std::function<void()> onViewChanged;
    // A feature owner reacts to a new firmware version (after identification).
    std::vector<std::function<void(int version)>> onIdentified;
    // Extra work of the connected and disconnected states, by later features.
    std::vector<std::function<void()>> onConnected;
    std::vector<std::function<void()>> onDisconnected;
    // The loader holds the link (firmware update); it has its own recovery.
    std::function<bool()> loaderHoldsLink;
    std::function<void()> endLoaderConnection;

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
    void checkHandshake();      // step 190
    void decodeIdentification();// step 23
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

    Tool& tool_;
};

}  // namespace kx
