// The dashboard joined to the tool: which design file belongs to the controller, when it is
// loaded, what its objects show and when the DIN1 level is taken.
#include "config/catalogues.h"
#include "tool/tool.h"

namespace kx {

void Tool::loadDashboard(bool onlyWhenRenamed) {
    // Before a controller answers, the model is the one the settings name.
    const std::string model = !connection.ModelShortCode.empty()
                                  ? connection.ModelShortCode
                                  : modelCodeOfName(settings.F1_Design_ECU);
    const auto file = designFileName(paths.StartupFolder, model, configuration.Pressure_1_Bar);
    if (onlyWhenRenamed && file == dashboard.file()) {
        return;
    }
    dashboard.load(file);
}

DashboardInputs Tool::dashboardInputs() {
    DashboardInputs in;
    in.live = &liveData.live;
    in.configuration = &configuration;
    in.ranges = &diagnosticRanges;
    in.portName = settings.Port_Name;
    in.portOpen = port().connected();
    in.connected = run.ControllerConnected;
    in.controllerName = configuration.Program_Name;
    in.firmwareVersion = configuration.Program_Version;
    in.firmwareDate = configuration.Program_Date;
    in.text = [this](const std::string& key) { return text(key); };
    return in;
}

void Tool::askDashboardDefault(std::function<void()> written) {
    MessageRequester requester;
    requester.name = "Dashboard default";
    requester.answer = [this, written = std::move(written)](MessageButton button) {
        if (button == MessageButton::Yes && dashboard.writeDefault() && written) {
            written();
        }
    };
    messages.ShowMessageKind(14, std::string(), MessageRed, std::move(requester));
}

void Tool::wireDashboard() {
    // A missing file switches the dashboard off, but only for a known model: before any model
    // is known the setting stays, so the dashboard comes back with the controller.
    wiring_ += dashboard.fileMissing.connect([this] {
        if (!dashboard.file().empty()) {
            settings.F1_Design = false;
        }
    });
    wiring_ += dashboard.problem.connect(
        [this](const std::string& text) { showMessageOf(4, text); });
    wiring_ += configurationChanged.connect([this] { loadDashboard(); });
    wiring_ += configurationRead.connect([this] { loadDashboard(); });
    wiring_ += connection.identified.connect([this](int) { loadDashboard(true); });
    // Visibility of "connected" and "port open" objects changes with the link.
    wiring_ += connection.connected.connect([this] { dashboard.changed.notify(); });
    wiring_ += connection.disconnected.connect([this] { dashboard.changed.notify(); });
    wiring_ += liveData.replyDecoded.connect([this] {
        if (liveData.live.ControllerState == 4 && liveData.extras.levelModeValue == 8) {
            dashboard.din1Level =
                din1Level(liveData.extras.consumptionCounter, configuration.Level_Etalon);
        }
    });
    addHook(LifecycleStep::CreateLoadSettings, [this] { loadDashboard(); });
}

}  // namespace kx
