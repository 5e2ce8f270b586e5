// kalmir-cli: the tool without a window.

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "core/config/conversions.h"
#include "core/config/parameter_edit.h"
#include "core/firmware/firmware_offer.h"
#include "core/recording/osc_csv.h"
#include "core/shell/file_replace.h"
#include "core/shell/settings_io.h"
#include "core/tool/tool.h"
#include "platform/program_ports.h"
#include "platform/qt_launcher.h"
#include "platform/qt_timer_host.h"
#include "platform/sodium_password_hasher.h"
#include "programs/cli_options.h"
#include "programs/cli_session.h"
#include "programs/whole_number.h"

namespace {

using kx::parseInt;

// A prompt of the runs on one line of progress: its line breaks become blanks.
std::string oneLine(const std::string& text) {
    // "\n\r" becomes one blank and skips both characters: "Wait\n\rthen" gives "Wait then". A lone
    // '\n' or "\r\n" stays in the text.
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\n\r") == 0) {
            line += ' ';
            ++i;
        } else {
            line += text[i];
        }
    }
    return line;
}

// Compact form keeps each object on one line, so the output can be read as one JSON object per
// line.
std::string jsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Each value becomes a qint64, so arrays of unsigned or narrow integers turn into plain JSON
// numbers.
template <typename Values>
QJsonArray jsonNumbers(const Values& values) {
    QJsonArray array;
    for (const auto v : values) {
        array.append(static_cast<qint64>(v));
    }
    return array;
}

// time_ms is relative to the run's start time, which the caller passes in.
std::string liveJson(const kx::LiveData& d, std::int64_t timeMs) {
    return jsonLine({
        {"time_ms", static_cast<qint64>(timeMs)},
        {"Rpm", d.Rpm},
        {"TempVaporizer", d.TempVaporizer},
        {"TempGas", d.TempGas},
        {"TempInside", d.TempInside},
        {"PressVaporizer", d.PressVaporizer},
        {"PressManifold", d.PressManifold},
        {"PressDiff", d.PressDiff},
        {"Lambda", d.Lambda},
        {"Lambda2", d.Lambda2},
        {"Supply", d.Supply},
        {"LevelRaw", static_cast<qint64>(d.LevelRaw)},
        {"PetrolTime", jsonNumbers(d.PetrolTime)},
        {"GasTime", jsonNumbers(d.GasTime)},
        {"PetrolMean", d.PetrolMean},
        {"GasMean", d.GasMean},
        {"PetrolMeanAvg", d.PetrolMeanAvg},
        {"GasMeanAvg", d.GasMeanAvg},
        {"InjectorOnGas", jsonNumbers(d.InjectorOnGas)},
        {"ControllerState", d.ControllerState},
    });
}

// Speeds in rpm, times in ms with one decimal, factors with two, as the page shows them; one
// array of factors per column.
std::string rpmTableJson(const kx::RpmTableModel& t) {
    // Appended piece by piece: numbers keep the decimals the table shows.
    auto list = [](const std::vector<int>& values, int decimals) {
        // Built as text with rpmValueText rather than QJsonArray, so a value keeps the decimals
        // asked for: 0 for columns, 1 for rows and 2 for cells.
        std::string out = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0) {
                out += ',';
            }
            out += kx::rpmValueText(values[i], decimals);
        }
        out += ']';
        return out;
    };
    std::string cells = "[";
    // cells is an array of columns, each of them an array of that column's factors.
    for (std::size_t c = 0; c < t.cells.size(); ++c) {
        if (c != 0) {
            cells += ',';
        }
        cells += list(t.cells[c], 2);
    }
    cells += ']';
    return "{\"columns\":" + list(t.columns, 0) + ",\"rows\":" + list(t.rows, 1) +
           ",\"cells\":" + cells + "}";
}

// A Text field is read through its string member pointer; a null pointer gives an empty string.
// Every other kind goes through numberOf and prints as an integer.
std::string fieldText(const kx::Configuration_Class& c, const kx::FieldDef& f) {
    if (f.kind == kx::FieldKind::Text) {
        return std::get<std::string kx::Configuration_Class::*>(f.member) != nullptr
                   ? c.*std::get<std::string kx::Configuration_Class::*>(f.member)
                   : std::string();
    }
    return std::to_string(kx::numberOf(c, f));
}

// What a command that talks to the controller works with. Its handler only arms the session's
// stages; they run later on the event loop, so this lives until the loop has ended.
struct CommandRun {
    // References to objects that main keeps on its stack until the loop has ended, so handlers
    // armed now may use them later.
    QCoreApplication& app;
    kx::QtTimerHost& timers;
    kx::Tool& tool;
    kx::CliSession& session;
    const std::vector<std::string>& operands;
    // Set by main for get and set only; main has already checked that it names a field.
    const kx::FieldDef* field = nullptr;
    std::filesystem::path configFile;
    // -1 means no limit; every check is count > 0.
    long long count = -1;
    long long seconds = 5;
    bool clear = false;
    // Milliseconds at which the run began. record resets it when recording starts, and obd resets
    // it at the first block without values.
    std::int64_t start = 0;
    // Counted by watch to tell a silent line from one with a controller on it.
    int goodReplies = 0;
    // Lines or blocks printed by monitor and obd, compared with count.
    long long printed = 0;
    // What the controller held before a write, and what the write sent.
    kx::Configuration_Class heldConfiguration;
    kx::Configuration_Class sentConfiguration;
    kx::CalibrationMap sentMap;
    kx::RpmTableModel sentTable;
    // Why the file's RPM table was not sent; empty when it was (or the file has none).
    std::string tableRefused;
    // What the command listens to; ends before the tool does.
    kx::Connections links;

    void watch();
    void identify();
    void monitor();
    void get();
    void set();
    void errors();
    void map();
    void rpmTable();
    void readConfig();
    void writeConfig();
    void printErrors();
    void record();
    // The end of a recording, by its time or by an interrupt: the samples held go to the file
    // and the summary is printed (once).
    void endRecording();
    // endRecording may be called from several places; these two flags make it act once, and only
    // after recording has begun.
    bool recordingStarted = false;
    bool recordingEnded = false;
    // The last step of write-config: the RPM table read back, then the end with every value
    // not taken counted.
    void readBackTable(std::size_t untaken);

    // Firmware: the file checked against the controller, Temp.cfg, the load, the new version.
    void flash();
    // The loader's reason for refusing the load; once set, the run ends with 4 when the connection
    // returns.
    std::string flashRefused;
    // Keeps loadFile to one call even though viewChanged fires many times.
    bool flashLoaded = false;
    // configurationRead fires before the load too; it only ends the run once the loader has
    // closed.
    bool loaderClosed = false;
    int flashTarget = 0;
    // Starts at -1, but -1 / 10 is 0 in C++, so the first progress line appears at 10 %.
    int flashPercent = -1;
    // RPM signal set-up and injection-type detection.
    void rpmSetup();
    void detectInjection();
    // rpm-setup: write the proposed threshold; the time per step in ms.
    bool apply = false;
    long long stepMs = 1000;
    // The progress line last printed: step and phase.
    int shownStep = 0;
    int shownPhase = 0;
    // detect-injection: --seconds was given.
    bool secondsGiven = false;
    // Autocalibration: the script named by --script (empty: the settings' script), the progress
    // line last printed, and whether the run ends because of an interrupt.
    void autocal();
    std::string scriptName;
    std::string shownProgress;
    bool autocalInterrupted = false;
    // Adjustment test: progress and interruption as for the autocalibration.
    void adjust();
    // The Innovational run: progress on standard error (one line per step of the search), then
    // the map; `innovationalInterrupted` when Ctrl-C ended it.
    void innovational();
    bool innovationalInterrupted = false;
    // Reads the map back and prints it as `map` does; `then` ends the run (by default with the
    // status of the read).
    void printMap(std::function<void(bool complete)> then = nullptr);

    // OBD through the controller: the rows of each status block, the trouble codes.
    void obd();
    // The column's gas buttons: the injectors asked for on gas, then the controller's report.
    void gas();
    void printGas();
    void dtc();
    // Whether the controller's module can serve the command; refuses the run when not.
    bool obdUsable(bool codes);
    void readCodes(std::function<void()> done);
    void printCodes(bool afterClear);
    // Set once the wait for the first values began (at `start`).
    int obdBlocks = 0;
};

// --- OBD -----------------------------------------------------------------------------------

// How long the module is waited for before the run gives up.
constexpr std::int64_t ObdPatienceMs = 60000;

// Checks in order: no module at all, then (only when codes are wanted) a module that is not a
// scanner, then OBD_ON switched off. The first failure ends the run with 4 and returns false.
bool CommandRun::obdUsable(bool codes) {
    const kx::ObdMode mode = tool.obd.scanner.mode();
    if (mode == kx::ObdMode::Unavailable) {
        session.finish(kx::ExitRefused, "firmware " + std::to_string(tool.connection.FirmwareVersion) +
                                            " has no OBD module");
        return false;
    }
    if (codes && mode != kx::ObdMode::Scanner) {
        session.finish(kx::ExitRefused,
                       "this controller's OBD module only corrects the fuel trims; it reads no "
                       "trouble codes");
        return false;
    }
    if (!tool.configuration.OBD_ON) {
        session.finish(kx::ExitRefused,
                       "the OBD module is switched off (OBD_ON); kalmir-cli set OBD_ON 1 "
                       "switches it on");
        return false;
    }
    return true;
}

