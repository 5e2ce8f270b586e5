#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "shell/key_value_table.h"
#include "shell/program_paths.h"
#include "shell/settings.h"

namespace kx {

// Text of a text key from the language texts. `english`: the English text, as with menus in
// English; otherwise the text of the current language. An empty result stands for "no text".
using TextLookup = std::function<std::string(const std::string& key, bool english)>;

// The English comment texts of the settings keys, used until the language texts are wired in.
// Keys without a text give an empty string (so the key itself is written).
TextLookup builtinSettingsTexts();

// Reads one key straight from the settings file: for the keys needed before LoadSettings. The
// default is returned when the file or the key is missing or the value does not parse.
bool ReadSettingBoolean(const ProgramPaths& paths, const std::string& key, bool defaultValue);
int ReadSettingInteger(const ProgramPaths& paths, const std::string& key, int defaultValue);

// Fills the settings with the defaults, then reads the settings file. Values outside their usable
// range keep their defaults. The service codes (key Secret_Key and `firstArgument`) count only
// when the file was read. Returns how the file was found.
KeyValueTable::LoadStatus LoadSettings(Settings_Class& settings, const ProgramPaths& paths,
                                       const std::string& firstArgument);

// Re-reads the font of the current language (defaults when the file has none): after the
// language has changed.
void ReloadLanguageFont(Settings_Class& settings, const ProgramPaths& paths);

// The exit save: with Save_by_Closed every key in file order with its comment; always Language,
// and Secret_Key emptied. Service mode ends. Comments are English while English_Menu is on; the
// font keys stay those of the chosen language. A settings file that exists but cannot be read is
// left alone. Returns whether the file was written.
bool SaveSettingsAtExit(Settings_Class& settings, const ProgramPaths& paths,
                        const TextLookup& texts);

// An immediate write of a few keys by another part of the program (chosen folders and files):
//   auto write = BeginSettingsWrite(settings, paths, texts);
//   write.SetKey("CFG_File_Path", folder);
//   EndSettingsWrite(settings, paths, write);
class SettingsWriteScope {
  public:
    // False when the settings file exists but could not be read: nothing will be written.
    bool opened() const { return opened_; }
    // Sets the key with the text of key + "_Rem" as its comment.
    void SetKey(const std::string& key, const std::string& value);
    KeyValueTable& table() { return table_; }
    const CommentLookup& comment() const { return comment_; }

  private:
    friend SettingsWriteScope BeginSettingsWrite(Settings_Class&, const ProgramPaths&,
                                                 const TextLookup&);
    friend bool EndSettingsWrite(Settings_Class&, const ProgramPaths&, SettingsWriteScope&);
    KeyValueTable table_;
    bool opened_ = false;
    CommentLookup comment_;
    CommentLookup englishComment_;
};

SettingsWriteScope BeginSettingsWrite(Settings_Class& settings, const ProgramPaths& paths,
                                      const TextLookup& texts);
// Saves the keys set, together with Language. Returns whether the file was written.
bool EndSettingsWrite(Settings_Class& settings, const ProgramPaths& paths,
                      SettingsWriteScope& scope);

}  // namespace kx
