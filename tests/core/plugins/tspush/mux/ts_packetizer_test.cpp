// Packets, PES headers, adaptation fields, PCR and null packets.
#include <gtest/gtest.h>

#include <limits>

#include "core/plugins/tspush/mux/ts_clock.h"
#include "core/plugins/tspush/mux/ts_packet.h"
#include "core/plugins/tspush/mux/ts_packetizer.h"
#include "core/plugins/tspush/mux/ts_pes_header.h"
#include "core/plugins/tspush/mux/ts_tables.h"
#include "ts_test_support.h"
#include "writer/track_format.h"

using namespace tstest;

namespace {

constexpr LONG kVideoPid = 769;  // 0x301
constexpr LONG kAudioPid = 770;  // 0x302

class TsPacketizerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(packetizer_.Open(TsPacketizerSettings{.datagram_size = 20 * kTsPacketSize})); }

  Bytes Packet(int slot) const { return Slice(packetizer_.Buffer(), static_cast<size_t>(slot) * kTsPacketSize, kTsPacketSize); }
  Bytes LastPacket() const { return Packet(packetizer_.PacketsInBuffer() - 1); }
  // Writes one packet of the unit; the test fails when nothing was written.
  Bytes Write(BS::track_t& track, const UnitPtr& unit) {
    EXPECT_TRUE(packetizer_.PacketizeTrackData(&track, unit.get(), true, true));
    return LastPacket();
  }

  CTsPacketizer packetizer_;
  std::unique_ptr<BS::track_t> audio_ = MakeTrack(BS::kTrackAudio, BS::kCodecAac, kAudioPid, false);
  std::unique_ptr<BS::track_t> video_ = MakeTrack(BS::kTrackVideo, BS::kCodecH264, kVideoPid, true);
};

bool HasPcr(const Bytes& packet) { return (packet[3] & 0x20) && packet[4] > 0 && (packet[5] & 0x10); }

}  // namespace

TEST(TsClockTest, PesTimestampsAreShiftedBy300Ms) {
  const std::pair<LONGLONG, LONGLONG> cases[] = {{0, 27000}, {-300, 0}, {1000, 117000}, {40, 30600}};
  for (const auto& [ms, ticks] : cases) EXPECT_EQ(PesTimestampFromMs(ms), ticks) << ms;
}

// The ends of the range a media sample's time can have; the product overflowed.
TEST(TsClockTest, PesTimestampsOfExtremeTimesKeepTheirLow33Bits) {
  const std::pair<LONGLONG, LONGLONG> cases[] = {{-922337203685477, 5016548854}, {922337203685477, 3573439738}};
  for (const auto& [ms, ticks] : cases) EXPECT_EQ(PesTimestampFromMs(ms) & 0x1FFFFFFFF, ticks) << ms;
}

