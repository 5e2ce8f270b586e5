/*
 * Feeds each decoded live-data reply to the recorder as a sample and, while the test-drive window
 * is active, its engine speed to the test drive. Recorder messages go through the tool's message
 * route, and a replay file choice is saved to the settings at once.
 */
#include "tool/tool.h"

namespace kx {

void Tool::wireRecording() {
    // Every decoded reading of the engine, never the values cleared when the link dropped.
    wiring_ += liveData.replyDecoded.connect(
        [this] { recording.take(oscSampleFromLive(liveData.live)); });
    wiring_ += liveData.replyDecoded.connect([this] {
        if (testDrive.windowActive()) {
            testDrive.update(liveData.live.Rpm);
        }
    });
    wiring_ += recording.message.connect(
        [this](int kind, const std::string& text) { showMessageOf(kind, text); });
    wiring_ += replay.fileChosen.connect(
        [this](const std::string& folder, const std::string& name) {
            rememberRecordingFile(folder, name);
        });
}

void Tool::rememberRecordingFile(const std::string& folder, const std::string& name) {
    // The choice is set in memory first, and then the same two keys are written to the file
    // between the begin and end calls.
    settings.OSC_File_Path = folder;
    settings.OSC_File_Name = name;
    auto write = BeginSettingsWrite(settings, paths, texts);
    write.SetKey("OSC_File_Path", folder);
    write.SetKey("OSC_File_Name", name);
    EndSettingsWrite(settings, paths, write);
}

}  // namespace kx
