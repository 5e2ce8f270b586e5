#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adjustment/adjustment_factors.h"
#include "autocal/autocal_engine.h"
#include "config/config_file_format.h"
#include "config/configuration.h"
#include "link/reply.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"

namespace kx {

// The adjustment test: cylinder by cylinder, the engine first runs all cylinders on petrol and
// then that one cylinder alone on gas; how much the petrol computer lengthens or shortens its
// pulse for it gives the cylinder's injector factor. It is a run of the autocalibration engine
// with a program of its own; the factors also travel on their own (read, write, files).
class AdjustmentTest : private Autocalibration::Extension {
  public:
    struct Parts {
        Autocalibration& engine;
        const Configuration_Class& configuration;
        // `ADJ_Pause`, `ADJ_Stabil_Time`.
        const Settings_Class& settings;
        // `AdjustmentTestActive` follows the run.
        RunFlags& run;
        std::function<std::string(std::string_view key)> text;
        // Factors the controller's read reply carries.
        std::function<int()> blockLength;
    };
    explicit AdjustmentTest(Parts parts);
    ~AdjustmentTest() override;
    AdjustmentTest(const AdjustmentTest&) = delete;
    AdjustmentTest& operator=(const AdjustmentTest&) = delete;

    // Index 0 is cylinder 1.
    InjectorFactors InjectorFactor = NeutralFactors;
    // Average petrol times of the cylinder's two phases, 0.01 ms.
    std::array<int, MaxCylinders> PetrolPetrolTime{};
    std::array<int, MaxCylinders> PetrolGasTime{};

    // Cylinders of the car (1..8).
    int cylinders() const;

    // --- The run ------------------------------------------------------------------------------
    // Starts the test (the user confirmed); false while the engine runs anything.
    bool start();
    // The user releases Start: the run ends on petrol; the factors measured so far stay but are
    // not sent.
    void stop();
    // The window is closed: a run ends at once, on petrol, without a message.
    void windowClosed();
    // The engine runs this test.
    bool running() const;
    // The petrol or gas row of cylinder k (1..8) is the one being measured.
    bool petrolHighlighted(int k) const { return at(petrolLit_, k); }
    bool gasHighlighted(int k) const { return at(gasLit_, k); }
    // The cylinder being measured (0: none).
    int currentCylinder() const { return current_; }
    // What the prompt shows: the run's prompt once a run began, else the invitation to start.
    std::string prompt() const;
    // The prompt is the run's (painted in its colours), not the invitation.
    bool showingRun() const { return showingRun_; }
    // The window came to the front: outside a run the prompt invites to start again.
    void activated();
    // The latest run ended without sending the factors it measured (stopped, failed, closed).
    bool factorsUnsent() const { return factorsUnsent_; }
    // The run's passes: the gauge maximum for `cylinders`.
    int gaugeMaximumFor(int cylinders) const;

    // --- Outside a run ------------------------------------------------------------------------
    // Every factor back to 1.00; nothing is sent.
    void clear();
    // Factor of cylinder k (1..8) from its up-down (a percentage).
    void setPercent(int k, int percent);
    // Factor of cylinder k back to 1.00.
    void resetFactor(int k);
    // Read or send the factors.
    void receive();
    void transmit();

    // --- The link and the files -----------------------------------------------------------
    std::vector<std::uint8_t> writeCodes() const { return adjustmentWriteCodes(cylinders()); }
    std::optional<std::uint16_t> encode(int code) const {
        return encodeAdjustmentCode(code, InjectorFactor);
    }
    void decodeReply(const Reply& reply);
    ConfigFileSectionHooks fileSection();

    // Operation 15 (send) or 16 (read) outside a run.
    Signal<int> operationRequested;
    // Values, highlights or the prompt changed.
    Signal<> changed;
    // The test ended: the controller's "data saved" report is to be announced again when it
    // next comes, as the test's factors went into its memory.
    Signal<> savedReportReset;

  private:
    std::optional<bool> action(int code) override;
    std::optional<bool> condition(int code) override;
    void sampled() override;
    void ended() override;
    std::string t(std::string_view key) const { return p_.text ? p_.text(key) : std::string(key); }
    static bool at(const std::array<bool, MaxCylinders>& lit, int k) {
        return k >= 1 && k <= MaxCylinders && lit[static_cast<std::size_t>(k - 1)];
    }
    void light(int k, bool petrol, bool gas);

    Parts p_;
    std::string list_;
    std::size_t listPos_ = 0;
    int current_ = 0;
    std::array<bool, MaxCylinders> petrolLit_{};
    std::array<bool, MaxCylinders> gasLit_{};
    bool showingRun_ = false;
    bool factorsUnsent_ = false;
};

}  // namespace kx
