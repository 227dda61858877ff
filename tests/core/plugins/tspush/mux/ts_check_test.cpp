// The stream checker the end-to-end runs rely on must see the faults it looks
// for: a stream from the test driver passes, each damaged copy fails with its
// own message.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "core/plugins/tspush/mux/ts_packet.h"
#include "support/temp_dir.h"
#include "ts_mux_driver.h"
#include "writer/track_format.h"

using namespace tstest;

namespace {

// One second of 25 video units of 1500 bytes and 40 audio units of 400 bytes.
Bytes DriverStream() {
  std::deque<std::unique_ptr<BS::track_t>> tracks;
  tracks.push_back(MakeTrack(BS::kTrackVideo, BS::kCodecH264, kVideoPid, true));
  tracks.push_back(MakeTrack(BS::kTrackAudio, BS::kCodecMpeg1Audio, 770, false));
  // The queue holds plain pointers, so release() gives up each unit's ownership here.
  for (int i = 0; i < 25; ++i) tracks[0]->queue.push_back(MakeUnit(1500, i * 40, i * 40 + 80).release());
  for (int i = 0; i < 40; ++i) tracks[1]->queue.push_back(MakeUnit(400, i * 24, i * 24).release());
  return MultiplexTracks(tracks, MuxDriverSettings{});
}

// Finds the packet of a PID by its occurrence, counted from 0. The PID is the low five bits of the
// second byte followed by the third: 0x03 0x01 gives 769. The count goes down only on a match,
// because && skips the decrement for other PIDs. If nothing is found, the test is marked failed
// and offset 0 is returned.
size_t FindPacket(const Bytes& ts, LONG pid, int occurrence) {
  for (size_t offset = 0; offset + kTsPacketSize <= ts.size(); offset += kTsPacketSize) {
    if (((ts[offset + 1] & 0x1F) << 8 | ts[offset + 2]) == pid && occurrence-- == 0) return offset;
  }
  ADD_FAILURE() << "no such packet";
  return 0;
}

// Sets PTS and DTS of the video unit after the `occurrence`th one to 0, so
// that it arrives after it is due.
Bytes ZeroTimestamps(Bytes ts, int occurrence) {
  // The start code prefix followed by 0xE0, the stream id of the first video stream.
  const Bytes startCode = {0x00, 0x00, 0x01, 0xE0};
  auto at = ts.begin();
  // The loop searches occurrence + 1 times, so 10 reaches the unit with index 10, which
  // DriverStream queues at 10 * 40 = 400 ms.
  for (int i = 0; i <= occurrence; ++i) at = std::search(at + 1, ts.end(), startCode.begin(), startCode.end());
  // Two five-byte fields, PTS and DTS, with time 0 but their prefix and marker bits kept, so that
  // the header still parses. They begin 9 bytes into the PES header, after start code, length,
  // flags and header length. The header must carry both times, or the second field would overwrite
  // payload.
  const Bytes zeroTimes = {0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01};
  std::copy(zeroTimes.begin(), zeroTimes.end(), at + 9);
  return ts;
}

}  // namespace

TEST(TsCheckTest, FindsEachFault) {
  const Bytes good = DriverStream();
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
    std::string arguments;
    std::string expected;  // empty: the check passes
  };
  // The rows whose damage returns the stream as it is test the checker's options: the stream is
  // sound, but the limit, PID or stream list asked for does not match it.
  const Case cases[] = {
      {"intact", [](Bytes ts) { return ts; }, "", ""},
      {"lost packet",
       [](Bytes ts) {
         // Taking out one whole packet keeps the packet grid intact, so what remains to be seen is
         // the jump in that PID's counter.
         const auto at = ts.begin() + static_cast<std::ptrdiff_t>(FindPacket(ts, kVideoPid, 5));
         ts.erase(at, at + kTsPacketSize);
         return ts;
       },
       "", "PID 769: continuity counter"},
      {"damaged PAT",
       [](Bytes ts) {
         // Flips one bit inside the second PAT. Table id and section length lie before it and stay
         // readable, so the checker gets as far as the CRC.
         ts[FindPacket(ts, 0, 1) + 12] ^= 0x01;
         return ts;
       },
       "", "table 0x00 has a bad CRC"},
      {"cut file",
       [](Bytes ts) {
         ts.resize(ts.size() - 10);
         return ts;
       },
       "", "not a whole number of packets"},
      {"PCR too sparse", [](Bytes ts) { return ts; }, " --max-pcr-gap-ms 30", "PCR gap 40.000 ms exceeds 30"},
      {"other PCR PID", [](Bytes ts) { return ts; }, " --pcr-pid 770", "PCR_PID is 769, expected 770"},
      {"unit after its decode time", [](Bytes ts) { return ZeroTimestamps(ts, 10); }, "",
       "PID 769: unit arrives 400.000 ms after its decode time"},
      {"other streams", [](Bytes ts) { return ts; }, " --streams 769:0x1b", "PMT announces 769:0x1b,770:0x03"},
  };
  orvatest::TempDir dir("tscheck");
  for (const Case& c : cases) {
    const auto path = dir / "damaged.ts";
    // The damage function takes its stream by value, so every case starts from the same good copy.
    const Bytes ts = c.damage(good);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
    int status = -1;
    // The case's own arguments come last, so its gap limit of 30 replaces the general 40.
    const std::string report = orvatest::RunCommandOutput(
        "python3 " TS_CHECK_SCRIPT " '" + path.string() + "' --max-pcr-gap-ms 40" + c.arguments, &status);
    // Python also exits with 1 on an uncaught error, so the status alone proves little and the
    // message has to match too.
    EXPECT_EQ(status, c.expected.empty() ? 0 : 1) << c.name << "\n" << report;
    if (!c.expected.empty()) {
      EXPECT_NE(report.find(c.expected), std::string::npos) << c.name << "\n" << report;
    }
  }
}
