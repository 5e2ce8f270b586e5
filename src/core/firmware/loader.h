#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_file.h"
#include "firmware/firmware_offer.h"
#include "firmware/scrambler.h"
#include "link/connection.h"
#include "link/frame_exchange.h"
#include "shell/program_paths.h"
#include "shell/settings.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// Loader requests (frame type 241).
namespace LoaderCode {
inline constexpr std::uint8_t Poll = 129;
inline constexpr std::uint8_t Announce = 131;
inline constexpr std::uint8_t Record = 134;
}  // namespace LoaderCode

// The firmware loader: talks to the controller's boot loader, lists the files that fit it, and
// writes one of them record by record, with a restart of the file after the first lost reply
// and the repeat of a single record after later ones. It holds the link from `open` until it
// closes; the window only shows `view` and calls the operations.
class FirmwareLoader {
  public:
    struct Parts {
        FrameExchange& exchange;
        Connection& connection;
        const Settings_Class& settings;  // model display names, font size
        const ProgramPaths& paths;       // the HEX folder
        TimerHost& timers;               // Timer_Loader, Timer_Loader_List, Timer_Loader_UpDate
        Timer& watchdog;                 // Timer_Connect: the loader watches contact itself
        Timer& sendGuard;                // Timer_Check_Tx
        // Text of a key in the user's language.
        std::function<std::string(const std::string&)> text;
        // Saves the configuration to Temp.cfg; the system's error text, empty when saved.
        std::function<std::string()> saveConfiguration;
        // Cylinders of the configuration (`Inject_Num`).
        std::function<int()> cylinders;
    };
    explicit FirmwareLoader(Parts parts);
    ~FirmwareLoader();

    // The transform in force for files and older loaders; this project's own unless replaced.
    void setScrambleTables(const ScrambleTables& tables);
    const RecordScrambler& scrambler() const { return scrambler_; }

    enum class PromptMode { List, Help, OldController, PowerCycle };
    struct ListLine {
        std::string fileName;  // the side list: never parsed back out of the line
        std::string text;
        FirmwareInfo info;
    };
    // What the window shows.
    struct View {
        bool windowOpen = false;
        bool connected = false;
        std::string panelText;
        int panelPair = 51;  // colour pair of the connection panel
        PromptMode promptMode = PromptMode::List;
        std::string promptText;
        enum class PromptColour { Blue, Red, Green, DarkGreen, Black } promptColour =
            PromptColour::Blue;
        bool promptBlinkRed = true;
        std::vector<ListLine> lines;
        int selected = -1;
        bool listEnabled = true;
        bool loadEnabled = false;
        bool filterEnabled = false;
        std::vector<std::string> deviceItems;  // "All" and the display names, or the controller
        int deviceIndex = 0;
        std::string cylinderText = "4";
        std::string fileDevice, fileDate, fileVersion;
        int progress = 0;
        int progressMax = 0;
        enum class BarColour { Blue, Lime } barColour = BarColour::Blue;
    };
    const View& view() const { return view_; }

    // State that other parts and tests read.
    bool HoldsLink() const { return holdsLink_; }
    bool TransferRunning() const { return transferring_; }
    bool TransferRestart = false;
    int LoaderVersion = 0;
    std::string LoaderVersionText;
    char LoaderFamily = 0;
    bool FilterMode = false;
    std::string deviceFilter;  // empty: "All"
    int cylinderFilter = 4;
    int TargetVersion = 0;
    bool AutoUpdate = false;

    // The window changed.
    Signal<> viewChanged;
    // A message for the user (kind, text or text key).
    Signal<int, const std::string&> message;
    // A transfer ended: every record acknowledged.
    Signal<> transferCompleted;
    // A load was refused: the reason, for the user. Nothing of the file was sent.
    Signal<const std::string&> loadRefused;
    // The window closed and the tool reconnects to the controller.
    Signal<> closed;
    // The automatic update is due: the tool opens the loader (through operation 22).
    Signal<> openRequested;

    // --- Operations ----------------------------------------------------------------------------
    // Opens the window and starts polling the boot loader.
    void open();
    // The exit button: closes at once without contact, else at the next reply.
    void exit();
    // A click on the list.
    void selectLine(int index);
    // The load button (or the automatic update) for the selected line.
    void load();
    // Loads a file from anywhere; false when it was refused (see `loadRefused`).
    bool loadFile(const std::filesystem::path& file);
    // The filters: an entry of the device list (0 = all), a cylinder count.
    void chooseDevice(int index);
    void chooseCylinders(int count);
    // After identification: the check for newer or defective firmware (message kinds 9, 11, 4).
    void checkAtConnect(int controllerVersion, bool accessGranted);

    // --- The link's side -----------------------------------------------------------------------
    void onReply(const Reply& reply);
    void onTimeout();
    void onLinkLost();

    // Records sent so far (requests 134 acknowledged), for progress reports.
    std::size_t recordsDone() const { return recordIndex_; }
    std::size_t recordCount() const { return records_.size(); }

  private:
    enum class Deferred { None, StartTransfer, Close };
    void notConnected();
    void loaderConnected();
    void fillList();
    void onListTick();
    void setPrompt(PromptMode mode);
    void showHelp();
    void nextRecord();
    void recordData();
    void completeTransfer();
    void closing();
    void sendPoll();
    void send(std::uint8_t code, const std::vector<std::uint8_t>& payload, int replyLength);
    OfferContext offerContext() const;
    void refuse(const std::string& reason);
    void changed() { viewChanged.notify(); }
    std::string text(const std::string& key) const { return p_.text(key); }

    Parts p_;
    std::unique_ptr<Timer> blink_;
    std::unique_ptr<Timer> listTimer_;
    std::unique_ptr<Timer> updateTimer_;
    ScrambleTables tables_;
    RecordScrambler scrambler_;
    View view_;
    bool holdsLink_ = false;
    bool PowerCyclePrompt = false;
    Deferred deferred_ = Deferred::None;
    // The folder's files while the list fills, and the position reached.
    std::vector<std::string> folderFiles_;
    std::size_t listPos_ = 0;
    bool listDone_ = false;
    int preselected_ = -1;
    // The transfer: the file's image read whole at load, its records and where it stands.
    bool transferring_ = false;
    std::vector<std::uint8_t> image_;
    std::vector<FirmwareRecord> records_;
    std::size_t recordIndex_ = 0;
    std::uint8_t lastSent_ = 0;
};

}  // namespace kx
