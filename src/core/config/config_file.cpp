/*
 * Keeps the configuration folder and the current car file, and moves the record between them and
 * the files. Saves go through saveInto, which writes the record into a table in the format
 * functions' layout, replaces the file, appends a log line and writes a dated history copy. Loads
 * read a table back into record_ and then hold the values to the rules of an edit. The menu
 * entries call requestSave and requestLoad. While a controller is connected these only queue an
 * operation, and runSaveOperation or runLoadOperation does the work later; chosen_ carries the
 * file to load between those calls. Outcomes reach the rest of the program through the message,
 * saved and recordLoaded signals, and settings_ and record_ are shared by reference.
 */
#include "config/config_file.h"

#include <system_error>
#include <utility>

#include "config/car_identity.h"
#include "config/config_file_text.h"
#include "link/sequencer.h"
#include "shell/texts.h"

namespace kx {
namespace fs = std::filesystem;

// Binds the shared record, settings and services by reference. The callables are moved in and may
// be empty; writeContext, logOwner and writeNamesToSettings each check for that before calling
// them.
ConfigurationFiles::ConfigurationFiles(Parts parts)
    : record_(parts.record),
      settings_(parts.settings),
      paths_(parts.paths),
      clock_(parts.clock),
      connection_(parts.connection),
      run_(parts.run),
      texts_(std::move(parts.texts)),
      textService_(parts.textService),
      currentErrors_(std::move(parts.currentErrors)),
      logOwner_(std::move(parts.logOwner)) {}

fs::path ConfigurationFiles::folder() const {
    // An empty path setting falls back to the program's "Config" folder without changing the
    // setting itself.
    if (settings_.CFG_File_Path.empty()) {
        return paths_.StartupFolder / "Config";
    }
    return fs::path(settings_.CFG_File_Path);
}

std::optional<fs::path> ConfigurationFiles::currentFile() const {
    if (!isConfigurationFileSelected(settings_.CFG_File_Name)) {
        return std::nullopt;
    }
    return folder() / settings_.CFG_File_Name;
}

bool ConfigurationFiles::currentFileExists() const {
    std::error_code ec;
    const auto file = currentFile();
    // The error_code overload makes a filesystem error count as "does not exist" instead of
    // throwing.
    return file && fs::is_regular_file(*file, ec);
}

std::optional<fs::path> ConfigurationFiles::ensureFolder() {
    std::error_code ec;
    fs::path dir = folder();
    // A configured folder that already exists is used as it is. Otherwise the program's "Config"
    // folder is used and written into CFG_File_Path, so later saves go there too.
    if (fs::is_directory(dir, ec)) {
        return dir;
    }
    dir = paths_.StartupFolder / "Config";
    settings_.CFG_File_Path = dir.string();
    fs::create_directories(dir, ec);
    // Errors from create_directories are not read; the is_directory check afterwards decides
    // whether a folder can be returned.
    if (!fs::is_directory(dir, ec)) {
        return std::nullopt;
    }
    return dir;
}

ConfigFileWriteContext ConfigurationFiles::writeContext() const {
    ConfigFileWriteContext context;
    context.firmware = firmware();
    const bool english = settings_.English_Menu;
    // Without a text lookup, context.text stays empty and ConfigFileWriteContext::textOf writes
    // the key itself as the text.
    if (texts_) {
        context.text = [lookup = texts_, english](const std::string& key) {
            return lookup(key, english);
        };
    }
    if (currentErrors_) {
        // When the errors are unknown, context.errors stays empty. writeConfigurationSections then
        // neither removes the file's old error entries nor writes new ones.
        context.errors = currentErrors_();
    }
    return context;
}

ConfigSaveResult ConfigurationFiles::saveInto(const std::string& fileName, bool fromEmpty,
                                              bool updateLog) {
    ConfigSaveResult result;
    // The name must be a single file name in the folder. Nothing is created before this check
    // passes.
    if (!isSingleFileName(fileName)) {
        result.status = ConfigFileStatus::BadName;
        return result;
    }
    const auto dir = ensureFolder();
    if (!dir) {
        result.status = ConfigFileStatus::FolderFailed;
        return result;
    }
    result.file = *dir / fileName;
    KeyValueTable table;
    // With fromEmpty the existing file is ignored and the table starts empty, as for Temp.cfg.
    // Otherwise the file's entries are kept and updated, and a file LoadOrCreateTable fails on is
    // not written over.
    if (!fromEmpty && !table.LoadOrCreateTable(result.file)) {
        result.status = ConfigFileStatus::Unreadable;
        return result;
    }
    std::string bytes;
    {
        // The language scope exists only while the sections are written and the bytes are made,
        // and it ends before the file is touched.
        std::optional<LanguageScope> language;
        if (textService_ != nullptr) {
            language.emplace(*textService_);
        }
        writeConfigurationSections(table, record_, writeContext(), &sections);
        bytes = configurationFileBytes(table);
    }
    // The same bytes go to the file and to its history copy, so the copy matches what was saved.
    if (!replaceFileContents(result.file, bytes)) {
        result.status = ConfigFileStatus::WriteFailed;
        return result;
    }
    result.status = ConfigFileStatus::Done;

    // A single timestamp serves both the log line and the history copy's name.
    const DateTime t = now();
    // Logged only once the file is safely written.
    result.logWritten = true;
    if (updateLog) {
        // A record without a car number takes the one in the file name.
        const std::string carNumber =
            record_.Car_Num.empty() ? carNumberOfFile(fileName) : record_.Car_Num;
        const LogOwner owner = logOwner();
        result.logWritten = updateConfigurationLog(
            *dir, carNumber,
            configurationLogLine(carNumber, record_, t, paths_.ProgramName, owner));
    }
    // std::filesystem cannot mark the history folder hidden; it keeps its plain name.
    const fs::path copy = historyCopyPath(*dir, fileName, t);
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    // The start-up sweep does not reach down into the history; each folder is swept as it is
    // written.
    removeStaleSaveTemporaries(copy.parent_path());
    // The copy counts as written only if its folder could be made and the replace succeeded.
    result.historyWritten = !ec && replaceFileContents(copy, bytes, LinkHandling::Refuse);
    return result;
}

void ConfigurationFiles::tell(int kind, const std::string& text) const {
    // Empty texts send nothing. For example, describeSaveFailure is empty after a complete save.
    if (!text.empty()) {
        message.notify(kind, text);
    }
}

void ConfigurationFiles::reportSave(const ConfigSaveResult& result) const {
    // NotSelected sends a text key with kind 7. Every other status is turned into a message by
    // describeSaveFailure, and saved fires in both cases.
    if (result.status == ConfigFileStatus::NotSelected) {
        tell(7, "Error_CFG_file_not_select");
    } else {
        tell(4, describeSaveFailure(result));
    }
    saved.notify(result);
}

ConfigSaveResult ConfigurationFiles::saveCurrent() {
    ConfigSaveResult result;
    const std::string& name = settings_.CFG_File_Name;
    if (!isConfigurationFileSelected(name)) {
        // A missing name (empty, NoConfigurationFile, or only the extension in any letter case)
        // gives NotSelected. Any other name that cannot be selected gives BadName.
        result.status = name.empty() || name == NoConfigurationFile ||
                                equalsIgnoreCase(name, ConfigurationExtension)
                            ? ConfigFileStatus::NotSelected
                            : ConfigFileStatus::BadName;
    } else {
        result = saveInto(name, false, true);
    }
    reportSave(result);
    return result;
}

ConfigSaveResult ConfigurationFiles::saveTemporary() {
    // Temp.cfg is built from an empty table and gets no log line, but it does get a history copy.
    const ConfigSaveResult result = saveInto(TemporaryConfigurationFile, true, false);
    reportSave(result);
    return result;
}

std::optional<ConfigSaveResult> ConfigurationFiles::saveAfterTransfer() {
    // Only an existing file is saved again, so a transfer never creates one. Nothing means no save
    // and no message.
    if (!currentFileExists()) {
        return std::nullopt;
    }
    return saveCurrent();
}

ConfigLoadResult ConfigurationFiles::load(const fs::path& file) {
    ConfigLoadResult result;
    result.file = file;
    KeyValueTable table;
    // A missing file is silent. An unreadable one is reported with the system's error text.
    if (!table.LoadTable(file)) {
        result.status = table.lastLoad() == KeyValueTable::LoadStatus::Missing
                            ? ConfigFileStatus::Missing
                            : ConfigFileStatus::Unreadable;
        if (result.status == ConfigFileStatus::Unreadable) {
            tell(4, "Cannot read the file \"" + file.string() + "\": " +
                        table.lastError().message() + ".");
        }
        return result;
    }
    // A file with none of the controller's parameters leaves record_ untouched.
    if (configurationKeyCount(table, firmware()) == 0) {
        result.status = ConfigFileStatus::NoConfiguration;
        tell(4, describeLoad(result));
        return result;
    }
    // The connected flag keeps the file's header and map points from replacing the controller's
    // own.
    result.report = readConfigurationSections(table, record_, {firmware(), connected()}, &sections);
    // Nothing goes to a controller that an edit would refuse.
    result.moved = conformConfiguration(record_, firmware());
    result.status = ConfigFileStatus::Done;
    // Without a known firmware the feature table is simply not applied again.
    recordLoaded.notify();
    tell(4, describeLoad(result));
    return result;
}

bool ConfigurationFiles::loadCarData(const std::string& fileName) {
    // The car texts are cleared first, so a bad name or an unreadable file leaves them empty
    // instead of keeping the previous car's.
    clearCarData(record_);
    if (!isSingleFileName(fileName)) {
        return false;
    }
    KeyValueTable table;
    if (!table.LoadTable(folder() / fileName)) {
        return false;
    }
    readCarData(table, record_);
    return true;
}

std::string ConfigurationFiles::newCarNumber() {
    const auto dir = ensureFolder();
    if (!dir) {
        // The failure is reported with an empty file path, which the FolderFailed text does not
        // use.
        tell(4, describeSaveFailure({ConfigFileStatus::FolderFailed, {}, false, false}));
        return {};
    }
    // An empty number returns without any message here.
    const std::string number = nextCarNumber(*dir);
    if (number.empty()) {
        return {};
    }
    const DateTime t = now();
    record_.Date_Save = formatDate(t);
    record_.Date_Mounting = record_.Date_Save;
    // The name is set before the log line is written. If the log write fails the user is told, but
    // the number is still handed out.
    settings_.CFG_File_Name = number + ConfigurationExtension;
    // Reserved at once: the next car must not get the same number before this one is saved.
    const LogOwner owner = logOwner();
    if (!updateConfigurationLog(
            *dir, number, configurationLogLine(number, record_, t, paths_.ProgramName, owner))) {
        tell(4, "Cannot write the configuration log \"" +
                       (*dir / ConfigurationLogFile).string() + "\".");
    }
    return number;
}

std::string ConfigurationFiles::saveProposal() const {
    const std::string& name = settings_.CFG_File_Name;
    // Empty means no proposal, either for the "no file" name or for a name outside the folder.
    return name == NoConfigurationFile || !isSingleFileName(name) ? std::string() : name;
}

std::string ConfigurationFiles::loadProposal() const {
    std::string name = settings_.CFG_File_Name;
    // An empty or extension-only name proposes Temp.cfg. Any name is proposed only when that file
    // exists in the folder.
    if (name.empty() || equalsIgnoreCase(name, ConfigurationExtension)) {
        name = TemporaryConfigurationFile;
    }
    if (name == NoConfigurationFile || !isSingleFileName(name)) {
        return {};
    }
    std::error_code ec;
    return fs::is_regular_file(folder() / name, ec) ? name : std::string();
}

void ConfigurationFiles::writeNamesToSettings() {
    // The settings in memory have already been changed by the caller; only their storage depends
    // on Save_Dir.
    if (!settings_.Save_Dir) {
        return;
    }
    auto write =
        BeginSettingsWrite(settings_, paths_, texts_ ? texts_ : builtinSettingsTexts());
    // If the settings file could not be opened, nothing is written and EndSettingsWrite is not
    // called.
    if (!write.opened()) {
        return;
    }
    write.SetKey("CFG_File_Path", settings_.CFG_File_Path);
    write.SetKey("CFG_File_Name", settings_.CFG_File_Name);
    EndSettingsWrite(settings_, paths_, write);
}

bool ConfigurationFiles::chooseSaveFile(const fs::path& chosen) {
    const std::string name = chosen.filename().string();
    if (!isSingleFileName(name)) {
        return false;
    }
    // A bare file name keeps the current folder.
    if (chosen.has_parent_path()) {
        settings_.CFG_File_Path = chosen.parent_path().string();
    }
    settings_.CFG_File_Name = name;
    writeNamesToSettings();
    return true;
}

bool ConfigurationFiles::chooseLoadFile(const fs::path& chosen) {
    const auto mapped = mapChosenFile(chosen);
    if (!mapped) {
        return false;
    }
    // mapChosenFile may leave the folder empty; the path setting then stays as it is. chosen_
    // receives the mapped file, not the path that was picked.
    if (!mapped->folder.empty()) {
        settings_.CFG_File_Path = mapped->folder.string();
    }
    settings_.CFG_File_Name = mapped->name;
    chosen_ = mapped->file;
    writeNamesToSettings();
    return true;
}

std::string ConfigurationFiles::shownCarNumber() const {
    return carNumberOfFile(settings_.CFG_File_Name);
}

ConfigFileStatus ConfigurationFiles::requestSave() {
    // With no usable file, saveCurrent does not save. It only reports the reason and returns
    // NotSelected or BadName.
    if (!isConfigurationFileSelected(settings_.CFG_File_Name)) {
        return saveCurrent().status;  // says why
    }
    // While connected, the save is queued, and runSaveOperation performs it on a later sequencer
    // pass.
    if (connected()) {
        operationQueued.notify(Op::SaveFile);
        return ConfigFileStatus::Queued;
    }
    return saveCurrent().status;
}

ConfigFileStatus ConfigurationFiles::requestLoad(bool dialogShown, bool confirmed) {
    if (dialogShown) {
        // After a dialog, both the confirmation and a file stored earlier by chooseLoadFile are
        // needed.
        if (!confirmed || !chosen_) {
            return ConfigFileStatus::Cancelled;
        }
    } else {
        const auto file = currentFile();
        if (!file) {
            tell(7, "Error_CFG_file_not_select");
            return ConfigFileStatus::NotSelected;
        }
        // Without a dialog, the current file becomes the file to load.
        chosen_ = *file;
    }
    if (connected()) {
        operationQueued.notify(Op::LoadFile);
        return ConfigFileStatus::Queued;
    }
    return load(*chosen_).status;
}

void ConfigurationFiles::runLoadOperation() {
    if (chosen_) {
        load(*chosen_);
    }
}

void ConfigurationFiles::runSaveOperation() {
    saveCurrent();
    // The transmit request follows the save whatever the save's status.
    if (connected() && settings_.Transmit_Now) {
        operationRequested.notify(Op::TransmitConfiguration);
    }
}

bool ConfigurationFiles::setCarNumberFromPage(const std::string& typed) {
    // The typed text is cut to 8 characters before any check, and the longer text is dropped.
    const std::string number = cutToCharacters(typed, 8);
    if (number.empty()) {
        settings_.CFG_File_Name.clear();
        return true;
    }
    // The controller keeps the number and it names a file: both must be able to hold it.
    if (!storableCarNumber(number) || !isSingleFileName(number + ConfigurationExtension)) {
        return false;
    }
    settings_.CFG_File_Name = number + ConfigurationExtension;
    return true;
}

CarFileIndicator ConfigurationFiles::indicator(const std::string& typed) const {
    return carFileIndicator(record_.Car_Num, typed, folder());
}

std::string describeSaveFailure(const ConfigSaveResult& result) {
    // BadName and FolderFailed do not use the file text, since result.file may still be empty for
    // them.
    const std::string file = "\"" + result.file.string() + "\"";
    switch (result.status) {
        case ConfigFileStatus::BadName:
            return "The configuration file name cannot be used; nothing was saved.";
        case ConfigFileStatus::FolderFailed:
            return "Cannot create the configuration folder; nothing was saved.";
        case ConfigFileStatus::Unreadable:
            return "Cannot read " + file + "; it was not overwritten.";
        case ConfigFileStatus::WriteFailed:
            return "Cannot write " + file + "; the file was not changed.";
        case ConfigFileStatus::Done:
            // Only one problem is told: a missing log line is reported before a missing history
            // copy.
            if (!result.logWritten) {
                return "Saved " + file + ", but cannot write the configuration log.";
            }
            if (!result.historyWritten) {
                return "Saved " + file + ", but cannot make its history copy.";
            }
            return {};
        // The other statuses, such as Missing, Queued or NotSelected, give no text here.
        default:
            return {};
    }
}

namespace {

// At most this many keys are named; the rest are counted.
constexpr std::size_t NamedSkips = 10;

// Keys are listed as unknown, then unusable, then repeated. With 12 skipped keys the first 10 are
// named and ", and 2 more" closes the text.
std::string skippedText(const ConfigLoadResult& result) {
    const ConfigFileReadReport& r = result.report;
    const std::size_t n = r.skipped();
    std::string text = std::to_string(n) + (n == 1 ? " line" : " lines") + " of \"" +
                       result.file.string() + "\" skipped:";
    std::size_t named = 0;
    for (const auto& [keys, why] :
         {std::pair{&r.unknown, " (unknown key)"}, std::pair{&r.unusable, " (unusable value)"},
          std::pair{&r.repeated, " (repeated key)"}}) {
        for (const auto& key : *keys) {
            if (named < NamedSkips) {
                text += (named == 0 ? " " : ", ") + key + why;
            }
            ++named;
        }
    }
    if (named > NamedSkips) {
        text += ", and " + std::to_string(named - NamedSkips) + " more";
    }
    return text + ".";
}

}  // namespace

std::string describeLoad(const ConfigLoadResult& result) {
    // NoConfiguration is the only status other than Done that gets a text. Any other failure gives
    // an empty text.
    if (result.status == ConfigFileStatus::NoConfiguration) {
        return "No configuration in \"" + result.file.string() + "\"; nothing was loaded.";
    }
    if (!result.ok()) {
        return {};
    }
    std::string text;
    if (result.report.skipped() > 0) {
        text = skippedText(result);
    }
    // Moved values follow the skipped lines, separated by a newline, with one line for each value.
    if (!result.moved.empty()) {
        text += std::string(text.empty() ? "" : "\n") +
                "Values brought within the configuration's rules:";
        for (const auto& move : result.moved) {
            text += "\n" + moveText(move);
        }
    }
    return text;
}

}  // namespace kx
