#include "programs/cli_options.h"

#include <algorithm>

namespace kx {

CommandLine CommandLine::parse(const std::vector<std::string>& args,
                               const std::vector<std::string>& valued,
                               const std::vector<std::string>& flags) {
    CommandLine cl;
    auto contains = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            std::string name = a.substr(2);
            std::string value;
            const auto eq = name.find('=');
            bool inlineValue = false;
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                inlineValue = true;
            }
            if (contains(valued, name)) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) {
                        cl.error = "option --" + name + " needs a value";
                        return cl;
                    }
                    value = args[++i];
                }
                cl.options[name] = value;
            } else if (contains(flags, name) && !inlineValue) {
                cl.options[name] = "";
            } else {
                cl.error = "unknown option --" + name;
                return cl;
            }
        } else {
            cl.words.push_back(a);
        }
    }
    return cl;
}

std::optional<std::string> CommandLine::get(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace kx
