#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obd/obd_replies.h"

namespace kx {

// Descriptions of trouble codes, kept in a sorted table. The program ships a file of the
// generic codes; a workshop may add a file of its own whose lines add to or replace those.
// A code without an entry has an empty description.
class DtcCatalogue {
  public:
    static constexpr const char* ShippedFileName = "DTC.txt";
    static constexpr const char* OwnFileName = "DTC_Own.txt";

    // Lines "P0133<TAB>description" (letter P, C, B or U and four hexadecimal digits); blank
    // lines and lines starting with "#" are skipped, as is any line that is not a code. Texts
    // are in code page 1251. Returns the number of entries taken.
    std::size_t addText(std::string_view text);
    // Adds a file; false (and nothing added) when it cannot be read.
    bool addFile(const std::filesystem::path& file);

    std::string describe(const TroubleCode& code) const;
    std::size_t size() const { return entries_.size(); }

  private:
    // block << 16 | number.
    std::vector<std::pair<std::uint32_t, std::string>> entries_;
};

// The texts of a code for the codes window and the command line: block, type, system.
struct TroubleCodeTexts {
    std::string block;
    std::string type;
    std::string system;
};
TroubleCodeTexts troubleCodeTexts(const TroubleCode& code, const ObdTextOf& text);
// The five lines and a blank line per code, or "DTC " + "Not errors" without codes.
std::string troubleCodeReport(const std::vector<TroubleCode>& codes, const DtcCatalogue& catalogue,
                              const ObdTextOf& text);

}  // namespace kx