void CommandRun::obd() {
    session.whenConnected([&] {
        if (!obdUsable(false)) {
            return;
        }
        // Every decoded block runs this. Once count is reached the run ends on a later turn, and
        // blocks that arrive before that are ignored.
        links += tool.obd.scanner.blockDecoded.connect([&] {
            if (count > 0 && printed >= count) {
                return;  // the run is ending
            }
            const kx::ObdScanner& s = tool.obd.scanner;
            // In any mode other than Scanner only row 1 is looked at.
            const int rows = s.mode() == kx::ObdMode::Scanner ? s.rowCount() : 1;
            bool any = false;
            for (int k = 1; k <= rows; ++k) {
                const kx::ObdValueRow& row = s.row(k);
                // Only rows that are valid in the last block and coloured Lime are printed.
                if (!s.lastBlock().rowValid(k) || row.colour != kx::ObdRowColour::Lime) {
                    continue;
                }
                const std::string unitKey = kx::obdUnitKey(row.pid);
                // A key starting with "Dim_" is translated through the tool's texts; any other key
                // is printed as the unit itself.
                const std::string unit =
                    unitKey.rfind("Dim_", 0) == 0 ? tool.text(unitKey) : unitKey;
                std::cout << jsonLine({{"row", k},
                                       {"pid", QString::fromStdString(kx::hex2(static_cast<unsigned>(row.pid)))},
                                       {"name", QString::fromStdString(tool.text(kx::obdCommandKey(row.pid)))},
                                       {"value", QString::fromStdString(row.valueText)},
                                       {"unit", QString::fromStdString(unit)},
                                       {"raw", static_cast<qint64>(kx::obdRawValue(row.pid, row.bytes))}})
                          << "\n";
                any = true;
            }
            std::cout.flush();
            if (!any) {
                // obdBlocks marks that the clock has started, at the first block without values. A
                // block without values 60 s or more after that ends the run with 4.
                if (obdBlocks == 0) {
                    obdBlocks = 1;
                    start = timers.nowMs();
                }
                if (timers.nowMs() - start >= ObdPatienceMs) {
                    session.finish(kx::ExitRefused, "the OBD module reports no values (no car on "
                                                    "its diagnostic bus?)");
                }
                return;
            }
            // Only blocks that printed at least one row count towards --count.
            if (count > 0 && ++printed >= count) {
                session.finish(kx::ExitDone);
            }
        });
    });
}

void CommandRun::readCodes(std::function<void()> done) {
    // The number of readings before the request, so only the reading this request causes (before +
    // 1) completes it.
    const int before = tool.obd.scanner.codeReadings();
    const std::int64_t asked = timers.nowMs();
    // Each decoded block serves as a clock tick: a block arriving 60 s or more after the request
    // ends the run. These handlers stay connected until the caller clears links.
    links += tool.obd.scanner.blockDecoded.connect([this, asked] {
        if (timers.nowMs() - asked >= ObdPatienceMs) {
            session.finish(kx::ExitRefused, "the OBD module did not answer the request for the "
                                            "trouble codes");
        }
    });
    links += tool.obd.scanner.codesRead.connect([this, before, done] {
        if (tool.obd.scanner.codeReadings() == before + 1) {
            done();
        }
    });
    // Queued only after both handlers are connected, so an answer cannot come before they listen.
    tool.obd.scanner.queue(kx::ObdReadCodesRow);
}

void CommandRun::printCodes(bool afterClear) {
    const kx::DtcCatalogue& descriptions = tool.obd.descriptions();
    const auto text = [this](const std::string& key) { return tool.text(key); };
    QJsonArray codes;
    for (const kx::TroubleCode& c : tool.obd.scanner.troubleCodes()) {
        const kx::TroubleCodeTexts t = kx::troubleCodeTexts(c, text);
        codes.append(QJsonObject{{"code", QString::fromStdString(c.text())},
                                 {"description", QString::fromStdString(descriptions.describe(c))},
                                 {"block", QString::fromStdString(t.block)},
                                 {"type", QString::fromStdString(t.type)},
                                 {"system", QString::fromStdString(t.system)}});
    }
    QJsonObject out{{"codes", codes}};
    if (afterClear) {
        // after_clear is present only on the list read after a clearing.
        out.insert("after_clear", true);
    }
    std::cout << jsonLine(out) << "\n";
    std::cout.flush();
}

void CommandRun::dtc() {
    session.whenConnected([&] {
        if (!obdUsable(true)) {
            return;
        }
        readCodes([this] {
            // Drops the patience and codesRead handlers of this reading before the next stage
            // connects its own.
            links.clear();
            printCodes(false);
            if (!clear) {
                session.finish(kx::ExitDone);
                return;
            }
            const int cleared = tool.obd.scanner.codeClearings();
            // changed fires for many reasons; only the change in which the clearings rose by
            // exactly one moves on to the second reading.
            links += tool.obd.scanner.changed.connect([this, cleared] {
                if (tool.obd.scanner.codeClearings() != cleared + 1) {
                    return;
                }
                links.clear();
                // Read again: only the car's own list tells whether they are gone.
                readCodes([this] {
                    links.clear();
                    printCodes(true);
                    const auto left = tool.obd.scanner.troubleCodes().size();
                    if (left > 0) {
                        session.finish(kx::ExitRefused, std::to_string(left) +
                                                            " trouble codes remain after clearing");
                        return;
                    }
                    session.finish(kx::ExitDone);
                });
            });
            // Queued after the handler is connected, so the clearing cannot be missed.
            tool.obd.scanner.queue(kx::ObdClearCodesRow);
        });
    });
}

// Firmware file: validity, family, device, date and version (JSON).
int firmwareInfo(const std::vector<std::string>& operands) {
    // main has checked that exactly one operand is present before calling.
    const std::filesystem::path file = operands.at(0);
    const kx::RecordScrambler scrambler;
    const kx::FirmwareFile f = kx::readFirmwareFile(file, scrambler);
    if (!f.readError.empty()) {
        std::cerr << "kalmir-cli: cannot read " << file.string() << ": " << f.readError << "\n";
        return kx::ExitFile;
    }
    const kx::FirmwareInfo& info = f.check.info;
    std::cout << jsonLine({{"file", QString::fromStdString(file.string())},
                           {"valid", f.check.valid()},
                           {"fault", kx::firmwareFaultName(f.check.fault)},
                           {"family", info.familyId == 0 ? QString()
                                                         : QString(QChar(info.familyId))},
                           {"device", QString::fromStdString(info.device)},
                           {"date", QString::fromStdString(info.date)},
                           {"version_text", QString::fromStdString(info.versionText)},
                           {"version", info.version},
                           {"records", static_cast<qint64>(f.check.records.size())}})
              << "\n";
    // The line is printed either way; only a file that validates ends with 0.
    return f.check.valid() ? kx::ExitDone : kx::ExitFile;
}

// --- dashboard designs ---------------------------------------------------------------------

// `design FILE` reads a dashboard design file and prints what it holds and every fault found
// (JSON); `design FILE default` writes the built-in design there first. Exit 3 when the file
// cannot be read or has faults.
int designCommand(const std::vector<std::string>& operands) {
    // design is Unchecked in the command table, so it counts its operands here: one or two.
    if (operands.empty() || operands.size() > 2) {
        std::cerr << "kalmir-cli: design wants FILE [default]\n";
        return kx::ExitUsage;
    }
    const std::filesystem::path file = operands[0];
    if (operands.size() > 1) {
        if (operands[1] != "default") {
            std::cerr << "kalmir-cli: design wants FILE [default]\n";
            return kx::ExitUsage;
        }
        // The built-in design is written first, so the read that follows reports on the file just
        // written.
        if (!kx::designTable(kx::defaultDesign()).SaveTable(file)) {
            std::cerr << "kalmir-cli: cannot write " << file.string() << "\n";
            return kx::ExitFile;
        }
    }
    kx::KeyValueTable table;
    if (!table.LoadTable(file)) {
        std::cerr << "kalmir-cli: cannot read " << file.string() << "\n";
        return kx::ExitFile;
    }
    kx::DesignReadReport report;
    const kx::Design d = kx::readDesign(table, &report);
    QJsonArray instruments;
    // Instruments are numbered from 1 in the output; instrument i sits at index i - 1.
    for (int i = 1; i <= kx::InstrumentCount; ++i) {
        if (d.instruments[static_cast<std::size_t>(i - 1)]) {
            instruments.append(i);
        }
    }
    QJsonArray problems;
    for (const auto& p : report.problems) {
        problems.append(QString::fromStdString(p));
    }
    std::cout << jsonLine({{"file", QString::fromStdString(file.string())},
                           {"instruments", instruments},
                           {"text_boxes", static_cast<qint64>(d.list(kx::FreeKind::Text).size())},
                           {"data_boxes", static_cast<qint64>(d.list(kx::FreeKind::Data).size())},
                           {"picture_boxes", static_cast<qint64>(d.list(kx::FreeKind::Picture).size())},
                           {"draw_boxes", static_cast<qint64>(d.list(kx::FreeKind::Draw).size())},
                           {"grid", d.effectiveGrid()},
                           {"problems", problems}})
              << "\n";
    // Faults found while reading give 3 even though the summary is printed.
    return report.problems.empty() ? kx::ExitDone : kx::ExitFile;
}

// Answers from this system alone, without a controller.
int listPorts(kx::Tool& tool) {
    // Each name the tool's port list holds goes on a line of its own.
    for (const auto& name : tool.RefreshPortList()) {
        std::cout << name << "\n";
    }
    return kx::ExitDone;
}

// Exports a recording as CSV: to OUT.csv, or to standard output without it.
int exportRecording(const std::vector<std::string>& operands) {
    const std::filesystem::path recording = operands.at(0);
    // With one operand the CSV goes to standard output and is flushed before any error is reported
    // on standard error.
    if (operands.size() == 1) {
        const kx::OscCsvResult result = kx::exportOscCsv(recording, std::cout);
        std::cout.flush();
        if (!result.ok()) {
            std::cerr << "kalmir-cli: cannot export the recording " << recording.string() << ": "
                      << result.error << "\n";
            return kx::ExitFile;
        }
        return kx::ExitDone;
    }
    const std::filesystem::path csv = operands.at(1);
    // All or nothing: an earlier export of that name stays whole until the new one is in place.
    const kx::OscCsvResult result = kx::exportOscCsvFile(recording, csv);
    if (!result.ok()) {
        std::cerr << "kalmir-cli: cannot export the recording " << recording.string() << ": "
                  << result.error << "\n";
        return kx::ExitFile;
    }
    std::cout << jsonLine({{"recording", QString::fromStdString(recording.string())},
                           {"csv", QString::fromStdString(csv.string())},
                           {"samples", static_cast<qint64>(result.samples)}})
              << "\n";
    return kx::ExitDone;
}

