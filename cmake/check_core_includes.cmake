# Fails when a file of the core includes Qt or an operating-system header (those calls live in
# src/os, which in turn includes neither Qt nor the tool), or when the simulated controller
# includes anything of the core (it must stay an independent reading of the protocol).
function(check_tree root pattern what)
  file(GLOB_RECURSE sources "${root}/*.h" "${root}/*.cpp")
  set(bad "")
  foreach(f IN LISTS sources)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(l IN LISTS lines)
      if(l MATCHES "${pattern}")
        string(APPEND bad "${f}: ${l}\n")
      endif()
    endforeach()
  endforeach()
  if(bad)
    message(FATAL_ERROR "${what}:\n${bad}")
  endif()
endfunction()

check_tree("${ROOT}/core" "<Q|<q[a-z]|windows\\.h|unistd\\.h|<sys/|<fcntl|<termios|<pthread|<dlfcn|<io\\.h"
           "Core files include non-standard headers")
check_tree("${ROOT}/os" "<Q|<q[a-z]|\"(core|shell|link|diagnostics|config|calibration|autocal|rpm_table|firmware|engine_setup|obd|dashboard|tool|layout)/"
           "The system calls include Qt or the tool's code")
check_tree("${ROOT}/sim" "\"core/|<Q|\"(shell|link)/" "The simulated controller includes the tool's code")

# The subsystems sit below the assembly: none of them includes the tool, and each includes only
# the subsystems below it (shell < link < diagnostics < config < calibration, rpm_table,
# engine_setup, firmware < tool; the autocalibration sits on the calibration). The calibration,
# the RPM table, the engine set-up and the firmware loader stand side by side: none includes
# another. The recording stands on the link alone; the
# firmware loader on the configuration (it saves it before an update); the OBD module on the
# configuration as well; the dashboard on the configuration. The layout stands on the shell alone.
check_tree("${ROOT}/core/shell" "\"(tool|autocal|link|diagnostics|config|calibration|rpm_table|recording|firmware|engine_setup|obd|dashboard|layout)/" "The shell includes a subsystem above it")
check_tree("${ROOT}/core/link" "\"(tool|autocal|diagnostics|config|calibration|rpm_table|recording|firmware|engine_setup|obd|dashboard|layout)/" "The link includes a subsystem above it")
check_tree("${ROOT}/core/diagnostics" "\"(tool|autocal|config|calibration|rpm_table|recording|firmware|engine_setup|obd|dashboard|layout)/" "Diagnostics include a subsystem above them")
check_tree("${ROOT}/core/config" "\"(tool|autocal|calibration|rpm_table|recording|firmware|engine_setup|obd|dashboard|layout)/" "The configuration includes a subsystem above it")
check_tree("${ROOT}/core/calibration" "\"(tool|autocal|rpm_table|recording|firmware|engine_setup|obd|dashboard|layout)/" "The calibration includes the tool or another subsystem")
check_tree("${ROOT}/core/rpm_table" "\"(tool|autocal|calibration|recording|firmware|engine_setup|obd|dashboard|layout)/" "The RPM table includes the tool or another subsystem")
check_tree("${ROOT}/core/recording" "\"(tool|autocal|diagnostics|config|calibration|rpm_table|firmware|engine_setup|obd|dashboard|layout)/" "The recording includes a subsystem above it")
check_tree("${ROOT}/core/firmware" "\"(tool|autocal|calibration|rpm_table|recording|engine_setup|obd|dashboard|layout)/" "The firmware loader includes the tool or another subsystem")
check_tree("${ROOT}/core/autocal" "\"(tool|rpm_table|recording|firmware|engine_setup|obd|dashboard|layout)/" "The autocalibration includes the tool or a subsystem beside it")
check_tree("${ROOT}/core/engine_setup" "\"(tool|autocal|calibration|rpm_table|recording|firmware|obd|dashboard|layout)/" "The engine set-up includes the tool or another subsystem")
check_tree("${ROOT}/core/obd" "\"(tool|autocal|calibration|rpm_table|recording|firmware|engine_setup|dashboard|layout)/" "The OBD module includes the tool or another subsystem")
check_tree("${ROOT}/core/dashboard" "\"(tool|autocal|calibration|rpm_table|recording|firmware|engine_setup|obd|layout)/" "The dashboard includes the tool or another subsystem")
check_tree("${ROOT}/core/layout" "\"(tool|autocal|link|diagnostics|config|calibration|rpm_table|recording|firmware|engine_setup|obd|dashboard)/" "The layout includes a subsystem above the shell")
