# Fails when a file of the core includes Qt or an operating-system header (those calls live in
# src/os, which in turn includes neither Qt nor the tool), or when the simulated controller
# includes anything of the core (it must stay an independent reading of the protocol).
cmake_minimum_required(VERSION 3.20)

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
check_tree("${ROOT}/sim" "\"core/|<Q|\"(shell|link)/" "The simulated controller includes the tool's code")

# The subsystems of the core and what each may include besides itself. Nothing includes the tool,
# the assembly above them all. The shell is at the bottom; the link sits on it, diagnostics on the
# link, the configuration on the diagnostics. The calibration, the RPM table, the engine set-up,
# the firmware loader (it saves the configuration before an update), the OBD module and the
# dashboard stand side by side on the configuration: none includes another. The autocalibration
# sits on the calibration, the adjustment test and the Innovational mode on the autocalibration,
# side by side. The recording stands on the link alone; the appearance and the layout on the
# shell alone.
set(below_config "shell,link,diagnostics,config")
set(subsystem_rules
  "shell|"
  "link|shell"
  "diagnostics|shell,link"
  "config|shell,link,diagnostics"
  "calibration|${below_config}"
  "rpm_table|${below_config}"
  "engine_setup|${below_config}"
  "firmware|${below_config}"
  "obd|${below_config}"
  "dashboard|${below_config}"
  "autocal|${below_config},calibration"
  "adjustment|${below_config},calibration,autocal"
  "innovational|${below_config},calibration,autocal"
  "recording|shell,link"
  "appearance|shell"
  "layout|shell"
)

set(subsystems "")
foreach(rule IN LISTS subsystem_rules)
  string(FIND "${rule}" "|" bar)
  string(SUBSTRING "${rule}" 0 ${bar} name)
  list(APPEND subsystems "${name}")
endforeach()

string(REPLACE ";" "|" all "${subsystems}")
check_tree("${ROOT}/os" "<Q|<q[a-z]|\"(core|tool|${all})/" "The system calls include Qt or the tool's code")

foreach(rule IN LISTS subsystem_rules)
  string(FIND "${rule}" "|" bar)
  string(SUBSTRING "${rule}" 0 ${bar} name)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${rule}" ${after} -1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  set(forbidden tool)
  foreach(other IN LISTS subsystems)
    if(NOT other STREQUAL name AND NOT other IN_LIST allowed)
      list(APPEND forbidden "${other}")
    endif()
  endforeach()
  string(REPLACE ";" "|" forbidden "${forbidden}")
  check_tree("${ROOT}/core/${name}" "\"(${forbidden})/" "core/${name} includes the tool or a subsystem it must not")
endforeach()

# A new folder of the core must be given its place above.
file(GLOB folders LIST_DIRECTORIES true "${ROOT}/core/*")
foreach(folder IN LISTS folders)
  get_filename_component(name "${folder}" NAME)
  if(IS_DIRECTORY "${folder}" AND NOT name STREQUAL "tool" AND NOT name IN_LIST subsystems)
    message(FATAL_ERROR "core/${name} has no place in the list of subsystems")
  endif()
endforeach()