// The colour scheme and the sound events as the settings file sets them: per entry its colour
// now and both of its colours; per event its file, its threshold as the sound window shows it,
// and the file that would play.
int appearanceCommand(kx::Tool& tool) {
    // Local commands run before tool.create(), so the settings file is loaded here.
    kx::LoadSettings(tool.settings, tool.paths, std::string());
    const kx::ColourSwitches switches = kx::colourSwitches(tool.settings);
    QJsonArray colours;
    for (int i = 0; i < kx::ColourCount; ++i) {
        const auto n = static_cast<std::size_t>(i);
        colours.append(QJsonObject{
            {"index", i},
            {"key", QString::fromUtf8(kx::colourTable()[n].key)},
            {"now", QString::fromStdString(kx::colourText(*tool.colourScheme.colourOf(i, switches)))},
            {"on", QString::fromStdString(kx::colourText(tool.colourScheme.On[n]))},
            {"off", QString::fromStdString(kx::colourText(tool.colourScheme.Off[n]))}});
    }
    QJsonArray sounds;
    for (int e = 0; e < kx::SoundEventCount; ++e) {
        const std::string& file = tool.sounds.file(e);
        QJsonObject event{
            {"event", e},
            {"name", QString::fromStdString(tool.text(kx::soundEventTable()[static_cast<std::size_t>(e)].textKey))},
            {"file", QString::fromStdString(file)},
            {"plays", file.empty() ? QString() : QString::fromStdString(tool.sounds.playablePath(file).string())}};
        // A threshold is printed only for events that have a parameter range.
        if (kx::soundParamRange(e, {})) {
            event.insert("threshold", QString::fromStdString(kx::soundParamText(e, tool.sounds.param(e))));
        }
        sounds.append(event);
    }
    std::cout << jsonLine({{"colours_on", tool.settings.Colors_ON},
                           {"text_colour_is_font_colour", tool.settings.Colors_OFF},
                           {"colours", colours},
                           {"sounds_on", tool.sounds.on()},
                           {"sounds", sounds}})
              << "\n";
    return kx::ExitDone;
}

// What follows the command's name.
enum class Operands {
    // main does not check the operand count; the command checks it itself, as gas and design do.
    Unchecked,
    Key,
    KeyValue,
    FileToWrite,
    FileToRead,
    Recording,
    RecordingAndCsv,
    FirmwareFile,
};

// An entry of the command table. Each command runs by exactly one of local, linked or offline.
struct Command {
    const char* name;
    Operands operands;
    // The command's own options, as the usage shows them.
    const char* options;
    const char* help;
    // Exactly one of the two: a command answered here, or one carried out with the controller.
    int (*local)(kx::Tool&);
    void (CommandRun::*linked)();
    // Give up when no controller is identified within --timeout; watch prints the wire as it is.
    bool needsController = true;
    // A command on the operands alone: no tool, no controller.
    int (*offline)(const std::vector<std::string>& operands) = nullptr;
};

// Positional aggregate initialisation: an entry that gives only local and linked keeps
// needsController true and offline null. Only watch sets needsController false among the linked
// commands, which gives it the long session timeout.
const Command Commands[] = {
    {"ports", Operands::Unchecked, "", "the serial ports the system lists, then SIMULATOR",
     &listPorts, nullptr},
    {"appearance", Operands::Unchecked, "",
     "print the colour scheme and the sound events of the settings file (JSON)",
     &appearanceCommand, nullptr, false},
    {"identify", Operands::Unchecked, "", "connect and print the controller's identity (JSON)",
     nullptr, &CommandRun::identify},
    {"monitor", Operands::Unchecked, "[--count N]",
     "print one JSON object per live-data reply, N of them\n(default: until interrupted)",
     nullptr, &CommandRun::monitor},
    {"get", Operands::Key, "", "print one configuration field (stored unit)", nullptr,
     &CommandRun::get},
    {"set", Operands::KeyValue, "", "change one field, send it with its companions, read it back",
     nullptr, &CommandRun::set},
    {"errors", Operands::Unchecked, "[--clear]",
     "print the controller's errors; --clear clears them first", nullptr, &CommandRun::errors},
    {"map", Operands::Unchecked, "",
     "read the calibration map and print it with the map points (JSON, µs; map points in\n"
     "10 µs units as in the configuration file)",
     nullptr, &CommandRun::map},
    {"rpm-table", Operands::Unchecked, "",
     "read the RPM map table and print it (JSON: columns in rpm, rows in ms,\n"
     "cells one array of factors per column)",
     nullptr, &CommandRun::rpmTable},
    {"read-config", Operands::FileToWrite, "",
     "read everything from the controller and save it as FILE", nullptr,
     &CommandRun::readConfig},
    {"write-config", Operands::FileToRead, "",
     "load FILE, bring values outside their limits within them (each named,\n"
     "as are skipped lines), send everything, read back and name every value\n"
     "the controller did not take",
     nullptr, &CommandRun::writeConfig},
    {"watch", Operands::Unchecked, "[--seconds N]",
     "print every frame on the wire for N seconds (default 5)", nullptr, &CommandRun::watch,
     false},
    {"record", Operands::Recording, "--seconds N",
     "record the live data for N seconds into FILE.osc (appended to an existing\n"
     "recording); progress on standard error, a summary (JSON) at the end",
     nullptr, &CommandRun::record},
    {"firmware-info", Operands::FirmwareFile, "",
     "check a firmware file and print its validity, family, device, date and\n"
     "version (JSON); exit 3 when it does not validate",
     nullptr, nullptr, false, &firmwareInfo},
    {"flash", Operands::FileToRead, "",
     "write a firmware file into the controller: refused (4, nothing of it sent)\n"
     "unless it validates and fits the controller and its loader; saves the\n"
     "configuration to Temp.cfg first; progress on standard error; done when\n"
     "every record was taken and the controller answers with the new version",
     nullptr, &CommandRun::flash},
    {"rpm-setup", Operands::Unchecked, "[--apply] [--step-ms N]",
     "with the engine idling, sweep the RPM threshold over its 73 steps (N ms each,\n"
     "default 1000) and print the engine speed per step and the proposed threshold\n"
     "(JSON, thresholds in 0.01 V); --apply writes the proposal; progress on standard\n"
     "error",
     nullptr, &CommandRun::rpmSetup},
    {"detect-injection", Operands::Unchecked, "[--seconds N]",
     "let the controller detect the petrol injection at idle and print the type\n"
     "(JSON: sequential, non-sequential or mono); gives up after N seconds\n"
     "(default 60)",
     nullptr, &CommandRun::detectInjection},
    {"autocal", Operands::Unchecked, "[--script NAME]",
     "with the engine idling, fit the calibration map: the settings' script or the\n"
     "built-in one named (\"Progressive\", \"Only OFFSET calibration\", \"Fast\n"
     "calibration\", \"High R.P.M. calibration\"; \"Innovational\" runs as\n"
     "`innovational`); progress on standard error, then the map as `map` prints it;\n"
     "exit 4 when the run stopped or failed (a stopped run leaves the map and\n"
     "corrections it started from)",
     nullptr, &CommandRun::autocal},
    {"adjust", Operands::Unchecked, "",
     "with the engine idling, measure each gas injector against the others (each\n"
     "cylinder alone on gas) and write the factors; progress on standard error, then\n"
     "the factors as JSON (factors: one per cylinder, 128 = 1.00); exit 4 when the\n"
     "run stopped or failed (the controller is left on petrol, the factors measured\n"
     "are not written)",
     nullptr, &CommandRun::adjust},
    {"innovational", Operands::Unchecked, "",
     "with the engine idling on a controller with Innovational firmware, search the\n"
     "gas offset level by level under direct control, then build and write the map;\n"
     "progress on standard error, then the map as `map` prints it; exit 4 when the\n"
     "run stopped or failed (no map is written then)",
     nullptr, &CommandRun::innovational},
    {"gas", Operands::Unchecked, "[N ...|all|off]",
     "press the gas buttons of injectors N (1-based; \"all\": every one; \"off\": none,\n"
     "back to petrol), wait until the controller reports them and print the buttons\n"
     "and the injectors on gas (JSON); without operands only print them; exit 4 when\n"
     "the buttons are disabled (engine stopped, low pressure, single-point injection)\n"
     "or the controller does not follow within 5 s",
     nullptr, &CommandRun::gas},
    {"obd", Operands::Unchecked, "[--count N]",
     "print the OBD rows of each status block as JSON lines (row, pid, name, value,\n"
     "unit, raw), N blocks of them (default: until interrupted)",
     nullptr, &CommandRun::obd},
    {"dtc", Operands::Unchecked, "[--clear]",
     "read the car's stored trouble codes and print them with their descriptions\n"
     "(JSON); --clear then clears them and reads again (exit 4 when some remain)",
     nullptr, &CommandRun::dtc},
    {"design", Operands::Unchecked, "FILE [default]",
     "check a dashboard design file and print what it holds and its faults\n"
     "(JSON; exit 3 with faults); \"default\" first writes the built-in design to FILE",
     nullptr, nullptr, false, &designCommand},
    {"osc-export", Operands::RecordingAndCsv, "",
     "export a recording as CSV: time in ms and the eight signals in the\n"
     "oscilloscope's units, to OUT.csv or standard output",
     nullptr, nullptr, false, &exportRecording},
};

// Exact, case-sensitive match on the name; the first entry that matches wins.
const Command* findCommand(const std::string& name) {
    const auto it = std::find_if(std::begin(Commands), std::end(Commands),
                                 [&](const Command& c) { return name == c.name; });
    return it == std::end(Commands) ? nullptr : &*it;
}

// The operand part of a usage row; Unchecked gives nothing, and those commands name their operands
// in their options text instead.
const char* operandsText(Operands o) {
    switch (o) {
        case Operands::Unchecked:
            return "";
        case Operands::Key:
            return "KEY";
        case Operands::KeyValue:
            return "KEY VALUE";
        case Operands::FileToWrite:
        case Operands::FileToRead:
            return "FILE";
        case Operands::Recording:
            return "FILE.osc";
        case Operands::RecordingAndCsv:
            return "FILE.osc [OUT.csv]";
        case Operands::FirmwareFile:
            return "FILE";
    }
    return "";
}

// The fewest operands a command takes: 2 for KeyValue and 1 for the file and key kinds. Unchecked
// gives 0, but operandsFit never asks for it.
std::size_t operandCount(Operands o) {
    return o == Operands::KeyValue ? 2 : o == Operands::Unchecked ? 0 : 1;
}

// The most operands a command takes.
std::size_t operandLimit(Operands o) {
    // RecordingAndCsv takes one or two operands; every other kind takes exactly its minimum.
    return o == Operands::RecordingAndCsv ? 2 : operandCount(o);
}

