/*
 * Runs the firmware loader window as a state machine over the shared link. open() takes the link
 * from the main connection and polls, and the first poll reply from a loader fills the file list
 * one file per timer tick. A chosen file is then sent record by record, each as an announcement
 * frame followed, once answered, by its data frame. Replies arrive through onReply, lost replies
 * through onTimeout and a dropped link through onLinkLost; holdsLink_, transferring_,
 * TransferRestart and deferred_ decide what each does. Starting a transfer and closing both wait
 * in deferred_ for the loader's next reply, and closing() hands the link back and reconnects.
 */
#include "firmware/loader.h"

#include <algorithm>

#include "link/byte_reader.h"

namespace kx {
namespace {

// One file is read per tick while the list fills; after the last file the timer slows to ListEndMs
// for the closing tick.
constexpr int ListTickMs = 100;
constexpr int ListEndMs = 500;
constexpr int BlinkMs = 1000;
// Pause between the defective-firmware message at connection and the request to open the loader
// window.
constexpr int AutoUpdateDelayMs = 3000;

}  // namespace

// Members are built in declaration order, so tables_ must stay declared before scrambler_, which
// is given tables_ here.
FirmwareLoader::FirmwareLoader(Parts parts)
    : p_(std::move(parts)),
      blink_(p_.timers.createTimer("Timer_Loader", BlinkMs)),
      listTimer_(p_.timers.createTimer("Timer_Loader_List", ListTickMs)),
      updateTimer_(p_.timers.createTimer("Timer_Loader_UpDate", AutoUpdateDelayMs)),
      tables_(ownScrambleTables()),
      scrambler_(tables_) {
    // Each tick swaps the prompt between red and dark green; the timer runs only while the
    // power-off prompt is up.
    blink_->setHandler([this] {
        view_.promptBlinkRed = !view_.promptBlinkRed;
        view_.promptColour =
            view_.promptBlinkRed ? View::PromptColour::Red : View::PromptColour::DarkGreen;
        changed();
    });
    listTimer_->setHandler([this] { onListTick(); });
    // One-shot: it stops itself before asking for the loader window.
    updateTimer_->setHandler([this] {
        updateTimer_->stop();
        openRequested.notify();
    });
}

FirmwareLoader::~FirmwareLoader() = default;

void FirmwareLoader::setScrambleTables(const ScrambleTables& tables) { tables_ = tables; }

// ---------------------------------------------------------------------------------------------
// Opening, contact and its loss

void FirmwareLoader::open() {
    // The file names are read only here, so files added while the window is open appear only after
    // reopening.
    folderFiles_ = listFirmwareFiles(p_.paths.StartupFolder / "HEX");
    view_ = View{};
    view_.windowOpen = true;
    // onReply, onTimeout, onLinkLost and exit act only while holdsLink_ is set.
    holdsLink_ = true;
    p_.connection.loaderHoldsLink = true;
    blink_->stop();
    // The main window's send timer, watchdog and send guard are stopped so only the loader's
    // frames go out.
    p_.exchange.sendingTimer().stop();
    // The controller's identity stays for the list; only the main window's state is left.
    p_.connection.enterDisconnectedState();
    p_.watchdog.stop();
    p_.sendGuard.stop();
    // Clearing the loader's version makes the next poll reply count as fresh contact.
    LoaderVersionText.clear();
    LoaderVersion = 0;
    PowerCyclePrompt = false;
    TransferRestart = false;
    transferring_ = false;
    deferred_ = Deferred::None;
    notConnected();
}

void FirmwareLoader::notConnected() {
    // A controller the loader cannot update gets only the warning prompt and polling, and onReply
    // keeps polling without offering files.
    if (isTooOldForLoader(p_.connection.FirmwareVersion)) {
        sendPoll();
        setPrompt(PromptMode::OldController);
        changed();
        return;
    }
    view_.connected = false;
    view_.loadEnabled = false;
    view_.panelPair = 51;
    view_.panelText = text("Panel_Desconnect_Loader");
    if (TransferRestart) {
        setPrompt(PromptMode::Help);
    } else if (LoaderVersion >= 1 && LoaderVersion <= 4) {
        if (PowerCyclePrompt) {
            setPrompt(PromptMode::PowerCycle);
        } else {
            PowerCyclePrompt = true;
            setPrompt(PromptMode::Help);
        }
    } else {
        // Any other loss clears the list and file fields, so nothing chosen before can be loaded.
        view_.lines.clear();
        view_.selected = -1;
        view_.fileDevice.clear();
        view_.fileDate.clear();
        view_.fileVersion.clear();
        setPrompt(PromptMode::Help);
    }
    // During a restart the filter controls keep their state so the same image can be sent again.
    if (!TransferRestart) {
        view_.filterEnabled = false;
        view_.deviceItems = {"\"" + p_.connection.ModelDisplayName + "\""};
        view_.deviceIndex = 0;
        view_.cylinderText = std::to_string(p_.cylinders ? p_.cylinders() : 4);
    }
    // The image read at the load stays: a restart sends it again from its first record.
    view_.progress = 0;
    // Polling goes on so a returning loader is noticed in onReply.
    sendPoll();
    LoaderVersionText.clear();
    LoaderVersion = 0;
    changed();
}

void FirmwareLoader::onLinkLost() {
    if (holdsLink_) {
        notConnected();
    }
}

void FirmwareLoader::onReply(const Reply& reply) {
    if (!holdsLink_) {
        return;
    }
    p_.exchange.sendingTimer().stop();
    // Contact is the loader's own watch (the quality indicator), not the watchdog's.
    p_.watchdog.stop();
    // A deferred step runs on whatever reply comes next, before its code is examined: after
    // loadFile it sends the first record, and after exit() it closes.
    if (deferred_ == Deferred::StartTransfer) {
        deferred_ = Deferred::None;
        nextRecord();
        return;
    }
    if (deferred_ == Deferred::Close) {
        deferred_ = Deferred::None;
        closing();
        return;
    }
    ByteReader in = reply.reader();
    switch (reply.code) {
        case LoaderCode::Poll: {
            // A poll reply carries the loader's version at offset 2 and its family at offset 3; a
            // reply too short for both is ignored and the poll repeated.
            const auto version = in.u8(2);
            const auto family = in.u8(3);
            if (!version || !family) {
                sendPoll();
                return;
            }
            if (view_.promptMode == PromptMode::OldController) {
                // This controller's firmware cannot be replaced: keep asking, offer nothing.
                sendPoll();
                return;
            }
            LoaderVersion = *version;
            LoaderVersionText = loaderVersionText(LoaderVersion);
            LoaderFamily = static_cast<char>(*family);
            if (!view_.connected) {
                loaderConnected();
            }
            // After a lost reply, the loader's answer to the poll restarts the image from record
            // 0, with the family taken again from the image's header byte.
            if (TransferRestart && transferring_) {
                LoaderFamily = static_cast<char>(image_[0] & 0x7F);
                recordIndex_ = 0;
                view_.progress = 1;
                nextRecord();
            } else {
                sendPoll();
            }
            break;
        }
        // An Announce reply means the loader accepted the announcement, so the data frame follows;
        // a Record reply means the data arrived, so the next record is announced.
        case LoaderCode::Announce: recordData(); break;
        case LoaderCode::Record:
            ++recordIndex_;
            nextRecord();
            break;
        default: sendPoll(); break;
    }
    changed();
}

void FirmwareLoader::loaderConnected() {
    view_.connected = true;
    view_.panelPair = 39;
    view_.panelText = text("Panel_Connect_Loader") + " : " + LoaderVersionText;
    view_.loadEnabled = false;
    // Contact regained during a restart keeps the list and selection and only shows the update
    // prompt again.
    if (TransferRestart) {
        if (view_.promptMode != PromptMode::List) {
            setPrompt(PromptMode::List);
        }
    } else if (LoaderVersion > 4) {
        fillList();
    } else if (PowerCyclePrompt) {
        PowerCyclePrompt = false;
        fillList();
    } else {
        setPrompt(PromptMode::PowerCycle);
    }
}

// ---------------------------------------------------------------------------------------------
// Prompts

void FirmwareLoader::setPrompt(PromptMode mode) {
    view_.promptMode = mode;
    switch (mode) {
        case PromptMode::Help: showHelp(); break;
        case PromptMode::OldController:
            view_.promptColour = View::PromptColour::Red;
            // 2.30 is the first version past the 200-229 range that isTooOldForLoader rejects.
            view_.promptText = text("Label_Loader_Prompt") + " " + versionWithDecimals(230);
            break;
        case PromptMode::PowerCycle:
            // The first request shows the red blinking power-off prompt and sets PowerCyclePrompt;
            // a repeated request shows the blue power-on prompt and stops the blinking.
            if (PowerCyclePrompt) {
                view_.promptColour = View::PromptColour::Blue;
                view_.promptText = text("Label_Loader_Prompt_on");
                blink_->stop();
            } else {
                PowerCyclePrompt = true;
                view_.promptColour = View::PromptColour::Red;
                view_.promptBlinkRed = true;
                view_.promptText = text("Label_Loader_Prompt_off");
                blink_->start();
            }
            break;
        case PromptMode::List:
            view_.promptColour = View::PromptColour::Blue;
            // The List prompt gets text only during a restart; otherwise the caller sets it.
            if (TransferRestart) {
                view_.promptColour = View::PromptColour::Red;
                view_.promptText =
                    text("Label_Loader_msg_UpDate_1") + "\n\r" + text("Label_Loader_msg_UpDate_2");
            }
            break;
    }
}

void FirmwareLoader::showHelp() {
    view_.promptColour = View::PromptColour::Blue;
    std::string t;
    // Eight numbered help lines, each ended with "\n\r".
    for (int n = 1; n <= 8; ++n) {
        t += std::to_string(n) + ". " + text("Label_Loader_msg_Help_" + std::to_string(n)) + "\n\r";
    }
    view_.promptText = t;
}

// ---------------------------------------------------------------------------------------------
// The list

OfferContext FirmwareLoader::offerContext() const {
    // A snapshot of the current filters and connection for offerFile; the window comes from the
    // controller's version, so version 0 yields none.
    OfferContext ctx;
    const Connection& c = p_.connection;
    ctx.controller = {c.FirmwareVersion, c.OwnFamily, c.ModelDisplayName, c.ModelShortCode};
    ctx.names = &p_.settings.Program_Names;
    ctx.loaderFamily = LoaderFamily;
    ctx.window = familyWindow(c.FirmwareVersion);
    ctx.filterMode = FilterMode;
    ctx.deviceFilter = deviceFilter;
    ctx.cylinders = cylinderFilter;
    return ctx;
}

void FirmwareLoader::fillList() {
    // A controller that reported version 0 is unknown, so the user may filter by model and
    // cylinders; otherwise the device box holds only the connected model in quotes and stays
    // disabled.
    FilterMode = p_.connection.FirmwareVersion == 0;
    if (FilterMode) {
        view_.filterEnabled = true;
        view_.deviceItems = {"All"};
        for (const std::string& n : p_.settings.Program_Names) {
            view_.deviceItems.push_back(n);
        }
        view_.deviceIndex = 0;
        deviceFilter.clear();
        cylinderFilter = 4;
        view_.cylinderText = "4";
    } else {
        view_.filterEnabled = false;
        view_.deviceItems = {"\"" + p_.connection.ModelDisplayName + "\""};
        view_.deviceIndex = 0;
        view_.cylinderText = std::to_string(p_.cylinders ? p_.cylinders() : 4);
    }
    // Refilling drops the selection: a name left from before is never loaded.
    view_.lines.clear();
    view_.selected = -1;
    view_.loadEnabled = false;
    preselected_ = -1;
    listPos_ = 0;
    listDone_ = false;
    listTimer_->stop();
    listTimer_->setInterval(ListTickMs);
    // With no files no timer is started and the list stays empty.
    if (folderFiles_.empty()) {
        return;
    }
    view_.barColour = View::BarColour::Blue;
    // The bar counts files while the list fills.
    view_.progressMax = static_cast<int>(folderFiles_.size());
    view_.progress = 0;
    view_.promptColour = View::PromptColour::Blue;
    view_.promptText = text("Label_Loader_msg_Filtering");
    view_.listEnabled = false;
    listTimer_->start();
    if (view_.promptMode != PromptMode::List) {
        view_.promptMode = PromptMode::List;
    }
}

void FirmwareLoader::onListTick() {
    // On the tick after the last file, an automatic update loads the selected line at once, and an
    // empty list closes the window.
    if (listDone_) {
        listTimer_->stop();
        view_.progress = 0;
        if (AutoUpdate && view_.selected >= 0) {
            load();
        } else if (view_.lines.empty()) {
            exit();
            message.notify(7, "MSG_Last_Soft");
        }
        changed();
        return;
    }
    // Each file is read and fully validated before offerFile judges it.
    if (listPos_ < folderFiles_.size()) {
        const std::string& name = folderFiles_[listPos_];
        const FirmwareFile file =
            readFirmwareFile(p_.paths.StartupFolder / "HEX" / name, scrambler_);
        const OfferDecision d = offerFile(file.check, offerContext());
        if (d.offered) {
            if (d.cylindersShown) {
                view_.cylinderText = std::to_string(*d.cylindersShown);
            }
            const FirmwareInfo& info = file.check.info;
            view_.lines.push_back(
                {name,
                 firmwareListLine(name, deviceDisplayName(info.device, p_.settings.Program_Names),
                                  info, text("Label_Loader_File_Name"),
                                  text("Label_Loader_File_Data"), text("Label_Loader_File_Ver")),
                 info});
            // When several files carry the target version, the last one listed is preselected.
            if (TargetVersion > 0 && info.version == TargetVersion) {
                preselected_ = static_cast<int>(view_.lines.size()) - 1;
            }
        }
        ++listPos_;
        view_.progress = static_cast<int>(listPos_);
    }
    if (listPos_ >= folderFiles_.size()) {
        listDone_ = true;
        view_.promptColour = View::PromptColour::Blue;
        view_.promptText = text(view_.lines.empty() ? "Label_Loader_msg_No_Files"
                                                    : "Label_Loader_msg_Select");
        view_.listEnabled = true;
        // The closing tick comes after a longer pause, so the finished list is shown before any
        // automatic load.
        listTimer_->setInterval(ListEndMs);
        // With a target, its line is selected; when no line carries it, automatic loading is
        // dropped and the list waits for the user.
        if (TargetVersion > 0) {
            if (preselected_ >= 0) {
                selectLine(preselected_);
            } else {
                // The target is not among the files that fit: the fitter chooses.
                AutoUpdate = false;
            }
        }
    }
    changed();
}

void FirmwareLoader::chooseDevice(int index) {
    if (index < 0 || index >= static_cast<int>(view_.deviceItems.size())) {
        return;
    }
    view_.deviceIndex = index;
    // Index 0 is "All", which offerFile sees as an empty filter.
    deviceFilter = index == 0 ? std::string() : view_.deviceItems[static_cast<std::size_t>(index)];
    // Any choice turns filter mode on, even for a controller whose version is known.
    FilterMode = true;
    // Refill from the emptied list; the filters stay as chosen.
    view_.lines.clear();
    view_.selected = -1;
    view_.loadEnabled = false;
    preselected_ = -1;
    listPos_ = 0;
    listDone_ = false;
    listTimer_->setInterval(ListTickMs);
    if (!folderFiles_.empty()) {
        view_.progressMax = static_cast<int>(folderFiles_.size());
        view_.progress = 0;
        view_.promptText = text("Label_Loader_msg_Filtering");
        view_.listEnabled = false;
        listTimer_->start();
    }
    changed();
}

void FirmwareLoader::chooseCylinders(int count) {
    cylinderFilter = count;
    view_.cylinderText = std::to_string(count);
    // Rebuilds the list with the current device choice and the new count.
    chooseDevice(view_.deviceIndex);
}

void FirmwareLoader::selectLine(int index) {
    if (index < 0 || index >= static_cast<int>(view_.lines.size())) {
        return;
    }
    view_.selected = index;
    const ListLine& line = view_.lines[static_cast<std::size_t>(index)];
    // The file is read again so the fields shown match its current contents.
    const FirmwareFile file =
        readFirmwareFile(p_.paths.StartupFolder / "HEX" / line.fileName, scrambler_);
    const FirmwareInfo& info = file.check.info;
    view_.fileDevice = deviceDisplayName(info.device, p_.settings.Program_Names);
    view_.fileDate = info.date;
    view_.fileVersion = info.versionText;
    view_.promptColour = View::PromptColour::Blue;
    view_.promptText = line.fileName;
    view_.loadEnabled = true;
    // In filter mode a version from isComparatorLess stays selectable but is flagged in red.
    if (FilterMode && isComparatorLess(info.version)) {
        view_.promptColour = View::PromptColour::Red;
        view_.promptText += "  " + text("Label_Loader_msg_NotCompVer");
    }
    changed();
}

// ---------------------------------------------------------------------------------------------
// The transfer

void FirmwareLoader::load() {
    if (view_.selected < 0 || view_.selected >= static_cast<int>(view_.lines.size())) {
        return;
    }
    loadFile(p_.paths.StartupFolder / "HEX" /
             view_.lines[static_cast<std::size_t>(view_.selected)].fileName);
}

void FirmwareLoader::refuse(const std::string& reason) {
    // An automatic update stops at the first refusal instead of retrying.
    AutoUpdate = false;
    view_.promptColour = View::PromptColour::Red;
    view_.promptText = reason;
    loadRefused.notify(reason);
    changed();
}

bool FirmwareLoader::loadFile(const std::filesystem::path& path) {
    // A transfer needs the link, a loader in contact and no transfer already running.
    if (!holdsLink_ || !view_.connected || transferring_) {
        refuse("No contact with the loader");
        return false;
    }
    // Checked again and read whole: the transfer runs from this image, whatever happens to the
    // file meanwhile.
    std::vector<std::uint8_t> bytes;
    const FirmwareFile file = readFirmwareFile(path, scrambler_, &bytes);
    // The read error is tested first, since an unreadable file also fails valid().
    if (!file.readError.empty()) {
        refuse(path.filename().string() + ": " + file.readError);
        return false;
    }
    if (!file.check.valid()) {
        refuse(path.filename().string() + ": " + firmwareFaultName(file.check.fault));
        return false;
    }
    // The list's rules are applied again with the current filters, so a path given directly is
    // held to them too.
    if (!offerFile(file.check, offerContext()).offered) {
        refuse(path.filename().string() + ": does not fit this controller");
        return false;
    }
    listTimer_->stop();
    AutoUpdate = false;
    TransferRestart = false;
    message.notify(6, "");
    // The configuration is saved before anything is sent, and if that fails the update does not
    // start.
    const std::string saveError = p_.saveConfiguration ? p_.saveConfiguration() : std::string();
    if (!saveError.empty()) {
        refuse("Temp.cfg: " + saveError);
        return false;
    }
    image_ = std::move(bytes);
    records_ = file.check.records;
    recordIndex_ = 0;
    transferring_ = true;
    // valid() implies at least two bytes, so image_[0] exists; its low seven bits name the family
    // the records are for.
    LoaderFamily = static_cast<char>(image_[0] & 0x7F);
    view_.progress = 1;
    // From here the bar runs over byte offsets of the image.
    view_.progressMax = static_cast<int>(image_.size());
    view_.barColour = View::BarColour::Blue;
    view_.promptMode = PromptMode::List;
    view_.promptColour = View::PromptColour::Red;
    view_.promptText =
        text("Label_Loader_msg_UpDate_1") + "\n\r" + text("Label_Loader_msg_UpDate_2");
    // The first announcement goes out only after the loader has answered the frame already in
    // flight.
    deferred_ = Deferred::StartTransfer;
    view_.loadEnabled = false;
    view_.listEnabled = false;
    view_.filterEnabled = false;
    changed();
    return true;
}

void FirmwareLoader::nextRecord() {
    if (!transferring_) {
        sendPoll();
        return;
    }
    if (recordIndex_ >= records_.size()) {
        completeTransfer();
        return;
    }
    const FirmwareRecord& r = records_[recordIndex_];
    view_.progress = static_cast<int>(r.offset) + 1;
    // The announcement holds the family key with the type's bits 6 and 7 ORed in, and the length
    // to expect, which is the data count plus 3, or plus 4 when scrambled. Plain header 0x05
    // announces 10, and a long scrambled record with n = 96 announces 102.
    const int extra = r.type == RecordType::Scrambled ? 4 : 3;
    const auto recordByte =
        static_cast<std::uint8_t>(scrambler_.familyKey(LoaderFamily) | static_cast<std::uint8_t>(r.type));
    send(LoaderCode::Announce, {recordByte, static_cast<std::uint8_t>(r.dataCount + extra)}, 3);
    changed();
}

void FirmwareLoader::recordData() {
    if (!transferring_ || recordIndex_ >= records_.size()) {
        sendPoll();
        return;
    }
    const FirmwareRecord& r = records_[recordIndex_];
    const auto count = static_cast<std::size_t>(r.dataCount);
    // The data starts after the header byte; for a scrambled record the first of these bytes is
    // its key.
    const std::uint8_t* at = image_.data() + r.offset + 1;
    std::vector<std::uint8_t> payload;
    if (r.type == RecordType::Scrambled) {
        const std::uint8_t k = at[0];
        const std::span<const std::uint8_t> stored(at + 1, count);
        // Loaders from version 10 get the stored bytes unchanged; for every loader the key byte k
        // then goes after the data.
        if (LoaderVersion >= 10) {
            payload.assign(stored.begin(), stored.end());
        } else {
            // Older loaders take the record scrambled with its own key alone.
            const auto key = static_cast<std::uint8_t>(scrambler_.familyKey(LoaderFamily) + k);
            payload = scrambler_.scramble(scrambler_.descramble(stored, key), k);
        }
        payload.push_back(k);
    } else {
        // Only the data count is sent, so the checksum byte that follows it in the file stays
        // behind.
        payload.assign(at, at + count);
    }
    // The bar reaches the record's end once its data is sent.
    view_.progress = static_cast<int>(r.offset + r.size);
    send(LoaderCode::Record, payload, 3);
    changed();
}

void FirmwareLoader::completeTransfer() {
    // Clearing the image and the restart flag returns the window to polling, with the list and
    // Load enabled again.
    transferring_ = false;
    TransferRestart = false;
    image_.clear();
    view_.progress = view_.progressMax;
    view_.barColour = View::BarColour::Lime;
    view_.promptColour = View::PromptColour::Green;
    view_.promptText = text("Label_Loader_msg_Completion");
    view_.loadEnabled = true;
    view_.listEnabled = true;
    sendPoll();
    changed();
    transferCompleted.notify();
}

void FirmwareLoader::onTimeout() {
    if (!holdsLink_) {
        return;
    }
    // Outside a transfer a lost reply only repeats the poll.
    if (!transferring_) {
        sendPoll();
        return;
    }
    // TransferRestart stays set for the rest of the transfer, so only the first timeout restarts
    // the image and later ones resend the current announcement.
    if (!TransferRestart) {
        // The first lost reply: the file starts again once the loader answers.
        TransferRestart = true;
        sendPoll();
    } else {
        // A lost record repeats that record; a lost announcement goes again as it was. Both
        // start from the announcement, which the bar shows by stepping back.
        nextRecord();
    }
    changed();
}

// ---------------------------------------------------------------------------------------------
// Exit

void FirmwareLoader::exit() {
    if (!holdsLink_) {
        return;
    }
    // Without contact, or while waiting to restart, no reply is awaited, so closing happens at
    // once; otherwise it waits for the next reply.
    if (!view_.connected || TransferRestart) {
        closing();
    } else {
        deferred_ = Deferred::Close;
    }
}

void FirmwareLoader::closing() {
    // Every loader state is reset before the link is handed back, so a later open() starts from
    // nothing.
    listTimer_->stop();
    blink_->stop();
    updateTimer_->stop();
    view_.connected = false;
    TransferRestart = false;
    holdsLink_ = false;
    p_.connection.loaderHoldsLink = false;
    transferring_ = false;
    image_.clear();
    deferred_ = Deferred::None;
    view_.progress = 0;
    view_.loadEnabled = true;
    view_.listEnabled = true;
    setPrompt(PromptMode::List);
    view_.windowOpen = false;
    p_.exchange.TxLength = 5;
    p_.connection.reconnect();
    changed();
    closed.notify();
}

// ---------------------------------------------------------------------------------------------
// Frames

void FirmwareLoader::sendPoll() {
    // A poll carries its own code twice as payload and expects a five-byte reply; announcements
    // and records expect three.
    send(LoaderCode::Poll, {LoaderCode::Poll, LoaderCode::Poll}, 5);
}

void FirmwareLoader::send(std::uint8_t code, const std::vector<std::uint8_t>& payload,
                          int replyLength) {
    FrameExchange& ex = p_.exchange;
    ex.TxBuffer[0] = FrameTypeLoader;
    ex.TxBuffer[1] = code;
    // Frame layout is the loader frame type, the code, then the payload, and TxLength counts the
    // payload plus three.
    std::copy(payload.begin(), payload.end(), ex.TxBuffer.begin() + 2);
    ex.TxLength = static_cast<std::uint8_t>(payload.size() + 3);
    ex.RxExpectedLength = replyLength;
    lastSent_ = code;
    ex.FinishFrame();
    if (code != LoaderCode::Poll) {
        // A record goes out as soon as the loader has answered: it answers only when it is
        // ready for the next, and the update should take no longer than the line needs.
        ex.sendingTimer().setInterval(1);
    }
}

// ---------------------------------------------------------------------------------------------
// The check at connection

void FirmwareLoader::checkAtConnect(int controllerVersion, bool accessGranted) {
    const Connection& c = p_.connection;
    // Only own-family controllers with access granted are checked.
    if (!c.OwnFamily || !accessGranted) {
        return;
    }
    std::vector<FirmwareFile> files;
    const auto folder = p_.paths.StartupFolder / "HEX";
    // Every file in the folder is read and validated here, independently of the window's list.
    for (const std::string& name : listFirmwareFiles(folder)) {
        files.push_back(readFirmwareFile(folder / name, scrambler_));
    }
    const ControllerFacts facts{controllerVersion, c.OwnFamily, c.ModelDisplayName,
                                c.ModelShortCode};
    const ConnectCheck check = checkFirmwareAtConnect(facts, p_.settings.Program_Names, files);
    switch (check.action) {
        case ConnectCheck::Action::None: break;
        // The defective firmware is replaced without user action: after the timer asks for the
        // window, the list preselects the target and AutoUpdate loads it on the closing tick.
        case ConnectCheck::Action::UpdateDefective:
            TargetVersion = check.targetVersion;
            AutoUpdate = true;
            message.notify(11, text("MSG_Fatal_Hex_UpDate"));
            updateTimer_->start();
            break;
        case ConnectCheck::Action::DefectiveNoFile:
            message.notify(4, text("MSG_Fatal_Hex"));
            break;
        // A newer file only sets the target to preselect, and AutoUpdate stays off, so the user
        // decides.
        case ConnectCheck::Action::OfferNewer:
            TargetVersion = check.targetVersion;
            message.notify(9, versionWithDecimals(check.targetVersion));
            break;
    }
}

}  // namespace kx
