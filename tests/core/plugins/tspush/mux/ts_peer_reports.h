// What the independent transport stream readers report about a stream:
// tsreport's PCR and timing summary and dvbinfo's continuity warnings.
#pragma once

#include <climits>
#include <filesystem>
#include <string>

namespace tstest {

// tsreport's PCR summary and the least time from the PCR to a decode or
// presentation time (negative when a unit arrives after it is due).
struct TsReport {
  int pcrs = -1;
  int badGaps = -1;
  long maxGapTicks = -1;  // 90 kHz
  long minTimestampLead = LONG_MAX;
};

TsReport ReadTsReport(const std::filesystem::path& file);

// The continuity counter discontinuities `dvbinfo -f FILE -d warn` reports,
// less those where the counter repeats: dvbinfo expects a step after a packet
// without payload (a PCR-only packet), where ISO/IEC 13818-1 keeps the
// counter (so do ffmpeg's own PCR-only packets, which dvbinfo reports the
// same way).
int CounterJumps(const std::string& dvbinfo);
// Runs dvbinfo on the file and answers CounterJumps of what it reports; -1 when it failed.
int DvbinfoCounterJumps(const std::filesystem::path& file);

}  // namespace tstest
