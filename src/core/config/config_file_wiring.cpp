/*
 * Fills the configuration files' hooks with lambdas that read the tool's texts, clock, firmware
 * version, connection and controller errors, and that queue operations, show messages and report
 * loads and saves through the tool. It then points the transfer's and the sequencer's file hooks
 * back at the files. Every lambda captures the tool or the files by reference, so both must
 * outlive the hooks. The save after a transfer is appended to the tool's handler list, next to any
 * handlers already in it.
 */
#include "config/config_file_wiring.h"

#include "config/config_file.h"
#include "link/features.h"
#include "shell/tool.h"

namespace kx {

void wireConfigurationFiles(Tool& tool, ConfigurationFiles& files) {
    auto& h = files.hooks;
    h.texts = tool.texts;
    h.textService = &tool.textService;
    h.now = [&tool] { return tool.clock().now(); };
    h.firmwareVersion = [&tool] { return tool.connection.FirmwareVersion; };
    h.connected = [&tool] { return tool.ControllerConnected; };
    h.currentErrors = [&tool]() -> std::optional<std::vector<ErrorLine>> {
        // Without a controller the file's own error entries stay as they are.
        if (!tool.ControllerConnected) {
            return std::nullopt;
        }
        const int fw = tool.connection.FirmwareVersion;
        // The lines come from the two error values last stored in the controller status, with the
        // gas injector link feature checked for this firmware.
        return ControllerStatus::errorLines(tool.controllerStatus.lastErrorA,
                                            tool.controllerStatus.lastErrorB, fw,
                                            HasFeature(Feature::GasInjectorLink, fw), true);
    };
    // Files are not controller writes: no car number is stored before them.
    h.queueOperation = [&tool](int op) {
        // Without a controller the operation is dropped, not kept for a later connection.
        if (tool.ControllerConnected) {
            tool.sequencer.PendingOperation = static_cast<std::uint8_t>(op);
        }
    };
    h.requestOperation = [&tool](int op) { tool.sequencer.RequestOperation(op); };
    h.showMessage = [&tool](int kind, const std::string& text) {
        if (tool.showMessage) {
            tool.showMessage(kind, text);
        }
    };
    h.recordLoaded = [&tool] {
        if (tool.onConfigurationChanged) {
            tool.onConfigurationChanged();
        }
    };
    h.saved = [&tool](const ConfigSaveResult& result) {
        if (result.ok()) {
            // Only a successful save changes the name the tool keeps, and it keeps the file name
            // alone, without its folder.
            tool.configurationFileName = result.file.filename().string();
        }
    };

    auto& t = tool.transfer.hooks;
    t.configurationFileExists = [&files] { return files.currentFileExists(); };
    t.newCarNumber = [&files] { files.newCarNumber(); };
    t.loadCarData = [&files](const std::string& name) { files.loadCarData(name); };

    tool.sequencer.hooks.loadChosenFile = [&files] { files.runLoadOperation(); };
    tool.sequencer.hooks.saveFile = [&files] { files.runSaveOperation(); };
    tool.onTransferEnd.emplace_back([&files] { files.saveAfterTransfer(); });
}

}  // namespace kx
