#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/configuration.h"
#include "engine_setup/control_word.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// The petrol injection the controller found.
enum class InjectionType { Sequential, NonSequential, Mono };
// As the configuration holds it: mono first, then non-sequential, else sequential.
InjectionType injectionTypeOf(const Configuration_Class& c);
// The text key of a type's label ("Label_CFG_SequentInjection", ...).
const char* injectionTypeKey(InjectionType type);

// Injection-type detection: waits for the engine to idle, starts the controller's own detection
// (control word bit 0, operation 24), shows the type the controller saved and closes itself
// after a countdown.
class InjectionDetection {
  public:
    static constexpr int IdleFrom = 600;
    static constexpr int IdleTo = 950;
    static constexpr int CountdownStart = 3;

    struct Parts {
        // Timer_Inject_Detect.
        Timer& timer;
        const Configuration_Class& configuration;
        ControlWord& controlWord;
        // The live engine speed.
        std::function<int()> engineSpeed;
        // The firmware starts detection without idle (emergency-gas start feature).
        std::function<bool()> startsAtOnce;
        std::function<std::string(const std::string& key)> text;
    };
    explicit InjectionDetection(Parts parts);
    ~InjectionDetection();
    InjectionDetection(const InjectionDetection&) = delete;
    InjectionDetection& operator=(const InjectionDetection&) = delete;

    enum class Stage { Closed, WaitingIdle, Detecting, Result, Interrupted };

    // The window was shown (once per opening): starts at once at idle, else waits for it.
    void open(bool fromButton);
    // The window was closed: the visible part ends; a detection that gave no result yet no
    // longer asks the controller to detect.
    void close();

    // Operation 24 began; its step 67 cleared bit 0.
    void operationStarted();
    void bitCleared();
    // Another program took the place of operation 24 before it cleared bit 0 (or before it
    // began), or the link was lost: the detection cannot finish, and bit 0 goes so that no later
    // write of the word starts one.
    void abandoned();
    // A detection is asked for or under way and bit 0 has not been cleared by it.
    bool pending() const { return awaitingSave_ || stage_ == Stage::Detecting; }
    // Step 150: the configuration read back holds the controller's finding.
    void showResult();
    // Main-cycle hook while `running()`: the highlighted panel moves on.
    void animate();

    Stage stage() const { return stage_; }
    // From the start of operation 24 until the window closes.
    bool running() const { return running_; }
    bool fromButton() const { return fromButton_; }
    int countdown() const { return countdown_; }
    // The panel painted red in this pass of the animation (0 sequential, 1 non-sequential,
    // 2 mono); the wheel's frame.
    int highlightedPanel() const { return highlight_ % 3; }
    int animationFrame() const { return highlight_; }
    std::optional<InjectionType> result() const { return result_; }
    // The hint while waiting: current speed and the idle range.
    const std::string& hint() const { return hint_; }
    // Operation 24 is running and has not yet cleared bit 0.
    bool awaitingSave() const { return awaitingSave_; }

    // Operation 24 is asked for.
    Signal<int> operationRequested;
    // An earlier "data saved" report of the controller must not end this detection's wait.
    Signal<> forgetSavedData;
    // Stage, countdown, animation or hint moved.
    Signal<> changed;
    // The window must close (after the countdown); `fromButton` releases the main window's
    // button.
    Signal<> closeRequested;
    // A result was shown.
    Signal<InjectionType> detected;

  private:
    void startDetection();
    void onTimer();
    void renewHint(int rpm);
    bool atIdle(int rpm) const { return rpm >= IdleFrom && rpm <= IdleTo; }

    Parts p_;
    Stage stage_ = Stage::Closed;
    bool running_ = false;
    bool fromButton_ = false;
    bool awaitingSave_ = false;
    int countdown_ = 0;
    int highlight_ = 0;
    std::optional<InjectionType> result_;
    std::string idleText_;
    std::string hint_;
};

}  // namespace kx
