// The timed-metadata "onFI" record and the bit writer under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugins/isowriter/box/mp4_timed_metadata.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the payload before the block is freed, so the tests compare plain bytes and own nothing.
Bytes OnFI(int64_t seconds, int64_t microseconds) {
  SampleBlock* block = MP4Sample_NewOnFI(seconds, microseconds);
  EXPECT_NE(block, nullptr);
  const Bytes bytes(block->data, block->data + block->size);
  block_Free(block);
  return bytes;
}

// An AMF0 string is marker 2, a 16-bit big-endian length and the text. The high length byte is
// fixed at 0, so the text must stay below 256 bytes.
Bytes AmfString(const std::string& text) {
  Bytes bytes = {0x02, 0, static_cast<uint8_t>(text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Marker 8 opens an AMF0 array with a 32-bit count, and an empty key followed by 9 closes it. Keys
// carry a length but no marker, unlike values. The count is not taken from the items, so the
// caller must keep the two in step.
Bytes Record(uint8_t count, const std::vector<std::pair<std::string, std::string>>& items) {
  Bytes bytes = AmfString("onFI");
  bytes.insert(bytes.end(), {0x08, 0, 0, 0, count});
  for (const auto& [key, value] : items) {
    bytes.insert(bytes.end(), {0, static_cast<uint8_t>(key.size())});
    bytes.insert(bytes.end(), key.begin(), key.end());
    const Bytes text = AmfString(value);
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  bytes.insert(bytes.end(), {0, 0, 0x09});
  return bytes;
}

TEST(OnFI, EarlyClockCarriesTheTimeOfDayOnly) {
  // Written out by hand, so this case does not depend on the helpers above. 1000 s are 16 min 40
  // s, and 500000 microseconds give the .500.
  const Bytes expected = {0x02, 0x00, 0x04, 'o', 'n', 'F', 'I', 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02,
                          's',  't',  0x02, 0x00, 0x0C, '0', '0', ':', '1', '6', ':', '4', '0', '.', '5',
                          '0',  '0',  0x00, 0x00, 0x09};
  EXPECT_EQ(OnFI(1000, 500000), expected);
}

TEST(OnFI, CalendarClockCarriesTheDateFirst) {
  // 2026-12-17 14:03:27 UTC.
  EXPECT_EQ(OnFI(1797516207, 250000), Record(2, {{"sd", "17-12-2026"}, {"st", "14:03:27.250"}}));
  // The last second of 1980 has no date; the first of 1981 has one.
  EXPECT_EQ(OnFI(347155199, 0), Record(1, {{"st", "23:59:59.000"}}));
  // 1970 to 1980 are 4018 days with three leap days, and 4018 * 86400 = 347155200.
  EXPECT_EQ(OnFI(347155200, 0), Record(2, {{"sd", "01-01-1981"}, {"st", "00:00:00.000"}}));
}

TEST(OnFI, ClockBeyondTheCalendarGivesTheTimeOfDayOnly) {
  // The remainder after whole days is 35200 s, which is 09:46:40, and 7000 microseconds are 7 ms.
  EXPECT_EQ(OnFI(100000000000000000LL, 7000), Record(1, {{"st", "09:46:40.007"}}));
}

}  // namespace
