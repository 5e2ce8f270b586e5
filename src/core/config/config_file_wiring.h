#pragma once

namespace kx {

class Tool;
class ConfigurationFiles;

// Joins the configuration files to a tool: texts, clock, firmware and connection, the current
// errors, operations 9 and 10, the file hooks of the transfer (file exists, new car number, car
// data) and the save after every write to the controller.
void wireConfigurationFiles(Tool& tool, ConfigurationFiles& files);

}  // namespace kx
