#include "tool/tool.h"

#include <algorithm>

#include "link/features.h"

namespace kx {

void Tool::connectPassword(AccessPassword& pw) {
    auto& h = pw.hooks;
    h.text = [this](const std::string& key) { return text(key); };
    h.menuText = [this](const std::string& key) { return textService.GetTextMenu(key); };
    h.now = [this] { return clock().now(); };
    h.passwordsFile = [this] { return paths.StartupFolder / "Passwords.txt"; };
    h.checkPassword = [this] { return settings.CheckPassword; };
    h.setCheckPassword = [this](bool on) { settings.CheckPassword = on; };
    h.requestOperation = [this](int op) { sequencer.RequestOperation(op); };
    h.connected = [this] { return run.ControllerConnected; };
    h.resetToFactory = [this] { applyConfigurationDefaults(); };
    requests.hooks.passwordArea = [&pw] { return pw.passwordArea(); };
    wiring_ += pw.writeLost.connect([this] { showMessageOf(7, "Error_Data_Transmitt"); });
    sequencer.setStep(82, [&pw] { pw.PasswordWritten(); });
    sequencer.setStep(83, [this, &pw] { pw.DecodePassword(exchange.lastReply()); });
    // Every identification opens the controller until its password has been read.
    wiring_ += connection.identified.connect([&pw](int) { pw.AccessGranted = true; });
    wiring_ += connection.connected.connect([&pw] { pw.connectionChanged(); });
    wiring_ += connection.disconnected.connect([&pw] { pw.connectionChanged(); });
}

void Tool::connectServiceInterval(ServiceIntervalControl& s) {
    auto& h = s.hooks;
    h.firmware = [this] { return connection.FirmwareVersion; };
    h.text = [this](const std::string& key) { return text(key); };
    h.pushStatus = [this](const std::string& key, int pair) { pushStatus(key, pair); };
    h.removeStatus = [this](const std::string& key) { removeStatus(key); };
    h.requestOperation = [this](int op) { sequencer.RequestOperation(op); };
    h.connected = [this] { return run.ControllerConnected; };
    requests.hooks.serviceIntervalData = [this] {
        return encodeServiceWrite(configuration, connection.FirmwareVersion);
    };
    wiring_ += connection.connected.connect([&s] { s.connectionChanged(); });
    wiring_ += connection.disconnected.connect([&s] { s.connectionChanged(); });
    sequencer.setStep(89, [this, &s] { s.DecodeService(exchange.lastReply()); });
}

void Tool::connectConfigurationFiles(ConfigurationFiles& files) {
    auto& h = files.hooks;
    h.texts = texts;
    h.textService = &textService;
    h.now = [this] { return clock().now(); };
    h.firmwareVersion = [this] { return connection.FirmwareVersion; };
    h.connected = [this] { return run.ControllerConnected; };
    h.currentErrors = [this]() -> std::optional<std::vector<ErrorLine>> {
        // Without a controller the file's own error entries stay as they are.
        if (!run.ControllerConnected) {
            return std::nullopt;
        }
        const int fw = connection.FirmwareVersion;
        return ControllerStatus::errorLines(controllerStatus.lastErrorA,
                                            controllerStatus.lastErrorB, fw,
                                            HasFeature(Feature::GasInjectorLink, fw), true);
    };
    // Files are not controller writes: no car number is stored before them.
    h.queueOperation = [this](int op) {
        if (run.ControllerConnected) {
            sequencer.PendingOperation = static_cast<std::uint8_t>(op);
        }
    };
    h.requestOperation = [this](int op) { sequencer.RequestOperation(op); };
    h.showMessage = [this](int kind, const std::string& text) { showMessageOf(kind, text); };
    h.recordLoaded = [this] { configurationChanged.notify(); };
    h.saved = [this](const ConfigSaveResult& result) {
        if (result.ok()) {
            configurationFileName = result.file.filename().string();
        }
    };

    auto& t = transfer.hooks;
    t.configurationFileExists = [&files] { return files.currentFileExists(); };
    t.newCarNumber = [&files] { files.newCarNumber(); };
    t.loadCarData = [&files](const std::string& name) { files.loadCarData(name); };

    sequencer.hooks.loadChosenFile = [&files] { files.runLoadOperation(); };
    sequencer.hooks.saveFile = [&files] { files.runSaveOperation(); };
    wiring_ += transferEnded.connect([&files] { files.saveAfterTransfer(); });
}

}  // namespace kx
