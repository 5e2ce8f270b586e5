/*
 * Wraps QCommandLineParser for the options the programs share, and builds their usage text. The
 * constructor declares the common options. Each program adds its own through add(), which also
 * records those that have help, for optionsHelp(). parse() marks words that look like negative
 * numbers, runs the parser, and removes the mark again from the positional words; value() does the
 * same for option values. It also checks --sim-family. port(), folder(), value() and
 * configureSimulator() read the state the parser was left in by parse().
 */
#include "programs/cli_options.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>

#include "core/link/port_lister.h"
#include "sim/controller_sim.h"

namespace kx {
namespace {

// Width of the first column of every usage row; help text starts at this column.
constexpr int UsageColumn = 25;

// QCommandLineParser takes "-5" for short options, but here a word of a minus and a digit is a
// negative number (`set KEY -5`). Such words pass the parser behind a mark that comes off again.
constexpr char16_t NumberMark = u'\x1f';

// "-5" or "-0.3" gets the mark in front, so the parser sees a word rather than a short option. A
// word that already starts with the mark gets a second one, so unshield, which removes exactly
// one, gives back the original. "-x" and a lone "-" pass unchanged.
QString shield(const QString& word) {
    const bool negative = word.size() > 1 && word[0] == u'-' && word[1].isDigit();
    return negative || word.startsWith(NumberMark) ? NumberMark + word : word;
}

// Removes at most one mark, so shield followed by unshield returns any word as it was.
std::string unshield(const QString& word) {
    return (word.startsWith(NumberMark) ? word.mid(1) : word).toStdString();
}

}  // namespace

// "  --port NAME" is 13 characters and is padded to 25. A column of 25 or more characters gets one
// blank added, so the help never touches it. Each '\n' in help starts a new row indented by
// UsageColumn blanks.
std::string usageRow(const std::string& column, const std::string& help) {
    std::string out;
    std::string first = "  " + column;
    first.resize(std::max<std::size_t>(first.size() + 1, UsageColumn), ' ');
    std::size_t from = 0;
    bool firstLine = true;
    // Runs while from <= size, so an empty help still gives one row holding the column. A help
    // that ends in '\n' gives a last, blank indented row.
    while (from <= help.size()) {
        const auto end = std::min(help.find('\n', from), help.size());
        out += (firstLine ? first : std::string(UsageColumn, ' ')) + help.substr(from, end - from) +
               "\n";
        firstLine = false;
        from = end + 1;
    }
    return out;
}

ProgramOptions::ProgramOptions() {
    // Options may follow the words (`watch --seconds 2`), as they always could.
    parser_.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Declared directly rather than through add(), so it stays out of listed_; optionsHelp()
    // appends its own row for it.
    parser_.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    add(QStringLiteral("port"), QStringLiteral("NAME"),
        "serial device, or SIMULATOR for the built-in controller\n"
        "(default: the port of the settings)");
    add(QStringLiteral("demo"), {}, "the same as --port SIMULATOR");
    add(QStringLiteral("folder"), QStringLiteral("DIR"),
        "the program folder (default: the current folder)");
    add(QStringLiteral("sim-version"), QStringLiteral("TEXT"),
        "firmware version of the simulated controller (e.g. 4.49)");
    add(QStringLiteral("sim-family"), QStringLiteral("23|26"),
        "family of the simulated controller");
    add(QStringLiteral("sim-name"), QStringLiteral("TEXT"),
        "model name of the simulated controller (e.g. Duvel4OBD, with an OBD scanner)");
}

void ProgramOptions::add(const QString& name, const QString& valueName, const std::string& help) {
    parser_.addOption(QCommandLineOption(name, QString(), valueName));
    if (!help.empty()) {
        listed_.push_back({name, valueName, help});
    }
}

ProgramOptions::Outcome ProgramOptions::parse(const std::vector<std::string>& arguments) {
    // The parser skips the first word, the program's name.
    QStringList shielded{QString()};
    for (const auto& a : arguments) {
        shielded << shield(QString::fromStdString(a));
    }
    // On failure the parser's own message is kept for error(); words_ and simFamily_ keep whatever
    // they held before.
    if (!parser_.parse(shielded)) {
        error_ = parser_.errorText().toStdString();
        return Outcome::UsageError;
    }
    // Checked before the words and --sim-family, so --help with a bad family still gives Help.
    if (parser_.isSet(QStringLiteral("help"))) {
        return Outcome::Help;
    }
    // Cleared so a second parse does not add to the words of the first.
    words_.clear();
    for (const QString& word : parser_.positionalArguments()) {
        words_.push_back(unshield(word));
    }
    if (const auto family = value(QStringLiteral("sim-family"))) {
        if (*family != "23" && *family != "26") {
            error_ = "--sim-family must be 23 or 26";
            return Outcome::UsageError;
        }
        // Only "23" or "26" get here, so stoi cannot throw.
        simFamily_ = std::stoi(*family);
    }
    return Outcome::Run;
}

QString ProgramOptions::folder() const {
    const auto given = value(QStringLiteral("folder"));
    // A relative or missing --folder is resolved against the current directory; "." becomes that
    // directory itself.
    return QDir(QString::fromStdString(given.value_or("."))).absolutePath();
}

ProgramPaths ProgramOptions::programPaths(const std::string& executable) const {
    ProgramPaths paths = ProgramPaths::fromStart(folder().toStdString(), executable);
    // Replaces the folder fromStart chose with the directory of the running executable.
    paths.ShippedDataFolder = QCoreApplication::applicationDirPath().toStdString();
    return paths;
}

std::optional<std::string> ProgramOptions::port() const {
    // --port wins over --demo when both are given.
    if (auto named = value(QStringLiteral("port"))) {
        return named;
    }
    if (has(QStringLiteral("demo"))) {
        return std::string(SimulatorPortName);
    }
    return std::nullopt;
}

void ProgramOptions::configureSimulator(sim::SimConfig& config) const {
    if (auto version = value(QStringLiteral("sim-version"))) {
        config.versionText = *version;
    }
    if (simFamily_) {
        config.family = *simFamily_;
    }
    if (auto name = value(QStringLiteral("sim-name"))) {
        config.name = *name;
    }
}

bool ProgramOptions::has(const QString& name) const { return parser_.isSet(name); }

// Option values are unshielded too: "--seconds -5" reaches the parser as the marked "-5" and comes
// back as "-5".
std::optional<std::string> ProgramOptions::value(const QString& name) const {
    if (!parser_.isSet(name)) {
        return std::nullopt;
    }
    return unshield(parser_.value(name));
}

// Only options added with help appear, in the order they were added; the help row is always last.
std::string ProgramOptions::optionsHelp() const {
    std::string out = "options:\n";
    for (const Listed& option : listed_) {
        std::string column = "--" + option.name.toStdString();
        if (!option.valueName.isEmpty()) {
            column += " " + option.valueName.toStdString();
        }
        out += usageRow(column, option.help);
    }
    return out + usageRow("-h, --help", "print this text and end");
}

}  // namespace kx
