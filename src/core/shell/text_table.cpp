/*
 * Serves the built-in English table of TextEntry pairs. A compile-time check keeps it strictly
 * sorted by key, so builtinText can bisect it with lower_bound and then compare the found key
 * exactly.
 */
#include <algorithm>

#include "shell/texts.h"

namespace kx {
namespace {

#include "english_texts.inc"

constexpr bool strictlySorted() {
    for (std::size_t i = 1; i < std::size(EnglishTexts); ++i) {
        // An equal pair fails as well as a descending one, so duplicate keys stop the build.
        if (!(EnglishTexts[i - 1].key < EnglishTexts[i].key)) {
            return false;
        }
    }
    return true;
}
// Lookups bisect the table.
static_assert(strictlySorted(), "the English table must be sorted by key without duplicates");

}  // namespace

std::span<const TextEntry> TextTable() {
    return EnglishTexts;
}

std::optional<std::string_view> builtinText(std::string_view key) {
    const auto it =
        std::lower_bound(std::begin(EnglishTexts), std::end(EnglishTexts), key,
                         [](const TextEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == std::end(EnglishTexts) || it->key != key) {
        return std::nullopt;
    }
    return it->text;
}

}  // namespace kx
