// The MPEG-2 encoder's settings: registry values read with their own limits
// and conversions, written back as held; the options record in all three
// directions; the mapping onto the encoder core and back; the page's rows,
// each object with its own.
#include "core/plugins/encoders/m2vpack/mpeg2_settings.h"

#include <gtest/gtest.h>

#include "mediakit/mpeg2_video_encoder.h"
#include "winbase/registry.h"

namespace {

// Exercises the settings object alone, without a filter around it. Values come in from the
// registry, the options record, the page's rows and the setters, and go out to the registry, the
// record and the encoder core's parameters. The routes differ in units and limits: the object
// holds the bit rate in kbit/s while the registry and the core use bit/s, and a value that loading
// would raise is kept when it comes from a page row. Tests that load from the registry must store
// their value first.
void SetValue(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kM2vpackKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

DWORD GetValue(const char* name) {
  HKEY key = nullptr;
  // Returned unchanged if the key or value is absent, which keeps a missing value apart from a
  // stored 0.
  DWORD value = 0xDEAD;
  DWORD size = sizeof value;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kM2vpackKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

TEST(Mpeg2SettingsTest, RegistryValuesAreConvertedAndLimitedRowByRow) {
  struct Case {
    const char* name;
    int stored;
    // A pointer to member lets one loop compare a different field for each case.
    int Mpeg2Settings::*field;
    int expected;
  };
  // Out-of-range values are not all treated alike. 15000 bit/s becomes 15 and is raised to 16;
  // level 7 is cut to 2, but profile 7 falls back to 0. The coding width is capped at 8092 while
  // -5 passes through. The stored vbr flag is the inverse of rateControl: 5 counts as set and
  // gives 0, and 0 gives 1.
  const Case cases[] = {
      {"bitrate", 15000, &Mpeg2Settings::bitrate, 16},
      {"bitrate", 8000000, &Mpeg2Settings::bitrate, 8000},
      {"profile", 7, &Mpeg2Settings::profile, 0},
      {"level", 7, &Mpeg2Settings::level, 2},
      {"codingWidth", 9000, &Mpeg2Settings::codingWidth, 8092},
      {"codingWidth", -5, &Mpeg2Settings::codingWidth, -5},
      {"vbr", 5, &Mpeg2Settings::rateControl, 0},
      {"vbr", 0, &Mpeg2Settings::rateControl, 1},
      {"output422", 2, &Mpeg2Settings::output422, 0},
      {"distanceI", 0, &Mpeg2Settings::distanceI, 1},
      {"distanceP", -3, &Mpeg2Settings::distanceP, 0},
      {"interlaceType", 3, &Mpeg2Settings::interlaceType, 0},
      {"threadingMode", 12, &Mpeg2Settings::threadingMode, 8},
  };
  for (const Case& c : cases) {
    // The cast keeps the bit pattern, so -5 is read back as -5 once the value is treated as signed
    // again.
    SetValue(c.name, static_cast<DWORD>(c.stored));
    // A new object for each case; values stored by earlier cases remain in the registry, but only
    // the field just written is compared.
    MPEG2EncoderProperties settings;
    settings.LoadFromRegistry();
    EXPECT_EQ(settings.Values().*c.field, c.expected) << c.name << " " << c.stored;
  }
}

TEST(Mpeg2SettingsTest, SavingWritesEveryValueAsHeld) {
  MPEG2EncoderProperties settings;
  CodecPropertyInfo* row = nullptr;
  ASSERT_EQ(settings.GetPropertyInfo(7, &row), S_OK);  // bitrate
  row->current = 5;
  // Editing the row is followed by this call, which carries its value into the settings.
  ASSERT_EQ(settings.SetPropertyValue(7, row), S_OK);
  EXPECT_EQ(settings.Values().bitrate, 5);  // the page's value is not limited
  settings.SaveToRegistry();
  // 5 kbit/s is written as 5 * 1000, although loading would raise it to 16.
  EXPECT_EQ(GetValue("bitrate"), 5000u);
  // Nothing was loaded in this test, so this and the following values are the ones a new object
  // starts with; rateControl 0 is written as vbr 1.
  EXPECT_EQ(GetValue("vbr"), 1u);
  EXPECT_EQ(GetValue("distanceI"), 12u);
  EXPECT_EQ(GetValue("deinterlacingMode"), 1u);
}

TEST(Mpeg2SettingsTest, DefaultOptionsFollowTheProfile) {
  MPEG2EncoderProperties settings;
  Mpeg2CodecOptions record{};
  // The profile is an input: the call reads it from the record to choose the other defaults.
  record.profile = 3;
  record.common.reserved1 = 77;
  ASSERT_EQ(settings.GetDefaultOptions(&record, 30), S_OK);
  EXPECT_EQ(record.output422, 1);
  EXPECT_EQ(record.distanceI, 1);
  EXPECT_EQ(record.distanceP, 0);
  EXPECT_EQ(record.common.bitrate, 50000);
  EXPECT_EQ(record.common.interlaceType, 1);
  EXPECT_EQ(record.vbr, 0);
  EXPECT_EQ(record.common.reserved1, 77);  // fields it does not own stay
  // Neither value is valid. Both come back as 0 in the record, and the defaults are those of
  // profile 0. Reusing the record shows that the 1 and 0 left by profile 3 are overwritten.
  record.profile = 9;
  record.level = -1;
  ASSERT_EQ(settings.GetDefaultOptions(&record, 30), S_OK);
  EXPECT_EQ(record.profile, 0);
  EXPECT_EQ(record.level, 0);
  EXPECT_EQ(record.distanceI, 12);
  EXPECT_EQ(record.vbr, 1);
}

TEST(Mpeg2SettingsTest, OptionsSetComeBackFromGetOptions) {
  MPEG2EncoderProperties settings;
  Mpeg2CodecOptions in{};
  in.common = {720, 576, 1, 4000, 16, 9, 0.0, 0, 0, 2, 0};
  in.profile = 1;
  in.level = 2;
  in.distanceI = 15;
  in.distanceP = 0;
  in.output422 = 1;
  in.vbr = 0;
  ASSERT_EQ(settings.SetOptions(&in, 30), S_OK);
  // The record's vbr is stored inverted and turned round again by GetOptions, so 0 goes in, 1 is
  // held and 0 comes out.
  EXPECT_EQ(settings.Values().rateControl, 1);
  Mpeg2CodecOptions out{};
  ASSERT_EQ(settings.GetOptions(&out, 30), S_OK);
  EXPECT_EQ(out.common.width, 720);
  EXPECT_EQ(out.common.bitrate, 4000);
  EXPECT_EQ(out.common.aspectX, 16);
  EXPECT_EQ(out.common.interlaceType, 2);
  EXPECT_EQ(out.profile, 1);
  EXPECT_EQ(out.level, 2);
  EXPECT_EQ(out.distanceI, 15);
  EXPECT_EQ(out.output422, 1);
  EXPECT_EQ(out.vbr, 0);
}

TEST(Mpeg2SettingsTest, TheCoreRecordIsMappedBothWays) {
  MPEG2EncoderProperties settings;
  Mpeg2CodecOptions options{};
  // Width and height of 0 leave the coding size unset, which the check after ReadEncoderParams
  // depends on.
  options.common = {0, 0, 1, 4000, 1, 1, 0.0, 0, 0, 1, 0};
  options.profile = 2;
  options.level = 1;
  options.distanceI = 15;
  options.distanceP = 0;
  options.vbr = 1;
  settings.SetOptions(&options, 30);
  settings.SetThreadingMode(12);
  UMC::MPEG2EncoderParams params;
  ASSERT_EQ(settings.ApplyToEncoderParams(&params), S_OK);
  EXPECT_EQ(params.profile, UMC::MPEG2_PROFILE_422);
  EXPECT_EQ(params.level, UMC::MPEG2_LEVEL_HIGH1440);
  EXPECT_EQ(params.rateControl, UMC::MPEG2_RC_VBR);
  EXPECT_EQ(params.interlaceType, UMC::MPEG2_TOP_FIELD_FIRST);
  EXPECT_EQ(params.bitrate, 4000000);
  EXPECT_EQ(params.lowDelay, 1);
  // The requested 12 threads were limited to 8 by the setter.
  EXPECT_EQ(params.numThreads, 8);
  // What the start derived goes back, but a coding size of 0 stays 0.
  params.width = 720;
  params.aspectWidth = 4;
  params.bitrate = 3000000;
  ASSERT_EQ(settings.ReadEncoderParams(&params), S_OK);
  EXPECT_EQ(settings.Values().codingWidth, 0);
  EXPECT_EQ(settings.Values().aspectWidth, 4);
  // The core's 3000000 bit/s is held as 3000, replacing the 4000 set above.
  EXPECT_EQ(settings.Values().bitrate, 3000);
  EXPECT_EQ(settings.Values().profile, 2);
}

TEST(Mpeg2SettingsTest, EachSettingsObjectHandsOutRowsOfItsOwn) {
  MPEG2EncoderProperties first;
  MPEG2EncoderProperties second;
  // Only the first object is changed, so rows shared between objects would show 3 in both.
  first.SetThreadingMode(3);
  CodecPropertyInfo* a = nullptr;
  CodecPropertyInfo* b = nullptr;
  ASSERT_EQ(first.GetPropertyInfo(14, &a), S_OK);
  ASSERT_EQ(second.GetPropertyInfo(14, &b), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->current, 3);
  EXPECT_EQ(b->current, 0);
  EXPECT_STREQ(a->label, "Encoding Threads:");
  // Valid rows are 0 to 14. The position just past them gives S_FALSE, which lets a caller count
  // upwards until the rows end, while a negative one is an error.
  EXPECT_EQ(first.GetPropertyInfo(15, &a), S_FALSE);
  EXPECT_EQ(first.GetPropertyInfo(-1, &a), E_FAIL);
  EXPECT_EQ(first.GetPropertyInfo(0, nullptr), E_POINTER);
}

TEST(Mpeg2SettingsTest, AccessorsLimitTheirValues) {
  MPEG2EncoderProperties settings;
  settings.SetDeinterlacingMethod(9);
  settings.SetThreadingMode(-2);
  settings.SetDeinterlacingMode(7);
  // Starts at a value that no getter is expected to return, so each getter has to write its
  // result.
  int value = -1;
  settings.GetDeinterlacingMethod(&value);
  EXPECT_EQ(value, 5);
  settings.GetThreadingMode(&value);
  EXPECT_EQ(value, 0);
  settings.GetDeinterlacingMode(&value);
  EXPECT_EQ(value, 2);
  // Unlike the setters above, which clamp (9 to 5, -2 to 0, 7 to 2), this one refuses a value
  // below the minimum of 16.
  EXPECT_EQ(settings.SetBitrate(15), E_INVALIDARG);
}

}  // namespace
