#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx {

// Options of the form --name VALUE or --flag, and the remaining words in order.
struct CommandLine {
    std::map<std::string, std::string> options;
    std::vector<std::string> words;
    std::string error;

    // `valued`: the options that take a value; `flags`: those that do not.
    static CommandLine parse(const std::vector<std::string>& args,
                             const std::vector<std::string>& valued,
                             const std::vector<std::string>& flags);
    std::optional<std::string> get(const std::string& name) const;
    bool has(const std::string& name) const { return options.count(name) != 0; }
};

}  // namespace kx