TEST(TsClockTest, PcrBaseAndExtension) {
  struct Case {
    double seconds;
    ULONGLONG base;
    DWORD extension;
  };
  const Case cases[] = {
      {10.0000037, 900000, 100},          // 270000099.9 ticks round to 270000100
      {0.1, 9000, 0},
      {299.0 / 27000000.0, 0, 299},
      {-0.5, 0, 0},                       // negative times are written as 0
      {8589934592.0 / 90000.0 + 0.1, 9000, 0},  // the base wraps after 2^33 ticks
      {1e12, 8284340219, 206},                  // far beyond the tick count's range
      {std::numeric_limits<double>::infinity(), 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    const TsPcr pcr = PcrFromSeconds(c.seconds);
    EXPECT_EQ(pcr.base, c.base) << c.seconds;
    EXPECT_EQ(pcr.extension, c.extension) << c.seconds;
  }
}

TEST(TsPesHeaderTest, TimestampFlagsFollowTheUnitTimes) {
  struct Case {
    const char* name;
    bool video;
    LONGLONG dts, pts;
    Bytes expected;
  };
  const Case cases[] = {
      {"audio PTS only", false, 0, 0, FromHex("000001C0 01A9 84 80 05 210001D2F1")},
      {"video PTS and DTS", true, 0, 80, FromHex("000001E0 0000 84 C0 0A 3100030B31 110001D2F1")},
      {"no times", false, BS::kNoTime, BS::kNoTime, FromHex("000001C0 01A4 84 00 00")},
      {"decode time only", true, 0, BS::kNoTime, FromHex("000001E0 0000 84 80 05 210001D2F1")},
      // 2^33 + 28 ticks: the 33-bit field keeps the low bits.
      {"clock wrap", false, 95443418, 95443418, FromHex("000001C0 01A9 84 80 05 2100010039")},
  };
  for (const Case& c : cases) {
    const UnitPtr unit = MakeUnit(417, c.dts, c.pts);
    BYTE header[kMaxPesHeaderSize];
    const int length = WritePesHeader(header, c.video, *unit);
    EXPECT_EQ(Slice(header, 0, static_cast<size_t>(length)), c.expected) << c.name;
  }
}

TEST(TsPesHeaderTest, AudioUnitTooLongForTheLengthFieldIsUnbounded) {
  const UnitPtr fits = MakeUnit(65535 - 8, 0, 0);
  const UnitPtr tooLong = MakeUnit(65535 - 7, 0, 0);
  BYTE header[kMaxPesHeaderSize];
  WritePesHeader(header, false, *fits);
  EXPECT_EQ(header[4] << 8 | header[5], 65535);
  WritePesHeader(header, false, *tooLong);
  EXPECT_EQ(header[4] << 8 | header[5], 0);
}

TEST_F(TsPacketizerTest, AudioUnitIsSplitIntoFullPacketsAndAStuffedLastOne) {
  const UnitPtr unit = MakeUnit(417, 0, 0);
  const BYTE* bytes = unit->data;
  EXPECT_EQ(Write(*audio_, unit),
            Concat({FromHex("47430210 000001C001A9848005210001D2F1"), Slice(bytes, 0, 170)}));
  EXPECT_EQ(Write(*audio_, unit), Concat({FromHex("47030211"), Slice(bytes, 170, 184)}));
  EXPECT_EQ(Write(*audio_, unit), Concat({FromHex("47030232 78 20"), Repeat(0xFF, 119), Slice(bytes, 354, 63)}));
  EXPECT_EQ(TsData(*audio_).bytes_sent, 417);
  EXPECT_EQ(TsData(*audio_).continuity_counter, 3);
}

TEST_F(TsPacketizerTest, LastPacketWith183BytesLeftHasAnEmptyAdaptationField) {
  const UnitPtr unit = MakeUnit(170 + 183, 0, 0);
  Write(*audio_, unit);
  EXPECT_EQ(Write(*audio_, unit), Concat({FromHex("47030231 00"), Slice(unit->data, 170, 183)}));
}

TEST_F(TsPacketizerTest, PcrPacketsCarryTheMuxClockAndStuffTheTail) {
  const UnitPtr unit = MakeUnit(157 + 10, 0, 80);
  packetizer_.SetMuxClock(10.0000037);
  EXPECT_EQ(Write(*video_, unit), Concat({FromHex("47430130 07 30 0006DDD07E64 000001E0000084C00A3100030B31110001D2F1"),
                                          Slice(unit->data, 0, 157)}));
  packetizer_.SetMuxClock(10.1);  // PCR base 909000, extension 0
  EXPECT_EQ(Write(*video_, unit),
            Concat({FromHex("47030131 AD 30 0006EF647E00"), Repeat(0xFF, 166), Slice(unit->data, 157, 10)}));
  EXPECT_EQ(packetizer_.LastPcrTime(), 10.1);
}

TEST_F(TsPacketizerTest, VariableRatePcrAtMostOncePerInterval) {
  const UnitPtr unit = MakeUnit(184 * 12, 0, 0);
  const std::pair<double, bool> steps[] = {
      {0.000, true}, {0.000, false}, {0.010, false}, {0.020, true}, {0.039, false}, {0.040, true},
      {0.100, true}, {0.100, false}, {0.119, false}, {0.500, true},
  };
  for (const auto& [clock, expectPcr] : steps) {
    packetizer_.SetMuxClock(clock);
    EXPECT_EQ(HasPcr(Write(*video_, unit)), expectPcr) << clock;
  }
  packetizer_.SetMuxClock(5.0);
  EXPECT_FALSE(HasPcr(Write(*audio_, unit))) << "a track without the PCR flag never carries one";
  packetizer_.ResetLastPcrTime();
  EXPECT_TRUE(HasPcr(Write(*video_, unit))) << "after a reset the next packet carries a PCR";
}

TEST_F(TsPacketizerTest, ContinuityCounterWrapsAndOnlyTheFirstPacketStartsTheUnit) {
  const UnitPtr unit = MakeUnit(184 * 40, BS::kNoTime, BS::kNoTime);
  for (int i = 0; i < 40; ++i) {
    if (packetizer_.IsBufferFull()) packetizer_.EmptyBuffer();
    const Bytes packet = Write(*audio_, unit);
    EXPECT_EQ(packet[3] & 0x0F, i % 16) << i;
    EXPECT_EQ((packet[1] & 0x40) != 0, i == 0) << i;
  }
}

TEST_F(TsPacketizerTest, SectionIsWrittenAsPayloadPaddedWith0xFF) {
  auto pat = MakeTrack(0, BS::kCodecNone, kPatPid, false);
  const UnitPtr section(BuildPatSection(TsProgramIds{}, 0.0));
  ASSERT_TRUE(packetizer_.PacketizeTrackData(pat.get(), section.get(), false, false));
  EXPECT_EQ(LastPacket(), Concat({FromHex("47400010 00 00B00D0001C300000001E300D6A51050"), Repeat(0xFF, 167)}));
  EXPECT_EQ(TsData(*pat).bytes_sent, 17);
}

TEST_F(TsPacketizerTest, NullPacket) {
  ASSERT_TRUE(packetizer_.WritePadding());
  EXPECT_EQ(LastPacket(), Concat({FromHex("471FFF11"), Repeat(0xFF, 184)}));
  EXPECT_EQ(packetizer_.NullPackets(), 1);
  EXPECT_EQ(packetizer_.BitBalance(), 1504);
}

TEST(TsPacketizerBufferTest, FullBufferAndMissingPiecesWriteNothing) {
  CTsPacketizer packetizer;
  ASSERT_TRUE(packetizer.Open(TsPacketizerSettings{.datagram_size = 2 * kTsPacketSize + 100}));
  EXPECT_EQ(packetizer.PacketsPerBuffer(), 2);
  auto audio = MakeTrack(BS::kTrackAudio, BS::kCodecAac, kAudioPid, false);
  auto noTsData = std::make_unique<BS::track_t>(BS::kTrackAudio, BS::TrackFormat{}, nullptr, 0, nullptr);
  const UnitPtr unit = MakeUnit(1000, 0, 0);

  EXPECT_FALSE(packetizer.PacketizeTrackData(nullptr, unit.get(), true, true));
  EXPECT_FALSE(packetizer.PacketizeTrackData(audio.get(), nullptr, true, true));
  EXPECT_FALSE(packetizer.PacketizeTrackData(noTsData.get(), unit.get(), true, true));
  EXPECT_EQ(packetizer.PacketsInBuffer(), 0);

  EXPECT_TRUE(packetizer.PacketizeTrackData(audio.get(), unit.get(), true, true));
  EXPECT_TRUE(packetizer.WritePadding());
  EXPECT_TRUE(packetizer.IsBufferFull());
  EXPECT_FALSE(packetizer.PacketizeTrackData(audio.get(), unit.get(), true, true));
  EXPECT_FALSE(packetizer.WritePadding());
  EXPECT_EQ(TsData(*audio).bytes_sent, 170);
  EXPECT_EQ(TsData(*audio).continuity_counter, 1);

  packetizer.EmptyBuffer();
  EXPECT_TRUE(packetizer.PacketizeTrackData(audio.get(), unit.get(), true, true));
  EXPECT_EQ(packetizer.Buffer()[3], 0x11);  // the unit goes on where it stopped
}

TEST(TsPacketizerBufferTest, BufferMustHoldOnePacket) {
  CTsPacketizer packetizer;
  EXPECT_FALSE(packetizer.Open(TsPacketizerSettings{.datagram_size = kTsPacketSize - 1}));
  EXPECT_FALSE(packetizer.WritePadding());
  EXPECT_TRUE(packetizer.Open(TsPacketizerSettings{.datagram_size = kTsPacketSize}));
  EXPECT_TRUE(packetizer.WritePadding());
}

TEST(TsPacketizerConstantRateTest, PcrFromThePacketCountAtMost100MsApart) {
  struct Case {
    LONG muxRate;
    int packetsPerPcr;
    Bytes pcrField;  // base 9000 (0.1 s), extension 0
  };
  const Case cases[] = {{1504000, 100, FromHex("00001194 7E00")}, {752000, 50, FromHex("00001194 7E00")}};
  for (const Case& c : cases) {
    CTsPacketizer packetizer;
    ASSERT_TRUE(packetizer.Open(TsPacketizerSettings{.datagram_size = 200 * kTsPacketSize, .mux_rate = c.muxRate}));
    auto video = MakeTrack(BS::kTrackVideo, BS::kCodecH264, kVideoPid, true);
    const UnitPtr unit = MakeUnit(184 * 200, 0, 0);
    const int nullPackets = c.packetsPerPcr / 2;  // null packets count towards the PCR too
    for (int i = 0; i < nullPackets; ++i) ASSERT_TRUE(packetizer.WritePadding());
    for (int i = nullPackets; i < c.packetsPerPcr; ++i) {
      ASSERT_TRUE(packetizer.PacketizeTrackData(video.get(), unit.get(), true, true));
      const BYTE* packet = packetizer.Buffer() + i * kTsPacketSize;
      EXPECT_EQ(packet[3] & 0x20, i + 1 == c.packetsPerPcr ? 0x20 : 0) << c.muxRate << " packet " << i;
    }
    const BYTE* last = packetizer.Buffer() + (c.packetsPerPcr - 1) * kTsPacketSize;
    EXPECT_EQ(Slice(last, 4, 2), FromHex("07 30")) << c.muxRate;
    EXPECT_EQ(Slice(last, 6, 6), c.pcrField) << c.muxRate;
    EXPECT_DOUBLE_EQ(packetizer.ConstantRatePcrTime(), 0.1);
  }
}