// Each command's column joins its name, operand text and options with single blanks and skips
// empty parts: "record FILE.osc --seconds N".
std::string usage(const kx::ProgramOptions& options) {
    std::string text =
        "usage: kalmir-cli [options] COMMAND [ARGS]\n"
        "commands:\n";
    for (const Command& c : Commands) {
        std::string column = c.name;
        for (const char* part : {operandsText(c.operands), c.options}) {
            if (*part != '\0') {
                column = column + " " + part;
            }
        }
        text += kx::usageRow(column, c.help);
    }
    return text + options.optionsHelp() +
           "exit status: 0 done\n"
           "             1 usage error, or a value that set refuses\n"
           "             2 no controller, or the link was lost\n"
           "             3 file error: missing, unreadable, or no configuration in it;\n"
           "               nothing is sent\n"
           "             4 the controller did not take the data: it holds another value,\n"
           "               or a value of the file was not sent (a parameter its firmware\n"
           "               lacks, the service interval, an RPM table it could not hold);\n"
           "               each one is named; rpm-table: the controller has no RPM table\n"
           "             130 interrupted\n";
}

// watch does not wait for the connection: it prints from the first frame and ends after --seconds,
// with 2 when no good reply came at all.
void CommandRun::watch() {
    links += tool.exchange.frameSent.connect([&](const std::vector<std::uint8_t>& frame) {
        const std::string list = kx::frameByteList(frame.data(), frame.size());
        // %6lld right-aligns the milliseconds since the run's start; the first character of the
        // byte list is skipped, as in the trace.
        std::printf("%6lld TX %s\n", static_cast<long long>(timers.nowMs() - start),
                    list.empty() ? "" : list.c_str() + 1);
        std::fflush(stdout);
    });
    links += tool.exchange.replyRead.connect([&](const std::vector<std::uint8_t>& reply,
                                                 kx::ReplyVerdict v) {
        goodReplies += v == kx::ReplyVerdict::Good ? 1 : 0;
        const std::string list = kx::frameByteList(reply.data(), reply.size());
        std::printf("%6lld RX %s%s\n", static_cast<long long>(timers.nowMs() - start),
                    list.empty() ? "" : list.c_str() + 1,
                    v == kx::ReplyVerdict::Good ? "" : "  (bad)");
        std::fflush(stdout);
    });
    // Armed when watch() runs, before main opens the port, so the time counts from before the port
    // opens.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] {
        if (goodReplies == 0) {
            session.finish(kx::ExitNoController,
                           "no controller answered on " + tool.settings.Port_Name);
        } else {
            session.finish(kx::ExitDone);
        }
    });
}

// Printed once the controller's data has been read; family is 26 when OwnFamily is set and 23
// otherwise.
void CommandRun::identify() {
    session.whenConnected([&] {
        const auto& id = tool.identity;
        const auto& l = id.lengths;
        const QJsonObject identity{
            {"family", tool.connection.OwnFamily ? 26 : 23},
            {"name", QString::fromStdString(id.name)},
            {"version_text", QString::fromStdString(id.versionText)},
            {"firmware_version", tool.connection.FirmwareVersion},
            {"model", QString::fromStdString(tool.connection.ModelDisplayName)},
            {"work_gas", static_cast<qint64>(id.Work_Gas)},
            {"work_petrol", static_cast<qint64>(id.Work_Petrol)},
            {"live", l.LiveDataLength},
            {"config", l.ConfigBlockLength},
            {"calibration", l.CalibrationBlockLength},
            {"adjust", l.AdjustBlockLength},
            {"map", l.MapBlockLength},
            {"obd_data", l.ObdDataLength},
            {"obd_status", l.ObdStatusLength},
        };
        std::cout << jsonLine(identity) << "\n";
        session.finish(kx::ExitDone);
    });
}

void CommandRun::flash() {
    // Copied so the lambda holds its own path.
    const std::filesystem::path file = configFile;
    session.whenConnected([&, file] {
        // Checked before a byte of it is sent: the file itself and the controller it is for.
        kx::FirmwareLoader& loader = tool.loader;
        // The file is read and checked before the loader is opened; a read error ends with 3, a
        // file that does not validate ends with 4.
        const kx::FirmwareFile f = kx::readFirmwareFile(file, loader.scrambler());
        if (!f.readError.empty()) {
            session.finish(kx::ExitFile, "cannot read " + file.string() + ": " + f.readError);
            return;
        }
        if (!f.check.valid()) {
            session.finish(kx::ExitRefused, file.filename().string() + " does not validate (" +
                                                kx::firmwareFaultName(f.check.fault) +
                                                "): nothing was sent");
            return;
        }
        kx::OfferContext fit;
        const kx::Connection& c = tool.connection;
        fit.controller = {c.FirmwareVersion, c.OwnFamily, c.ModelDisplayName, c.ModelShortCode};
        fit.names = &tool.settings.Program_Names;
        fit.loaderFamily = f.check.info.familyId;  // the loader's own is known once it answers
        fit.window = kx::familyWindow(c.FirmwareVersion);
        // offerFile decides whether the file fits this controller; when it does not, the run ends
        // with 4 before anything is sent.
        if (!kx::offerFile(f.check, fit).offered) {
            session.finish(kx::ExitRefused,
                           file.filename().string() + " (" + f.check.info.device + " " +
                               f.check.info.versionText + ") does not fit the controller (" +
                               c.controllerName + " " +
                               kx::versionWithDecimals(c.FirmwareVersion) + "): nothing was sent");
            return;
        }
        flashTarget = f.check.info.version;
        // The reason is kept and the loader closed; the run ends with 4 once the connection is
        // back.
        links += loader.loadRefused.connect([&](const std::string& why) {
            flashRefused = why;
            loader.exit();
        });
        links += loader.viewChanged.connect([&, file] {
            const auto& v = loader.view();
            // The first view with the loader window open and connected starts the load, once,
            // unless a refusal came first.
            if (!flashLoaded && flashRefused.empty() && v.windowOpen && v.connected) {
                flashLoaded = true;
                std::cerr << "kalmir-cli: loader " << loader.LoaderVersionText << " answered\n";
                loader.loadFile(file);
                return;
            }
            if (loader.TransferRunning() && v.progressMax > 0) {
                // Computed in 64 bits so that progress times 100 cannot overflow an int.
                const int percent = static_cast<int>(100LL * v.progress / v.progressMax);
                // One line per change of the tens digit: 10, 20 and so on up to 100, with nothing
                // from 0 to 9.
                if (percent / 10 != flashPercent / 10) {
                    flashPercent = percent;
                    std::cerr << "kalmir-cli: flashing " << percent << " % (" << loader.recordsDone()
                              << "/" << loader.recordCount() << " records)\n";
                }
            }
        });
        // Closing the loader after the last record lets the tool reconnect, which reads the
        // configuration again.
        links += loader.transferCompleted.connect([&] {
            std::cerr << "kalmir-cli: every record was taken; reconnecting\n";
            loader.exit();
        });
        links += loader.closed.connect([&] { loaderClosed = true; });
        // configurationRead fires for the first connection too; only one that comes after the
        // loader has closed ends the run.
        links += tool.configurationRead.connect([&, file] {
            if (!loaderClosed) {
                return;
            }
            if (!flashRefused.empty()) {
                session.finish(kx::ExitRefused, flashRefused + ": nothing was sent");
                return;
            }
            const int now = tool.connection.FirmwareVersion;
            std::cout << jsonLine({{"file", QString::fromStdString(file.string())},
                                   {"records", static_cast<qint64>(loader.recordCount())},
                                   {"firmware_version", now}})
                      << "\n";
            // The load counts as done only when the controller answers with the version the file
            // announced.
            if (now != flashTarget) {
                session.finish(kx::ExitRefused,
                               "the controller answers with version " +
                                   kx::versionWithDecimals(now) + ", not " +
                                   kx::versionWithDecimals(flashTarget));
            } else {
                session.finish(kx::ExitDone);
            }
        });
        // Opened only after every handler is connected, so none of the loader's events are missed.
        tool.openLoader();
    });
}

void CommandRun::monitor() {
    session.whenConnected([&] {
        // With the default count of -1 this prints until the run is interrupted and ends with 130.
        session.onLiveData = [&] {
            if (count > 0 && printed >= count) {
                return;  // the run is ending
            }
            std::cout << liveJson(tool.liveData.live, timers.nowMs() - start) << "\n";
            std::cout.flush();
            if (count > 0 && ++printed >= count) {
                session.finish(kx::ExitDone);
            }
        };
    });
}

void CommandRun::get() {
    session.whenConnected([&] {
        // The value is printed in the unit it is stored in, as the configuration holds it.
        std::cout << fieldText(tool.configuration, *field) << "\n";
        session.finish(kx::ExitDone);
    });
}

void CommandRun::set() {
    session.whenConnected([&] {
        // A code of 0 means the field has no operation of its own to send it, so the run is
        // refused with 4.
        if (kx::parameterSendCode(operands[0]) == 0) {
            session.finish(kx::ExitRefused,
                           operands[0] + " is not sent to the controller on its own");
            return;
        }
        // The same road as an edit on the configuration page, with stored values.
        const kx::ParameterEdit edit = kx::applyParameterEdit(
            tool.configuration, operands[0], operands[1], tool.connection.FirmwareVersion);
        if (edit.refused) {
            // A refused edit ends with 1; its first message explains why.
            session.finish(kx::ExitUsage, edit.messages.front().text);
            return;
        }
        for (const auto& message : edit.messages) {
            std::cerr << "kalmir-cli: " << message.text << "\n";
        }
        const int code = edit.sendCode;
        const std::int32_t wanted = edit.stored;
        // Two operations in a row: send the field, then read the configuration back. The second
        // afterOperation starts inside the first one's done, which runs after the session has
        // already cleared it.
        session.afterOperation(
            [&, code] { tool.sequencer.RequestOperation(code); },
            [&, wanted] {
                session.afterOperation(
                    [&] { tool.sequencer.RequestRead(kx::Op::ReadConfiguration); },
                    [&, wanted] {
                        // The value is read back with numberOf. It is printed whatever it is, and
                        // a value that differs from the stored value of the edit ends with 4.
                        const std::int32_t now = kx::numberOf(tool.configuration, *field);
                        std::cout << now << "\n";
                        if (now != wanted) {
                            session.finish(kx::ExitRefused,
                                           "the controller kept " + std::to_string(now) +
                                               " instead of " + std::to_string(wanted));
                        } else {
                            session.finish(kx::ExitDone);
                        }
                    });
            });
    });
}

