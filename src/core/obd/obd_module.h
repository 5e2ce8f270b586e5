#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "obd/dtc_catalogue.h"
#include "obd/obd_scan_file.h"
#include "obd/obd_scanner.h"
#include "obd/obd_settings.h"
#include "shell/program_paths.h"
#include "shell/timer.h"

namespace kx {

// Everything of the OBD module the tool holds: the page's settings, the scanner, the scan file
// and the trouble-code descriptions.
class ObdModule {
  public:
    ObdModule(Timer& composite, const TimerHost& clock,
              std::function<std::string(const std::string&)> text, const ProgramPaths& paths)
        : scanner{{composite, settings, std::move(text), clock}},
          recorder(paths.scanTempFile()),
          paths_(paths) {}

    ObdSettings settings;
    ObdScanner scanner;
    ObdScanRecorder recorder;
    // While set (an autocalibration asked for it), the polling leaves the module alone.
    bool suspended = false;

    // The shipped descriptions and the workshop's own, read on first use.
    const DtcCatalogue& descriptions();

  private:
    const ProgramPaths& paths_;
    DtcCatalogue catalogue_;
    bool loaded_ = false;
};

}  // namespace kx
