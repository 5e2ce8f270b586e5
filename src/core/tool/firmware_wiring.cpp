/*
 * Joins the firmware loader to the link and to the user. The loader gets its own frames' replies,
 * timeouts and link losses directly. A loader message of kind 9 becomes a yes/no offer to update.
 * Opening the loader goes through the sequencer's PrepareLoader operation only while a kx frame
 * link to a connected controller is up; otherwise it opens directly.
 */
#include "tool/tool.h"

namespace kx {

void Tool::wireFirmware() {
    // Frames of type 241 bypass the sequencer: their replies and lost replies are the loader's.
    wiring_ += exchange.loaderReply.connect([this] { loader.onReply(exchange.lastReply()); });
    wiring_ += exchange.loaderTimeout.connect([this] { loader.onTimeout(); });
    wiring_ += connection.loaderLinkLost.connect([this] { loader.onLinkLost(); });
    sequencer.setStep(Step::OpenLoader, [this] { loader.open(); });
    wiring_ += loader.openRequested.connect([this] { openLoader(); });
    wiring_ += loader.message.connect([this](int kind, const std::string& text) {
        if (kind == 9) {
            offerNewerFirmware(text);
        } else {
            showMessageOf(kind, text);
        }
    });
    // Entering the connected state with access granted: newer or defective firmware.
    wiring_ += connection.connected.connect([this] {
        loader.checkAtConnect(connection.FirmwareVersion, accessPassword.AccessGranted);
    });
}

void Tool::openLoader() {
    if (exchange.SentFrame[0] == FrameTypeKx && run.ControllerConnected) {
        sequencer.RequestOperation(Op::PrepareLoader);
    } else {
        loader.open();
    }
}

void Tool::openLoaderFromMenu() {
    // An open from the menu is manual: auto-update is turned off and no target version is set.
    loader.AutoUpdate = false;
    loader.TargetVersion = 0;
    if (run.ControllerConnected) {
        openLoader();
    } else {
        connection.FirmwareVersion = 0;
        loader.open();
    }
}

void Tool::offerNewerFirmware(const std::string& version) {
    MessageRequester requester;
    requester.name = "Loader";
    requester.answer = [this](MessageButton button) {
        // The link is checked again when the answer arrives, so a controller lost while the
        // question was open gets no loader.
        if (button == MessageButton::Yes && run.ControllerConnected) {
            openLoader();
        }
    };
    messages.ShowMessageKind(9, version, MessageRed, std::move(requester));
}

// Returns empty text on success. Otherwise it returns a note with the numeric save status; for
// example, status 3 gives "not written (3)".
std::string Tool::saveConfigurationBeforeUpdate() {
    const ConfigSaveResult saved = configurationFiles.saveTemporary();
    if (saved.ok()) {
        return {};
    }
    return "not written (" + std::to_string(static_cast<int>(saved.status)) + ")";
}

}  // namespace kx
