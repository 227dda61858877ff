/*
 * Builds timed metadata samples that carry a clock reading as AMF0 data, and the bare amf0 sample
 * entry for their track. MP4Sample_NewOnFI has MakeTexts turn the seconds and microseconds into
 * UTC texts, then writes the name onFI and an array with the time, preceded by the date when there
 * is one.
 */
#include "core/plugins/isowriter/box/mp4_timed_metadata.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "codecs/bit_writer.h"
#include "core/plugins/isowriter/box/mp4_sample_entry.h"

namespace {

constexpr uint8_t kAmfString = 0x02;
constexpr uint8_t kAmfEcmaArray = 0x08;
constexpr uint8_t kAmfObjectEnd = 0x09;
constexpr int kFirstDatedYear = 1981;

struct ClockTexts {
  std::string date;  // empty when the clock is no calendar time
  std::string time;
};

std::string Format(const char* format, const std::tm& fields) {
  char text[64];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  const size_t length = std::strftime(text, sizeof(text), format, &fields);
  return std::string(text, length);
}

ClockTexts MakeTexts(int64_t seconds, int64_t microseconds) {
  const std::time_t clock = static_cast<std::time_t>(seconds);
  std::tm fields{};
  ClockTexts texts;
  if (gmtime_r(&clock, &fields) != nullptr) {
    // A clock that starts near zero falls in 1970 and gets no date, only a time.
    if (fields.tm_year + 1900 >= kFirstDatedYear) texts.date = Format("%d-%m-%Y", fields);
  } else {
    // Beyond what the calendar functions take: the time of day alone.
    fields = std::tm{};
    // The same time of day as the calendar would give: 90061 seconds become 01:01:01.
    fields.tm_sec = static_cast<int>(seconds % 60);
    fields.tm_min = static_cast<int>(seconds / 60 % 60);
    fields.tm_hour = static_cast<int>(seconds / 3600 % 24);
    fields.tm_yday = static_cast<int>(seconds / 86400 % 365);
  }
  char millis[32];
  // The microseconds are the part within the second, below 1000000, which keeps this to three
  // digits: 45678 becomes .045.
  std::snprintf(millis, sizeof(millis), ".%03lld", static_cast<long long>(microseconds / 1000));
  texts.time = Format("%H:%M:%S", fields) + millis;
  return texts;
}

// A key has a 16-bit length but no type marker, unlike the string values written by PutString.
void PutKey(BitWriter* writer, const char* key) {
  writer->PutBits(16, static_cast<uint32_t>(std::strlen(key)));
  writer->PutBytes(key, std::strlen(key));
}

void PutString(BitWriter* writer, const std::string& text) {
  writer->PutBits(8, kAmfString);
  writer->PutBits(16, static_cast<uint32_t>(text.size()));
  writer->PutBytes(text.data(), text.size());
}

}  // namespace

BoxBuffer* MP4Writer_AMF0Entry() {
  BoxBuffer* entry = BoxBuffer_NewBox(MP4_FOURCC('a', 'm', 'f', '0'));
  MP4Writer_PutEntryHeader(entry);
  return entry;
}

SampleBlock* MP4Sample_NewOnFI(int64_t seconds, int64_t microseconds) {
  const ClockTexts texts = MakeTexts(seconds, microseconds);
  const bool dated = !texts.date.empty();
  // A generous upper bound: a dated sample with a 12-character time and a 10-character date
  // reserves 157 bytes and uses 51. The block's size is therefore set from the writer at the end.
  const size_t capacity = texts.time.size() + (dated ? texts.date.size() + 135 : 128);
  SampleBlock* block = block_New(capacity);
  if (block == nullptr) return nullptr;

  BitWriter writer(block->data, capacity);
  PutString(&writer, "onFI");
  writer.PutBits(8, kAmfEcmaArray);
  // This count must match the pairs written below, so a new key has to be added here too.
  writer.PutBits(32, dated ? 2 : 1);
  if (dated) {
    PutKey(&writer, "sd");
    PutString(&writer, texts.date);
  }
  PutKey(&writer, "st");
  PutString(&writer, texts.time);
  writer.PutBits(16, 0);  // empty key: the end of the array
  writer.PutBits(8, kAmfObjectEnd);
  block->size = writer.BytesWritten();
  return block;
}
