#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "shell/program_paths.h"

namespace kx {

namespace sim {
struct SimConfig;
}

// The command line of kalmir and kalmir-cli. The options both programs take (--port, --demo,
// --folder, --sim-version, --sim-family, --help) are declared and checked here, in one place;
// each program adds its own.
class ProgramOptions {
public:
    enum class Outcome { Run, Help, UsageError };

    ProgramOptions();

    // A program's own option; an empty `valueName` makes a flag. `help` may hold several lines;
    // an empty `help` keeps the option out of the options list (a command describes it).
    void add(const QString& name, const QString& valueName, const std::string& help);

    Outcome parse(const std::vector<std::string>& arguments);
    // Why the parse failed, as one line.
    const std::string& error() const { return error_; }

    // The program folder as given (default: the current folder), made absolute.
    QString folder() const;
    // The paths of a program started as `executable` with this folder. The data that ships with
    // the program (temperature table, languages) is looked for beside the executable when the
    // folder has no copy of its own, so the program may be started from anywhere.
    ProgramPaths programPaths(const std::string& executable) const;
    // --port, or the simulator for --demo.
    std::optional<std::string> port() const;
    // The simulated controller as --sim-version and --sim-family describe it.
    void configureSimulator(sim::SimConfig& config) const;

    bool has(const QString& name) const;
    std::optional<std::string> value(const QString& name) const;
    // The words that are not options, in order.
    const std::vector<std::string>& words() const { return words_; }

    // The "options:" part of a usage text, one option a line.
    std::string optionsHelp() const;

private:
    struct Listed {
        QString name;
        QString valueName;
        std::string help;
    };

    QCommandLineParser parser_;
    std::vector<Listed> listed_;
    std::vector<std::string> words_;
    std::optional<int> simFamily_;
    std::string error_;
};

// Lines of usage text: the first column is padded to the width every program shares, the
// further lines of `help` are indented to it.
std::string usageRow(const std::string& column, const std::string& help);

}  // namespace kx