void CommandRun::record() {
    // Made absolute before connecting, so the path does not depend on what runs later.
    const std::filesystem::path file = std::filesystem::absolute(operands.at(0));
    session.whenConnected([&, file] {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            std::cerr << "kalmir-cli: " << file.string()
                      << " exists: the new samples are appended to it\n";
        }
        // Armed with the file before running is switched on.
        tool.recording.arm(file);
        tool.recording.setRunning(true);
        recordingStarted = true;
        start = timers.nowMs();
        // The recorder stopped on its own: the summary is printed and the run ends with 3.
        links += tool.recording.stopped.connect([&](kx::OscRecorder::StopReason) {
            // What went wrong has been said; what reached the file stays.
            endRecording();
            session.finish(kx::ExitFile);
        });
        // Parented to the application and never stopped; once recordingEnded is set it prints
        // nothing more.
        auto* progress = new QTimer(&app);
        progress->setInterval(1000);
        QObject::connect(progress, &QTimer::timeout, &app, [&] {
            if (recordingEnded) {
                return;
            }
            const auto& r = tool.recording;
            // Counts the samples written plus those held in memory, heldValues divided by
            // OscFieldCount.
            std::cerr << "kalmir-cli: recording " << (timers.nowMs() - start) / 1000 << "/"
                      << seconds << " s, "
                      << r.samplesWritten() + r.heldValues() / kx::OscFieldCount
                      << " samples\n";
        });
        progress->start();
        // After --seconds the recording ends; with no sample written the run ends with 3 and
        // "nothing was recorded".
        QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] {
            endRecording();
            session.finish(tool.recording.samplesWritten() > 0 ? kx::ExitDone : kx::ExitFile,
                           tool.recording.samplesWritten() > 0 ? std::string()
                                                               : "nothing was recorded");
        });
    });
}

// Called by the timer, by the stopped handler and by main after the loop, which covers an
// interrupt. Only the first call after recording began does anything: it flushes held samples
// while the recorder is still armed, releases the file, stops and prints the summary.
void CommandRun::endRecording() {
    if (!recordingStarted || recordingEnded) {
        return;
    }
    recordingEnded = true;
    kx::OscRecorder& r = tool.recording;
    if (r.armed()) {
        r.flush();
    }
    r.release();
    r.setRunning(false);
    std::cout << jsonLine({{"file", QString::fromStdString(r.file().string())},
                           {"samples", static_cast<qint64>(r.samplesWritten())},
                           {"seconds", static_cast<qint64>((timers.nowMs() - start) / 1000)}})
              << "\n";
    std::cout.flush();
}

void CommandRun::readBackTable(std::size_t untaken) {
    // n values not taken give 4 and a count; none gives 0 and no message.
    auto finish = [this](std::size_t n) {
        session.finish(n == 0 ? kx::ExitDone : kx::ExitRefused,
                       n == 0 ? std::string()
                              : "the controller did not take " + std::to_string(n) +
                                    " value(s) of the file");
    };
    // A table the file held but that was refused counts as one value not taken.
    if (!tableRefused.empty()) {
        std::cout << "RPM table: not sent, " << tableRefused << "\n";
        ++untaken;
    }
    // Without an RPM table there is nothing to read back, so the run ends with what was counted so
    // far.
    if (!tool.connection.has(kx::Feature::RpmTable)) {
        finish(untaken);
        return;
    }
    // The table is read back on its own and compared value by value, as the controller gives
    // back what was sent.
    session.afterOperation(
        [&] { tool.sequencer.RequestRead(kx::Op::ReadRpmTable); },
        [this, untaken, finish] {
            // The sent table is first passed through rpmTableRoundTrip for this firmware and then
            // compared with what was read, so only real differences count.
            const auto lines = kx::rpmTableWriteShortfalls(
                kx::rpmTableRoundTrip(sentTable, tool.connection.FirmwareVersion),
                tool.rpmTable.table);
            for (const auto& line : lines) {
                std::cout << line << "\n";
            }
            finish(untaken + lines.size());
        });
}

void CommandRun::printErrors() {
    for (const auto& line : tool.controllerStatus.memo) {
        std::cout << line << "\n";
    }
}

// Waits for a decoded live-data reply before printing, and with --clear for another after the
// clear, so the printed errors come from a reply received after that point.
void CommandRun::errors() {
    session.whenConnected([&] {
        session.afterLiveData([&] {
            if (!clear) {
                printErrors();
                session.finish(kx::ExitDone);
                return;
            }
            session.afterOperation([&] { tool.controllerStatus.clearErrors(); },
                                   [&] {
                                       session.afterLiveData([&] {
                                           printErrors();
                                           session.finish(kx::ExitDone);
                                       });
                                   });
        });
    });
}

void CommandRun::map() {
    session.whenConnected([&] { printMap(); });
}

// Reads the map, prints it, then hands on whether the read was complete. Without then, an
// incomplete read ends with 4 and the number of points taken.
void CommandRun::printMap(std::function<void(bool complete)> then) {
    session.afterOperation(
        [&] { tool.sequencer.RequestRead(kx::Op::ReadCalibration); },
        [&, then] {
            const kx::CalibrationMap& m = tool.calibration.map;
            std::vector<int> factors;
            for (int k = 0; k < kx::MapPointCount; ++k) {
                // Each of the MapPointCount factors comes from the map's record for that point; a
                // missing record gives 0.
                factors.push_back(
                    kx::calibrationRecordValue(m, kx::calibrationFactorCode(k)).value_or(0));
            }
            // An idle point of 0 or less prints as null.
            const int idle = tool.calibration.lastRead.idlePoint;
            const QJsonObject out{
                {"petrol", jsonNumbers(m.Petrol_Point)},
                {"gas", jsonNumbers(m.Gas_Point)},
                {"factor", jsonNumbers(factors)},
                {"idle_point", idle > 0 ? QJsonValue(idle) : QJsonValue()},
                {"map_points",
                 QJsonObject{{"gas", jsonNumbers(tool.calibration.mapPoints.gas)},
                             {"petrol", jsonNumbers(tool.calibration.mapPoints.petrol)}}},
            };
            std::cout << jsonLine(out) << "\n";
            const bool complete = tool.calibration.lastRead.complete();
            if (then) {
                then(complete);
                return;
            }
            if (!complete) {
                session.finish(kx::ExitRefused,
                               "the controller sent " +
                                   std::to_string(tool.calibration.lastRead.pointsTaken) +
                                   " of the map's 9 points");
                return;
            }
            session.finish(kx::ExitDone);
        });
}

void CommandRun::rpmTable() {
    session.whenConnected([&] {
        // A controller without an RPM table is refused with 4 before anything is asked of it.
        if (!tool.connection.has(kx::Feature::RpmTable)) {
            session.finish(kx::ExitRefused,
                           "firmware " + std::to_string(tool.connection.FirmwareVersion) +
                               " has no RPM table");
            return;
        }
        session.afterOperation(
            [&] { tool.sequencer.RequestRead(kx::Op::ReadRpmTable); },
            [&] {
                // A read that left the table incomplete ends with 4 and prints nothing.
                if (!tool.rpmTable.lastReadComplete()) {
                    session.finish(kx::ExitRefused, "the controller sent no usable RPM table");
                    return;
                }
                std::cout << rpmTableJson(tool.rpmTable.table) << "\n";
                session.finish(kx::ExitDone);
            });
    });
}

void CommandRun::readConfig() {
    session.whenConnected([&] {
        session.afterOperation(
            [&] { tool.sequencer.RequestRead(kx::Op::ReadEverything); },
            [&] {
                // chooseSaveFile may refuse the name; that ends with 3 before anything is written.
                if (!tool.configurationFiles.chooseSaveFile(configFile)) {
                    session.finish(kx::ExitFile, configFile.filename().string() +
                                                     " cannot be used as a configuration "
                                                     "file name");
                    return;
                }
                const kx::ConfigSaveResult saved = tool.configurationFiles.saveCurrent();
                if (!saved.ok()) {
                    session.finish(kx::ExitFile,
                                   "cannot write the configuration file " + configFile.string());
                    return;
                }
                // The path that was written is printed on success.
                std::cout << configFile.string() << "\n";
                session.finish(kx::ExitDone);
            });
    });
}

void CommandRun::writeConfig() {
    session.whenConnected([&] {
        // What the controller held before the file is loaded, so the comparison can tell a value
        // it kept from one it did not take.
        heldConfiguration = tool.configuration;
        // Says itself what it skipped, moved or refused.
        const kx::ConfigLoadResult loaded = tool.configurationFiles.load(configFile);
        if (!loaded.ok()) {
            // Only a missing file gets a message here; the load has already reported every other
            // fault itself.
            session.finish(kx::ExitFile, loaded.status == kx::ConfigFileStatus::Missing
                                             ? "cannot read the configuration file " +
                                                   configFile.string()
                                             : std::string());
            return;
        }
        // A table the file held but that was refused is remembered, and counted as not taken at
        // the end.
        if (tool.rpmTable.lastFileLoad().status == kx::RpmTableFileLoad::Refused) {
            tableRefused = tool.rpmTable.lastFileLoad().fault;
        }
        session.afterOperation(
            [&] { tool.sequencer.RequestOperation(kx::Op::TransmitEverything); },
            [&] {
                // Taken after the transmission, before the read-back replaces tool.configuration,
                // the map and the table.
                sentConfiguration = tool.configuration;
                sentMap = tool.calibration.map;
                sentTable = tool.rpmTable.table;
                session.afterOperation(
                    [&] { tool.sequencer.RequestRead(kx::Op::ReadConfiguration); },
                    [&] {
                        const int fw = tool.connection.FirmwareVersion;
                        // Compares what was held, what was sent and what came back, limited to the
                        // fields of the block; each shortfall is printed as a line.
                        const auto shortfalls = kx::configurationWriteShortfalls(
                            heldConfiguration, sentConfiguration, tool.configuration,
                            tool.transfer.fieldsOfBlock());
                        for (const auto& s : shortfalls) {
                            std::cout << kx::shortfallText(s, fw) << "\n";
                        }
                        // The map is read back on its own and compared point by point.
                        session.afterOperation(
                            [&] { tool.sequencer.RequestRead(kx::Op::ReadCalibration); },
                            [&, untaken = shortfalls.size()] {
                                const auto points = kx::calibrationWriteShortfalls(
                                    sentMap, tool.calibration.map);
                                for (const auto& line : points) {
                                    std::cout << line << "\n";
                                }
                                readBackTable(untaken + points.size());
                            });
                    });
            });
    });
}

