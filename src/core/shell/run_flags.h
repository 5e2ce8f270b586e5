#pragma once

#include <cstdint>

namespace kx {

// What the program is doing now: flags that several subsystems read and one of them sets.
struct RunFlags {
    bool ControllerConnected = false;
    // 1 petrol, 2 automatic, 4 gas, as the latest live-data reply said.
    int ControllerState = 2;
    bool FirstShowDone = false;
    bool WindowActivated = false;
    bool AutocalibrationActive = false;
    bool AdjustmentTestActive = false;
    bool RpmSetupActive = false;
    // Set while the threshold write of an RPM set-up step is built: the controller is told
    // that it is a measurement.
    bool RpmSweepWrite = false;
    bool RpmScalerActive = false;
    bool InjectionDetectionActive = false;
    // Set while the connection script reads the controller's data.
    bool ConfigurationReading = false;
    // The tools-menu injector set-up mode ("Stroke") is ticked.
    bool InjectorSetupMode = false;
    bool shutdownDone = false;
};

}  // namespace kx
