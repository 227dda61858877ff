// The arguments of an encoder's IOrvaCodecOpts calls, as a table over its
// three options calls: version 30 is taken; any other version is refused
// with E_INVALIDARG and leaves the caller's record and the encoder's
// settings as they were; a null record is refused with E_POINTER.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/plugins/encoders/videoencoder/codec_options.h"

namespace orvatest {

template <class Record>
Record CurrentOptions(IOrvaCodecOpts* options) {
  Record current{};
  EXPECT_EQ(options->GetOptions(&current, kCodecOptionsVersion), S_OK);
  return current;
}

template <class Record>
bool SameRecord(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// `Record` is the encoder's own record type.
template <class Record>
void ExpectOptionsCallsCheckVersionAndRecord(IOrvaCodecOpts* options) {
  int version = 0;
  EXPECT_EQ(options->GetVersion(&version), S_OK);
  EXPECT_EQ(version, kCodecOptionsVersion);

  using Call = HRESULT (*)(IOrvaCodecOpts*, Record*, int);
  const std::pair<const char*, Call> calls[] = {
      {"GetOptions", [](IOrvaCodecOpts* o, Record* r, int v) { return o->GetOptions(r, v); }},
      {"GetDefaultOptions", [](IOrvaCodecOpts* o, Record* r, int v) { return o->GetDefaultOptions(r, v); }},
      {"SetOptions", [](IOrvaCodecOpts* o, Record* r, int v) { return o->SetOptions(r, v); }},
  };
  struct Case {
    const char* name;
    int version;
    bool nullRecord;
    HRESULT expected;
  };
  const Case cases[] = {
      {"version 30", kCodecOptionsVersion, false, S_OK},
      {"version 29", 29, false, E_INVALIDARG},
      {"version 31", 31, false, E_INVALIDARG},
      {"version 0", 0, false, E_INVALIDARG},
      {"null record", kCodecOptionsVersion, true, E_POINTER},
  };
  for (const auto& [callName, call] : calls) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(callName) + ", " + c.name);
      const Record settingsBefore = CurrentOptions<Record>(options);
      // Differs from the settings and from any defaults (aspect 0:0), so
      // whichever way a call wrongly went through, something would change.
      Record record{};
      record.common.bitrate = settingsBefore.common.bitrate + 1000;
      const Record recordBefore = record;
      EXPECT_EQ(call(options, c.nullRecord ? nullptr : &record, c.version), c.expected);
      if (c.expected == S_OK) continue;
      EXPECT_TRUE(SameRecord(record, recordBefore));
      EXPECT_TRUE(SameRecord(CurrentOptions<Record>(options), settingsBefore));
    }
  }
}

}  // namespace orvatest