// ---------------------------------------------------------------------------------------------
// RPM signal set-up and injection-type detection

void CommandRun::rpmSetup() {
    session.whenConnected([&] {
        const int fw = tool.connection.FirmwareVersion;
        // Without the RPM sensitivity feature the run is refused with 4 before the sweep starts.
        if (!tool.connection.has(kx::Feature::RpmSensitivity)) {
            session.finish(kx::ExitRefused,
                           "firmware " + std::to_string(fw) + " has no RPM threshold to set");
            return;
        }
        kx::RpmSweep& sweep = tool.rpmSweep;
        // The command's run stands for the open window: its steps last --step-ms.
        sweep.setWindowOpen(true);
        sweep.setChangeTime(static_cast<int>(stepMs));
        links += sweep.changed.connect([&] {
            if (!sweep.running()) {
                return;
            }
            // A step is shown only in phase 4 of a running sweep that is not stopped. Otherwise
            // step 0 stands for "preparing" (phases before 4) or "restoring".
            const int step = sweep.phase() == 4 && !sweep.stopped() ? sweep.currentStep() : 0;
            // Prints only when the step or the phase has changed, so repeated changes during one
            // step give one line.
            if (step == shownStep && sweep.phase() == shownPhase) {
                return;
            }
            shownStep = step;
            shownPhase = sweep.phase();
            std::cerr << "kalmir-cli: rpm-setup ";
            if (step > 0) {
                std::cerr << "step " << step << "/" << kx::RpmStepCount << ", threshold "
                          << kx::rpmVoltsText(tool.configuration.RPM_Sensitiv) << " V";
            } else {
                std::cerr << (sweep.phase() < 4 ? "preparing" : "restoring");
            }
            std::cerr << ", " << sweep.remainingTicks() << " passes left\n";
        });
        // Runs after this function has returned: what is local to it is taken by value.
        links += sweep.finished.connect([&, fw] {
            QJsonArray curve;
            for (int step = 1; step <= kx::RpmStepCount; ++step) {
                // One pair per step: the threshold of that step and the sweep's table entry for
                // it.
                curve.append(QJsonArray{kx::rpmStepThreshold(step),
                                        sweep.table[static_cast<std::size_t>(step - 1)]});
            }
            const std::optional<int> proposed = sweep.proposedThreshold();
            QJsonObject out{{"curve", curve},
                            {"proposed_threshold", proposed ? QJsonValue(*proposed) : QJsonValue()},
                            {"saved_threshold", sweep.savedThreshold()},
                            {"applied", false}};
            // Without a proposal the curve is still printed, and the run ends with 4.
            if (!proposed) {
                std::cout << jsonLine(out) << "\n";
                session.finish(kx::ExitRefused, "no engine speed was measured at any threshold");
                return;
            }
            // Without --apply the result is printed and nothing is written.
            if (!apply) {
                std::cout << jsonLine(out) << "\n";
                session.finish(kx::ExitDone);
                return;
            }
            // The same road as an edit of the threshold on the configuration page.
            const kx::ParameterEdit edit = kx::applyParameterEdit(
                tool.configuration, "RPM_Sensitiv", std::to_string(*proposed), fw);
            if (edit.refused) {
                std::cout << jsonLine(out) << "\n";
                session.finish(kx::ExitRefused, edit.messages.front().text);
                return;
            }
            // The controller holds the nearest threshold its code can give, not below it.
            const std::int32_t wanted =
                kx::conv::rpmSensitivityValue(kx::conv::rpmSensitivityCode(edit.stored));
            // The threshold is sent with the edit's code, the configuration is read back, and the
            // value held is compared with the expected value.
            session.afterOperation(
                [&, code = edit.sendCode] { tool.sequencer.RequestOperation(code); },
                [&, out, wanted]() mutable {
                    session.afterOperation(
                        [&] { tool.sequencer.RequestRead(kx::Op::ReadConfiguration); },
                        [&, out, wanted]() mutable {
                            const int now = tool.configuration.RPM_Sensitiv;
                            out["applied"] = now == wanted;
                            out["applied_threshold"] = now;
                            std::cout << jsonLine(out) << "\n";
                            if (now != wanted) {
                                session.finish(kx::ExitRefused,
                                               "the controller kept " + std::to_string(now) +
                                                   " instead of " + std::to_string(wanted));
                            } else {
                                session.finish(kx::ExitDone);
                            }
                        });
                });
        });
        // Started only after every handler is connected; a sweep that cannot start ends with 4.
        if (!tool.startRpmSweep()) {
            session.finish(kx::ExitRefused, "the RPM set-up could not start");
            return;
        }
        // Interrupted, the saved threshold and filter go back before the program ends.
        session.onInterrupt = [&] {
            // When abort reports nothing to put back, the run ends with 130 at once. Otherwise
            // operations 128 and then 92 are sent, each after the previous has been served, before
            // the run ends with 130.
            if (!sweep.abort()) {
                session.finish(130, "interrupted");
                return;
            }
            std::cerr << "kalmir-cli: interrupted: the threshold goes back to "
                      << kx::rpmVoltsText(tool.configuration.RPM_Sensitiv) << " V\n";
            session.afterOperation([&] { tool.sequencer.RequestOperation(128); },
                                   [&] {
                                       session.afterOperation(
                                           [&] { tool.sequencer.RequestOperation(92); },
                                           [&] { session.finish(130, "interrupted"); });
                                   });
        };
    });
}

void CommandRun::detectInjection() {
    session.whenConnected([&] {
        const int fw = tool.connection.FirmwareVersion;
        if (!tool.connection.has(kx::Feature::InjectionTypeDetection)) {
            session.finish(kx::ExitRefused, "firmware " + std::to_string(fw) +
                                                " cannot detect the injection type");
            return;
        }
        kx::InjectionDetection& detection = tool.injectionDetection;
        links += detection.detected.connect([&](kx::InjectionType type) {
            // Indexed by the type's value: 0 is sequential, 1 non-sequential, 2 mono.
            static const char* const names[] = {"sequential", "non-sequential", "mono"};
            std::cout << jsonLine({{"injection", names[static_cast<int>(type)]}}) << "\n";
            detection.close();
            session.finish(kx::ExitDone);
        });
        // An interrupted detection ends the run with 4.
        links += detection.changed.connect([&] {
            if (detection.stage() == kx::InjectionDetection::Stage::Interrupted) {
                session.finish(kx::ExitRefused, "the detection was interrupted");
            }
        });
        // Copied into the mutable lambda, which keeps its own copy from call to call, so the hint
        // prints at most once every 5 s.
        std::int64_t lastHint = -1;
        links += detection.changed.connect([&, lastHint]() mutable {
            if (detection.stage() == kx::InjectionDetection::Stage::WaitingIdle &&
                timers.nowMs() - lastHint >= 5000) {
                lastHint = timers.nowMs();
                std::cerr << "kalmir-cli: waiting for idle (600 to 950 rpm), engine at "
                          << tool.liveData.live.Rpm << " rpm\n";
            }
        });
        // 60 seconds unless --seconds was given.
        const long long limit = secondsGiven ? seconds : 60;
        // When time runs out, only a detection still waiting for idle or still detecting is closed
        // and refused; any other stage is left alone.
        QTimer::singleShot(static_cast<int>(limit * 1000), &app, [&] {
            if (detection.stage() == kx::InjectionDetection::Stage::WaitingIdle) {
                detection.close();
                session.finish(kx::ExitRefused, "the engine did not idle between 600 and 950 rpm");
            } else if (detection.stage() == kx::InjectionDetection::Stage::Detecting) {
                detection.close();
                session.finish(kx::ExitRefused, "the controller reported no result");
            }
        });
        // Opened only after the handlers are connected, so a quick result is not missed.
        detection.open(false);
    });
}

// ---------------------------------------------------------------------------------------------
// Gas buttons

void CommandRun::printGas() {
    // Lists the 1-based numbers of the first count flags that are set.
    const auto numbers = [](const std::array<bool, kx::MaxInjectors>& flags, int count) {
        QJsonArray list;
        for (int i = 0; i < count; ++i) {
            if (flags[static_cast<std::size_t>(i)]) {
                list.append(i + 1);
            }
        }
        return list;
    };
    const kx::InjectorButtons& b = tool.injectorButtons;
    std::cout << jsonLine({{"state", tool.run.ControllerState},
                           {"injectors", b.count()},
                           {"enabled", b.enabled()},
                           {"buttons", numbers(b.down(), b.count())},
                           {"all", b.allDown()},
                           {"on_gas", numbers(tool.liveData.live.InjectorOnGas, b.count())}})
              << "\n";
}

