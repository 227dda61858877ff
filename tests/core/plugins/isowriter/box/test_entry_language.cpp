// Track languages packed for the media header.
#include <gtest/gtest.h>

#include "core/plugins/isowriter/box/iso_language.h"

namespace {

// Each lowercase letter minus 0x60 gives 1 to 26 and takes five bits, the first letter highest.
// "eng" is 5, 14, 7, so 5 << 10 | 14 << 5 | 7 = 0x15C7. The parameter type admits three letters
// plus the terminator.
constexpr uint16_t Packed(const char (&code)[4]) {
  return static_cast<uint16_t>(((code[0] - 0x60) << 10) | ((code[1] - 0x60) << 5) | (code[2] - 0x60));
}

TEST(IsoLanguage, CodesArePackedAsTheirTerminologyCode) {
  const struct {
    const char* text;
    uint16_t packed;
  } cases[] = {
      {"en", Packed("eng")}, {"eng", Packed("eng")}, {"de", Packed("deu")}, {"ger", Packed("deu")},
      {"deu", Packed("deu")}, {"fre", Packed("fra")}, {"FR", Packed("fra")}, {"zh", Packed("zho")},
      {nullptr, 0}, {"", 0}, {"e", 0}, {"xx", 0}, {"und", 0}, {"engl", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MP4Writer_PackedLanguage(c.text), c.packed) << (c.text ? c.text : "null");
}

}  // namespace
