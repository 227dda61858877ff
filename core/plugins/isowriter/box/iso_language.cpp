/*
 * Looks a language text up in a constant table and packs the matching row's terminology code into
 * 15 bits; a text matching no row gives 0.
 */
#include "core/plugins/isowriter/box/iso_language.h"

#include <cctype>
#include <cstring>

namespace {

struct IsoLanguage {
  const char* alpha2;         // ISO 639-1
  const char* terminology;    // ISO 639-2/T
  const char* bibliographic;  // ISO 639-2/B
};

constexpr IsoLanguage kLanguages[] = {
#include "core/plugins/isowriter/box/iso_language_table.inc"
};

// Only the text is lowercased, so the table's codes must be lowercase; a shorter text fails at its
// terminator.
bool SameCode(const char* text, const char* code) {
  for (; *code != '\0'; ++text, ++code) {
    if (std::tolower(static_cast<unsigned char>(*text)) != *code) return false;
  }
  return *text == '\0';
}

const IsoLanguage* FindLanguage(const char* text) {
  const size_t length = std::strlen(text);
  if (length == 2) {
    for (const IsoLanguage& language : kLanguages) {
      if (SameCode(text, language.alpha2)) return &language;
    }
  } else if (length == 3) {
    // The whole table is searched by bibliographic code first, so such a match wins over any
    // terminology match.
    for (const IsoLanguage& language : kLanguages) {
      if (SameCode(text, language.bibliographic)) return &language;
    }
    for (const IsoLanguage& language : kLanguages) {
      if (SameCode(text, language.terminology)) return &language;
    }
  }
  return nullptr;
}

}  // namespace

uint16_t MP4Writer_PackedLanguage(const char* language) {
  if (language == nullptr) return 0;
  const IsoLanguage* found = FindLanguage(language);
  if (found == nullptr) return 0;
  uint16_t packed = 0;
  // For deu the values 4, 5 and 21 give 4096 + 160 + 21 = 0x10B5.
  for (int i = 0; i < 3; ++i) packed = static_cast<uint16_t>((packed << 5) | ((found->terminology[i] - 0x60) & 0x1F));
  return packed;
}
