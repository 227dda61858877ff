/*
 * Runs ffmpeg, ffprobe and graphrun as child processes and turns their text output into values the
 * tests can compare. Clips are encoded on first request into one scratch folder, and their paths
 * are kept for the rest of the process. The log helpers scan a run's output with regular
 * expressions. RecordUntilSignal raises the writer's trace level in the registry before it starts
 * graphrun, because the lines it counts, and those LastLoggedVideoTime reads afterwards, come from
 * that trace.
 */
#include "mp4_graphrun_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <mutex>
#include <regex>

#include "tests/core/plugins/isowriter/box/e2e_support.h"
#include "tests/support/wait_until.h"
#include "winbase/registry.h"

namespace mp4e2e {
namespace {

std::string Arguments(ClipKind kind) {
  switch (kind) {
    case ClipKind::kH264Aac:
      // -itsoffset acts on the input that follows it, so only the sine is delayed and the audio
      // starts late.
      return "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -itsoffset 0.5 -f lavfi "
             "-i sine=frequency=440:sample_rate=48000 -t 4 -map 0:v -map 1:a -c:v libx264 -bf 3 "
             "-x264-params b-pyramid=normal -pix_fmt yuv420p -c:a aac -ac 2";
    case ClipKind::kLongH264Aac:
      // -g and -keyint_min of 48 with scene cuts off fix the key frames at every 48th frame, 48 /
      // 25 = 1.92 s. The segment tests count on this: 6 x 48 = 288 frames in a file cut at 11.52
      // s.
      return "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 35 "
             "-c:v libx264 -bf 3 -g 48 -keyint_min 48 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2";
  }
  return "";
}

// Keeps the shell from splitting a path; the text itself must hold no single quote, which would
// end the quoting.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace

const orvatest::TempDir& ScratchDir() {
  static const orvatest::TempDir dir("isowriter-e2e");
  return dir;
}

bool MakeClip(const std::string& arguments, const std::string& path) {
  // The arguments stay unquoted so that the shell splits them. After 300 s timeout ends ffmpeg,
  // with a kill 5 s later if needed, and its nonzero status counts as a failure.
  return orvatest::RunCommand("timeout -k 5 300 ffmpeg -nostdin -v error -y " + arguments + " " + Quote(path)) == 0;
}

std::string Clip(ClipKind kind) {
  static std::mutex lock;
  static std::map<ClipKind, std::string> made;
  // Held while ffmpeg runs, so a second caller waits for the clip instead of writing the same
  // file.
  std::lock_guard guard(lock);
  if (const auto found = made.find(kind); found != made.end()) return found->second;
  const std::string path = (ScratchDir() / (kind == ClipKind::kH264Aac ? "h264aac.mp4" : "long.mp4")).string();
  // A failure is kept too, as an empty path: later calls fail at once and do not run ffmpeg again.
  made[kind] = MakeClip(Arguments(kind), path) ? path : "";
  return made[kind];
}

e2e::GraphrunResult Record(const std::string& source, const std::string& sink, const std::string& dest,
                           const std::string& extra) {
  return e2e::RunGraphrun("--source " + Quote(source) + " --sink " + sink + " --dest " + Quote(dest) + " " + extra,
                          120);
}

std::vector<int> MuxStatuses(const std::string& output) {
  const std::regex status("EC_ORVA_MP4_MUX_STATUS status=(\\d+)");
  std::vector<int> values;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), status); it != std::sregex_iterator(); ++it) {
    values.push_back(std::stoi((*it)[1]));
  }
  return values;
}

std::vector<std::string> FinishedFiles(const std::string& output) {
  // The name ends at the first white space, so the destination path must have none.
  const std::regex finished("status=2 file=(\\S+)");
  std::vector<std::string> files;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), finished); it != std::sregex_iterator(); ++it) {
    files.push_back((*it)[1]);
  }
  return files;
}

std::string MajorBrand(const std::string& path) {
  const std::vector<uint8_t> head = e2e::ReadBytes(path, 0, 12);
  // A box starts with a 4-byte size and a 4-byte type; in ftyp the 4-byte major brand follows,
  // hence 12 bytes. A shorter file gives an empty brand.
  if (head.size() < 12 || std::string(head.begin() + 4, head.begin() + 8) != "ftyp") return "";
  return std::string(head.begin() + 8, head.begin() + 12);
}

int CountPackets(const std::string& path, const std::string& kind) {
  int status = -1;
  const std::string text = orvatest::RunCommandOutput("ffprobe -v error -count_packets -select_streams " + kind +
                                                          ":0 -show_entries stream=nb_read_packets -of csv=p=0 " +
                                                          Quote(path) + " | head -n 1",
                                                      &status);
  // A pipeline's status is that of its last command, head, so a failing ffprobe shows as empty
  // text, not as a status.
  return status != 0 || text.empty() ? -1 : std::stoi(text);
}

void SetRegistryNumber(const wchar_t* key, const wchar_t* name, DWORD value) {
  HKEY handle = nullptr;
  // ASSERT_EQ needs a function returning void, and a failure leaves only this function, not its
  // caller.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(handle);
}

namespace {
const std::regex kVideoSampleLine("Video STTS \\d+  \\d+  (\\d+)  ");
// The sink's line for each video unit it takes (the first track is the video of these clips). The
// sample table's lines do not tell progress: a movie box reserved in advance lists them at the start.
const std::regex kVideoUnitTaken("Adding sample to list track 0 ");
}  // namespace

double LastLoggedVideoTime(const std::string& output) {
  double last = 0;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), kVideoSampleLine); it != std::sregex_iterator();
       ++it) {
    // The logged number is in microseconds: 2960000 gives 2.96 s. With B frames the times need not
    // rise from line to line, so the greatest is kept, not the last; without a matching line the
    // result is 0.
    last = std::max(last, std::stod((*it)[1]) / 1e6);
  }
  return last;
}

e2e::GraphrunResult RecordUntilSignal(const std::string& arguments, int frames, int signal) {
  const wchar_t* key = L"SOFTWARE\\DebugOrva\\isowriter.so";
  SetRegistryNumber(key, L"TRACE", 7);
  e2e::GraphrunResult result;
  {
    e2e::GraphrunProcess process(arguments, 600);
    constexpr int kLimitMs = std::chrono::milliseconds(orvatest::kEventually).count();
    for (int tabled = 0, from = 0; tabled < frames; ++tabled) {
      // The limit applies to each unit, not to the whole recording. Searching on from the line
      // after the last match keeps one line from being counted twice.
      const int index = process.WaitForLine(kVideoUnitTaken, kLimitMs, from);
      // No further unit was seen: the signal is sent all the same, and the caller judges the run
      // by its status and output.
      if (index < 0) break;
      from = index + 1;
    }
    if (signal == SIGKILL) {
      process.Crash();
    } else {
      process.Signal(signal);
    }
    result.status = process.Wait();
    // Read after Wait, so the lines written while graphrun was ending are included.
    result.output = process.Output();
  }
  SetRegistryNumber(key, L"TRACE", 1);
  return result;
}

}  // namespace mp4e2e
