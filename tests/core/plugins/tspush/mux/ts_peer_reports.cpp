/*
 * Runs external stream analysers on a file and reads figures out of their printed text with
 * regular expressions. A tsreport run that fails, or one that shows no PCR, fails the calling test
 * and prints the text; a dvbinfo run that fails is told apart by a result of -1.
 */
#include "ts_peer_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/temp_dir.h"

namespace tstest {

TsReport ReadTsReport(const std::filesystem::path& file) {
  int status = -1;
  const std::string text = orvatest::RunCommandOutput("timeout -k 5 120 tsreport -b '" + file.string() + "'", &status);
  EXPECT_EQ(status, 0) << text;
  TsReport report;
  std::smatch match;
  if (std::regex_search(text, match, std::regex(R"(PCRs found: (\d+), Bad \(>\.1s\) gaps: (\d+), Max gap: (\d+)t)"))) {
    report.pcrs = std::stoi(match[1]);
    report.badGaps = std::stoi(match[2]);
    report.maxGapTicks = std::stol(match[3]);
  }
  const std::regex lead(R"(Minimum difference was +(-?\d+)t)");
  // The line can occur more than once in the text; the smallest lead counts.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), lead); it != std::sregex_iterator(); ++it)
    report.minTimestampLead = std::min(report.minTimestampLead, std::stol((*it)[1]));
  EXPECT_GT(report.pcrs, 0) << text;
  return report;
}

int CounterJumps(const std::string& dvbinfo) {
  const std::regex discontinuity(R"(discontinuity \(pid \d+ 0x[0-9a-f]+ found (\d+) expected (\d+)\))");
  int jumps = 0;
  for (auto it = std::sregex_iterator(dvbinfo.begin(), dvbinfo.end(), discontinuity); it != std::sregex_iterator();
       ++it) {
    // Found 4 where 5 was expected is a repeated counter and is left out; found 7 where 5 was
    // expected is a jump.
    if (std::stoi((*it)[1]) != std::stoi((*it)[2]) - 1) ++jumps;
  }
  return jumps;
}

int DvbinfoCounterJumps(const std::filesystem::path& file) {
  int status = -1;
  const std::string text =
      orvatest::RunCommandOutput("timeout -k 5 120 dvbinfo -f '" + file.string() + "' -d warn 2>&1", &status);
  return status == 0 ? CounterJumps(text) : -1;
}

}  // namespace tstest