void CommandRun::gas() {
    // The injectors wanted on gas; nothing asked for without operands.
    std::optional<std::array<bool, kx::MaxInjectors>> wanted;
    bool every = false;
    for (const std::string& word : operands) {
        // Any operand creates the wish list, even "off" alone, which leaves every flag false and
        // asks for petrol. "gas 2 4" sets flags 1 and 3; "all" only sets every, which is spread
        // over the configured injectors later.
        wanted.emplace(wanted.value_or(std::array<bool, kx::MaxInjectors>{}));
        long long n = 0;
        if (word == "all") {
            every = true;
        } else if (word == "off") {
            continue;
        } else if (parseInt(word, 1, kx::MaxInjectors, n)) {
            (*wanted)[static_cast<std::size_t>(n - 1)] = true;
        } else {
            // A bad word ends the run with 1 before anything waits for the controller.
            session.finish(kx::ExitUsage, "gas wants injector numbers from 1 to " +
                                              std::to_string(kx::MaxInjectors) +
                                              ", \"all\" or \"off\", not " + word);
            return;
        }
    }
    session.whenConnected([&, wanted, every]() mutable {
        // Waits for a decoded live-data reply, so the buttons and the count come from current
        // data.
        session.afterLiveData([&, wanted, every]() mutable {
            kx::InjectorButtons& b = tool.injectorButtons;
            if (!wanted) {
                printGas();
                session.finish(kx::ExitDone);
                return;
            }
            const int count = b.count();
            // A wish for an injector beyond the configured count is refused with 4.
            for (int i = count; i < kx::MaxInjectors; ++i) {
                if ((*wanted)[static_cast<std::size_t>(i)]) {
                    session.finish(kx::ExitRefused, "injector " + std::to_string(i + 1) +
                                                        " is not configured (" +
                                                        std::to_string(count) + " injectors)");
                    return;
                }
            }
            if (every) {
                std::fill_n(wanted->begin(), count, true);
            }
            if (!b.enabled()) {
                printGas();
                session.finish(kx::ExitRefused,
                               "the gas buttons are disabled (engine stopped, low pressure or "
                               "single-point injection)");
                return;
            }
            // Only buttons whose state differs from the wish are toggled.
            for (int i = 0; i < count; ++i) {
                if (b.down()[static_cast<std::size_t>(i)] != (*wanted)[static_cast<std::size_t>(i)]) {
                    b.toggle(i);
                }
            }
            const bool none = std::none_of(wanted->begin(), wanted->end(), [](bool w) { return w; });
            if (none && !b.allDown()) {
                // Nothing was down to release: petrol is asked for all the same.
                tool.sequencer.RequestOperation(kx::Op::Petrol);
            }
            const auto target = *wanted;
            // Shared by the live-data handler and the 5 s timer, so only one of them prints and
            // finishes; it is a shared_ptr because both lambdas outlive this call.
            auto ended = std::make_shared<bool>(false);
            session.onLiveData = [this, target, none, ended] {
                const auto& onGas = tool.liveData.live.InjectorOnGas;
                const int n = tool.injectorButtons.count();
                // With nothing wanted, ControllerState 1 counts as followed. Otherwise
                // ControllerState must be 4 and the first n on-gas flags must equal the wish.
                const bool followed =
                    none ? tool.run.ControllerState == 1
                         : tool.run.ControllerState == 4 &&
                               std::equal(target.begin(), target.begin() + n, onGas.begin());
                if (followed && !*ended) {
                    *ended = true;
                    printGas();
                    session.finish(kx::ExitDone);
                }
            };
            // Five seconds without a matching reply ends the run with 4, and the buttons are
            // printed as they are.
            QTimer::singleShot(5000, &app, [this, ended] {
                if (!*ended) {
                    *ended = true;
                    printGas();
                    session.finish(kx::ExitRefused, "the controller did not switch as asked");
                }
            });
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Autocalibration

void CommandRun::autocal() {
    session.whenConnected([&] {
        kx::AutocalScript script = tool.autocalScript();
        if (!scriptName.empty()) {
            // main has already checked that the name maps to a type other than Another, so the
            // optional holds a value.
            script = kx::builtInScript(*kx::scriptTypeFromName(scriptName),
                                       tool.configuration.Inject_Num);
        }
        if (script.type == kx::AutocalScriptType::Innovational) {
            // innovational() calls whenConnected again; since the run is already connected, it
            // runs at once.
            innovational();
            return;
        }
        kx::Autocalibration& ac = tool.autocal;
        links += ac.changed.connect([&] {
            if (!ac.running()) {
                return;
            }
            const std::string prompt = oneLine(ac.prompt());
            // The support sample counts down in its prompt: one line for all of it.
            const std::string said = prompt.substr(0, prompt.rfind(" ("));
            if (said == shownProgress) {
                return;
            }
            shownProgress = said;
            std::cerr << "kalmir-cli: autocal step " << ac.stepIndex() << "/" << ac.stepCount();
            if (ac.secondsLeft() > 0) {
                std::cerr << ", " << ac.secondsLeft() << " s";
            }
            std::cerr << ": " << said << "\n";
        });
        links += ac.finished.connect([&] {
            const kx::Autocalibration::Outcome outcome = ac.outcome();
            const std::string result = ac.resultMessage();
            // The result is printed unless it matches the last progress line.
            if (result != shownProgress) {
                std::cerr << "kalmir-cli: " << result << "\n";
            }
            // The map is read back after the run. Interrupted gives 130; completed with a complete
            // map gives 0; stopped gives 4 with the result; anything else gives 4.
            printMap([&, outcome, result](bool complete) {
                if (autocalInterrupted) {
                    session.finish(130, "interrupted: the map and corrections of the start are "
                                        "back on the controller");
                } else if (outcome == kx::Autocalibration::Outcome::Completed && complete) {
                    session.finish(kx::ExitDone);
                } else if (outcome == kx::Autocalibration::Outcome::Stopped) {
                    session.finish(kx::ExitRefused, "stopped (" + result +
                                                        "): the map and corrections of the "
                                                        "start are back on the controller");
                } else {
                    session.finish(kx::ExitRefused, result);
                }
            });
        });
        if (!tool.startAutocalibration(script)) {
            session.finish(kx::ExitRefused,
                           "the autocalibration could not start (is the engine running?)");
            return;
        }
        // Interrupted, the run ends through its stop program: the map and the corrections it
        // started from go back before the program ends.
        kx::InterruptScope::setGraceSeconds(30);
        // The flag is set before stop, so the finished handler ends with 130.
        session.onInterrupt = [&] {
            autocalInterrupted = true;
            std::cerr << "kalmir-cli: interrupted: the map and corrections go back\n";
            ac.stop();
        };
    });
}

// ---------------------------------------------------------------------------------------------
// Adjustment test

void CommandRun::adjust() {
    session.whenConnected([&] {
        // The adjustment test reports through the autocalibration engine's changed and finished
        // signals; test supplies the cylinder and the factors.
        kx::Autocalibration& engine = tool.autocal;
        kx::AdjustmentTest& test = tool.adjustment;
        links += engine.changed.connect([&] {
            if (!test.running()) {
                return;
            }
            const std::string prompt = oneLine(engine.prompt());
            // The cylinder prefix is added only while a cylinder is being measured (a value above
            // 0).
            const int cylinder = test.currentCylinder();
            const std::string said =
                (cylinder > 0 ? "cylinder " + std::to_string(cylinder) + "/" +
                                    std::to_string(test.cylinders()) + ": "
                              : std::string()) +
                prompt;
            if (said == shownProgress) {
                return;
            }
            shownProgress = said;
            std::cerr << "kalmir-cli: adjust " << said;
            if (engine.secondsLeft() > 0) {
                std::cerr << " (" << engine.secondsLeft() << " s)";
            }
            std::cerr << "\n";
        });
        links += engine.finished.connect([&] {
            const kx::Autocalibration::Outcome outcome = engine.outcome();
            const std::string result = engine.resultMessage();
            if (!result.empty()) {
                std::cerr << "kalmir-cli: " << result << "\n";
            }
            QJsonArray factors;
            // The factors are printed whatever the outcome; only a completed run ends with 0.
            for (int k = 0; k < test.cylinders(); ++k) {
                factors.append(test.InjectorFactor[static_cast<std::size_t>(k)]);
            }
            std::cout << jsonLine({{"factors", factors}}) << "\n";
            std::cout.flush();
            // Uses the same interrupt flag as autocal; an interrupt ends with 130.
            if (autocalInterrupted) {
                session.finish(130, "interrupted: the controller is on petrol, the factors "
                                    "measured were not written");
            } else if (outcome == kx::Autocalibration::Outcome::Completed) {
                session.finish(kx::ExitDone);
            } else {
                session.finish(kx::ExitRefused, "the factors measured were not written (" +
                                                    result + ")");
            }
        });
        if (!tool.startAdjustment()) {
            session.finish(kx::ExitRefused,
                           "the adjustment test could not start (is the engine running?)");
            return;
        }
        // Interrupted, the run ends through its stop path: back on petrol, nothing written.
        kx::InterruptScope::setGraceSeconds(30);
        session.onInterrupt = [&] {
            autocalInterrupted = true;
            std::cerr << "kalmir-cli: interrupted: back to petrol\n";
            test.stop();
        };
    });
}


// ---------------------------------------------------------------------------------------------
// Innovational run

void CommandRun::innovational() {
    session.whenConnected([&] {
        kx::InnovationalRun& run = tool.innovational;
        links += run.changed.connect([&] {
            if (!run.running()) {
                return;
            }
            std::string said = oneLine(run.monitorMessage());
            // While a level is being searched, the level, the offset and the turns so far go in
            // front of the message.
            if (run.level() > 0) {
                said = "level " + std::to_string(run.level()) + " %, a = " +
                       std::to_string(run.offset()) + " us, " + std::to_string(run.reversals()) +
                       " of 3 turns: " + said;
            }
            if (said == shownProgress) {
                return;
            }
            shownProgress = said;
            std::cerr << "kalmir-cli: innovational " << said << "\n";
        });
        links += run.finished.connect([&] {
            const kx::InnovationalRun::Outcome outcome = run.outcome();
            const std::string result = run.resultMessage();
            std::cerr << "kalmir-cli: " << result << "\n";
            printMap([&, outcome, result](bool complete) {
                if (innovationalInterrupted) {
                    session.finish(130, "interrupted: the controller is back on petrol, no map "
                                        "was written");
                } else if (outcome == kx::InnovationalRun::Outcome::Completed && complete) {
                    session.finish(kx::ExitDone);
                } else {
                    session.finish(kx::ExitRefused, result + " (no map was written)");
                }
            });
        });
        // The built-in Innovational script, sized by the configured injector count.
        const kx::AutocalScript script =
            kx::builtInScript(kx::AutocalScriptType::Innovational, tool.configuration.Inject_Num);
        if (!tool.startAutocalibration(script)) {
            // The refusal names the missing mode when the firmware has none, and otherwise asks
            // whether the engine is running.
            session.finish(kx::ExitRefused,
                           kx::innovationalFirmware(tool.connection.FirmwareVersion)
                               ? "the Innovational run could not start (is the engine running?)"
                               : "firmware " + std::to_string(tool.connection.FirmwareVersion) +
                                     " has no Innovational mode");
            return;
        }
        // Interrupted, the run ends through its stop program: the controller goes back to petrol
        // before the program ends.
        kx::InterruptScope::setGraceSeconds(30);
        session.onInterrupt = [&] {
            innovationalInterrupted = true;
            std::cerr << "kalmir-cli: interrupted: back to petrol\n";
            run.stop();
        };
    });
}

}  // namespace

// Parses options, picks the command, and answers local and offline commands without a controller.
// For the rest it checks every option and operand, sets the tool up, arms the command's stages,
// opens the port and runs the event loop until the session ends it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kx::ProgramOptions cl;
    cl.add(QStringLiteral("timeout"), QStringLiteral("SECONDS"),
           "give up when no controller is identified by then (default 15)");
    cl.add(QStringLiteral("trace"), QStringLiteral("FILE"), "append every frame to FILE");
    // The commands' own options; the list of commands describes them.
    cl.add(QStringLiteral("count"), QStringLiteral("N"), {});
    cl.add(QStringLiteral("seconds"), QStringLiteral("N"), {});
    cl.add(QStringLiteral("clear"), {}, {});
    cl.add(QStringLiteral("apply"), {}, {});
    cl.add(QStringLiteral("step-ms"), QStringLiteral("N"), {});
    cl.add(QStringLiteral("script"), QStringLiteral("NAME"), {});
    // The program's name is left out; parse adds an empty first word of its own.
    switch (cl.parse(std::vector<std::string>(argv + 1, argv + argc))) {
        case kx::ProgramOptions::Outcome::Help:
            std::cout << usage(cl);
            return kx::ExitDone;
        case kx::ProgramOptions::Outcome::UsageError:
            std::cerr << "kalmir-cli: " << cl.error() << "\n" << usage(cl);
            return kx::ExitUsage;
        case kx::ProgramOptions::Outcome::Run:
            break;
    }
    // No command at all prints the usage and ends with 1.
    if (cl.words().empty()) {
        std::cerr << usage(cl);
        return kx::ExitUsage;
    }
    const std::string command = cl.words().front();
    const std::vector<std::string> operands(cl.words().begin() + 1, cl.words().end());
    auto usageError = [&cl](const std::string& why) {
        std::cerr << "kalmir-cli: " << why << "\n" << usage(cl);
        return kx::ExitUsage;
    };

    const QString folder = cl.folder();
    // A missing program folder ends with 3 before the tool is built on it.
    if (!QDir(folder).exists()) {
        std::cerr << "kalmir-cli: the program folder " << folder.toStdString()
                  << " does not exist\n";
        return kx::ExitFile;
    }

    kx::QtTimerHost timers;
    kx::SystemClock clock;
    kx::ProgramPorts ports(timers);
    // The simulator is configured before the tool takes the port.
    cl.configureSimulator(ports.simulatorConfig());

    kx::SodiumPasswordHasher hasher;
    kx::Tool tool({timers, ports.port(), clock, &ports.lister(), nullptr, &hasher},
                  cl.programPaths(argv[0]));

    const Command* chosen = findCommand(command);
    // Local commands run before tool.create() and before any option beyond the common ones is
    // checked.
    if (chosen != nullptr && chosen->local != nullptr) {
        return chosen->local(tool);
    }
    // Unchecked always fits; other kinds need from operandCount to operandLimit operands, so
    // osc-export takes one or two and set exactly two.
    auto operandsFit = [&operands](const Command& c) {
        return c.operands == Operands::Unchecked ||
               (operands.size() >= operandCount(c.operands) &&
                operands.size() <= operandLimit(c.operands));
    };
    // Offline commands return before the numeric options are checked, so a bad --timeout does not
    // affect them.
    if (chosen != nullptr && chosen->offline != nullptr) {
        if (!operandsFit(*chosen)) {
            return usageError(command + " wants " + operandsText(chosen->operands));
        }
        return chosen->offline(operands);
    }

    long long timeout = 15;
    // An option that is absent keeps its default; one that is present must parse within the range.
    if (auto t = cl.value(QStringLiteral("timeout")); t && !parseInt(*t, 1, 86400, timeout)) {
        return usageError("--timeout wants a whole number of seconds from 1 to 86400");
    }
    long long seconds = 5;
    if (auto s = cl.value(QStringLiteral("seconds")); s && !parseInt(*s, 1, 86400, seconds)) {
        return usageError("--seconds wants a whole number from 1 to 86400");
    }
    long long count = -1;
    // With no --count, -1 stays and means "no limit".
    if (auto c = cl.value(QStringLiteral("count")); c && !parseInt(*c, 1, 1000000000, count)) {
        return usageError("--count wants a whole number from 1");
    }
    long long stepMs = 1000;
    if (auto v = cl.value(QStringLiteral("step-ms")); v && !parseInt(*v, 300, 10000, stepMs)) {
        return usageError("--step-ms wants a whole number from 300 to 10000");
    }
    std::string scriptName;
    if (auto v = cl.value(QStringLiteral("script"))) {
        scriptName = *v;
        const auto type = kx::scriptTypeFromName(scriptName);
        // Another is refused like an unknown name; every accepted name maps to one of the built-in
        // types.
        if (!type || *type == kx::AutocalScriptType::Another) {
            return usageError("--script wants \"Progressive\", \"Only OFFSET calibration\", "
                              "\"Fast calibration\", \"High R.P.M. calibration\" or "
                              "\"Innovational\"");
        }
    }
    // An unknown command is reported only after the options have been checked, so an option error
    // takes precedence.
    if (chosen == nullptr) {
        return usageError("unknown command " + command);
    }
    const Operands wanted = chosen->operands;
    if (!operandsFit(*chosen)) {
        return usageError(command + " wants " + operandsText(wanted));
    }
    std::filesystem::path configFile;
    if (wanted == Operands::FileToWrite || wanted == Operands::FileToRead) {
        // Resolved against the current directory now, while the path is still relative to where
        // the program was started.
        configFile = std::filesystem::absolute(operands[0]);
        std::error_code ec;
        // Only files to read must exist and be regular files; the message names a firmware file
        // for flash and a configuration file otherwise.
        if (wanted == Operands::FileToRead && !std::filesystem::is_regular_file(configFile, ec)) {
            std::cerr << "kalmir-cli: the "
                      << (chosen->linked == &CommandRun::flash ? "firmware" : "configuration")
                      << " file " << configFile.string()
                      << " does not exist\n";
            return kx::ExitFile;
        }
    }
    const kx::FieldDef* field = nullptr;
    if (wanted == Operands::Key || wanted == Operands::KeyValue) {
        // get and set must name a known field; otherwise the run ends with 1.
        field = kx::findField(operands[0]);
        if (field == nullptr) {
            return usageError("no configuration field is called " + operands[0]);
        }
    }

    // The command-line program leaves the settings file as it is.
    tool.saveSettingsAtExit = false;
    // Built here, after every check that can end the run without touching the tool's state.
    tool.create({});
    tool.settings.UpDate = false;
    tool.settings.Save_Load_Data = false;  // a single operation does only what it says
    tool.settings.Transmit_Now = false;
    tool.settings.Save_Dir = false;  // a chosen file does not become the settings' folder
    if (auto port = cl.port()) {
        tool.settings.Port_Name = *port;
    }
    // A port the system does not list ends with 2 before anything is opened.
    if (!tool.PortListed(tool.settings.Port_Name)) {
        std::cerr << "kalmir-cli: the port " << tool.settings.Port_Name
                  << " is not known to this system (see: kalmir-cli ports)\n";
        return kx::ExitNoController;
    }

    // Commands that do not need a controller get 86400 s, so the timeout does not end them in
    // practice.
    kx::CliSession session(tool, static_cast<int>(chosen->needsController ? timeout : 86400));
    // Opened after the session exists, since the session writes the trace.
    if (auto trace = cl.value(QStringLiteral("trace")); trace && !session.openTrace(*trace)) {
        std::cerr << "kalmir-cli: cannot write the trace file " << *trace << "\n";
        return kx::ExitFile;
    }
    // Kind 7 carries a key that is translated through tool.text; every other kind is printed as
    // given. Each line goes out with the program's prefix: "a\nb" gives two lines, and an empty
    // message gives none.
    tool.showMessage = [&](int kind, const std::string& text) {
        // Every line of a message is a line of its own; a kind without a text of its own is said
        // by what follows it.
        const std::string said = kind == 7 ? tool.text(text) : text;
        std::size_t start = 0;
        while (start < said.size()) {
            const std::size_t end = std::min(said.find('\n', start), said.size());
            std::cerr << "kalmir-cli: " << std::string_view(said).substr(start, end - start)
                      << "\n";
            start = end + 1;
        }
        // Kinds 10 and 12 end the run with 2.
        if (kind == 10 || kind == 12) {
            session.finish(kx::ExitNoController, "the controller is not supported by this tool");
        }
    };
    kx::Connections links;
    // A request from the tool to close ends the run with 2.
    links += tool.closeRequested.connect([&] { session.finish(kx::ExitNoController); });

    // C++20 designated initialisers must follow CommandRun's declaration order; each field listed
    // here is placed in that order.
    CommandRun run{.app = app,
                   .timers = timers,
                   .tool = tool,
                   .session = session,
                   .operands = operands,
                   .field = field,
                   .configFile = configFile,
                   .count = count,
                   .seconds = seconds,
                   .clear = cl.has(QStringLiteral("clear")),
                   .start = timers.nowMs(),
                   .goodReplies = 0,
                   .printed = 0,
                   .heldConfiguration = {},
                   .sentConfiguration = {},
                   .sentMap = {},
                   .sentTable = {},
                   .tableRefused = {},
                   .links = {},
                   .recordingStarted = false,
                   .recordingEnded = false,
                   .flashRefused = {},
                   .flashLoaded = false,
                   .loaderClosed = false,
                   .flashTarget = 0,
                   .flashPercent = -1,
                   .apply = cl.has(QStringLiteral("apply")),
                   .stepMs = stepMs,
                   .shownStep = 0,
                   .shownPhase = 0,
                   .secondsGiven = cl.value(QStringLiteral("seconds")).has_value(),
                   .scriptName = scriptName,
                   .shownProgress = {},
                   .autocalInterrupted = false,
                   .innovationalInterrupted = false,
                   .obdBlocks = 0};
    (run.*chosen->linked)();

    // The command's stages were armed just before, so no event of the connection that opens here
    // is missed.
    tool.afterFormsStart();
    // A port that failed or did not connect ends with 2 and the reason the ports give, after the
    // tool is destroyed.
    if (tool.port().portFault() || !tool.port().connected()) {
        std::cerr << "kalmir-cli: cannot open the port " << tool.settings.Port_Name;
        const std::string why = ports.lastError();
        if (!why.empty()) {
            std::cerr << ": " << why;
        }
        std::cerr << "\n";
        tool.destroy();
        return kx::ExitNoController;
    }
    {
        // Outside the event loop a signal ends the program at once.
        const kx::InterruptScope interrupts;
        // The handlers apply only while the loop runs; outside it a signal ends the program at
        // once.
        app.exec();
    }
    // An interrupted recording keeps what it took.
    run.endRecording();
    // Runs after endRecording, so an interrupted recording is closed before the tool goes away.
    tool.destroy();
    // The session's status, not the loop's return value, is the exit code.
    return session.status();
}
