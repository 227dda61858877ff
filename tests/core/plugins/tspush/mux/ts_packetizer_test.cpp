// Packets, PES headers, adaptation fields, PCR and null packets.
#include "core/plugins/tspush/mux/ts_packetizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "common/log_capture.h"
#include "core/plugins/tspush/mux/ts_clock.h"
#include "core/plugins/tspush/mux/ts_packet.h"
#include "core/plugins/tspush/mux/ts_pes_header.h"
#include "core/plugins/tspush/mux/ts_random_access.h"
#include "core/plugins/tspush/mux/ts_tables.h"
#include "ts_test_support.h"
#include "writer/track_format.h"

using namespace tstest;

namespace {

// The settings name no mux rate, and the tests on this fixture expect variable rate behaviour. The
// buffer holds 20 packets, so a test that writes more has to empty it. Only the video track is
// made with the PCR flag.
class TsPacketizerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(packetizer_.Open(TsPacketizerSettings{.datagram_size = 20 * kTsPacketSize})); }

  Bytes Packet(int slot) const {
    return Slice(packetizer_.Buffer(), static_cast<size_t>(slot) * kTsPacketSize, kTsPacketSize);
  }
  // Needs at least one packet in the buffer, as the slot is the packet count less one.
  Bytes LastPacket() const { return Packet(packetizer_.PacketsInBuffer() - 1); }
  // Writes one packet of the unit; the test fails when nothing was written.
  Bytes Write(BS::track_t& track, const UnitPtr& unit) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that has a result.
    EXPECT_TRUE(packetizer_.PacketizeTrackData(&track, unit.get(), true, true));
    return LastPacket();
  }

  CTsPacketizer packetizer_;
  std::unique_ptr<BS::track_t> audio_ = MakeTrack(BS::kTrackAudio, BS::kCodecAac, kAudioPid, false);
  std::unique_ptr<BS::track_t> video_ = MakeTrack(BS::kTrackVideo, BS::kCodecH264, kVideoPid, true);
};

// Bit 0x20 of byte 3 announces an adaptation field, byte 4 is its length and bit 0x10 of byte 5
// the PCR flag. The length has to be checked first: an empty field has no flags byte, and byte 5
// is then already payload.
bool HasPcr(const Bytes& packet) { return (packet[3] & 0x20) && packet[4] > 0 && (packet[5] & 0x10); }

// Call it only on a packet that has a PCR, which starts at byte 6 after header, field length and
// flags. The 33-bit base takes four bytes and the top bit of the fifth; six reserved bits are
// skipped before the 9-bit extension. 0006DDD07E64 gives base 786432 + 113152 + 416 = 900000 and
// extension 100, so 270000100 ticks of 27 MHz or about 10.0000037 s.
double PcrSeconds(const BYTE* packet) {
  const BYTE* pcr = packet + 6;
  const ULONGLONG base = static_cast<ULONGLONG>(pcr[0]) << 25 | pcr[1] << 17 | pcr[2] << 9 | pcr[3] << 1 | pcr[4] >> 7;
  return static_cast<double>(base * 300 + ((pcr[4] & 1) << 8 | pcr[5])) / 27000000.0;
}

// A unit of the given NAL units, each behind a 4-byte start code.
UnitPtr AnnexBUnit(std::initializer_list<Bytes> nals) {
  Bytes bytes;
  for (const Bytes& nal : nals) bytes = Concat({bytes, FromHex("00000001"), nal});
  // The size is known only after joining, so the unit is made last and its contents are then
  // overwritten.
  UnitPtr unit = MakeUnit(static_cast<LONG>(bytes.size()), 0, 0);
  std::copy(bytes.begin(), bytes.end(), unit->data);
  return unit;
}

}  // namespace

// The result is (ms + 300) * 90 ticks of 90 kHz: 40 ms gives 340 * 90 = 30600, and -300 ms is the
// earliest time that does not come out negative.
TEST(TsClockTest, PesTimestampsAreShiftedBy300Ms) {
  const std::pair<LONGLONG, LONGLONG> cases[] = {{0, 27000}, {-300, 0}, {1000, 117000}, {40, 30600}};
  for (const auto& [ms, ticks] : cases) EXPECT_EQ(PesTimestampFromMs(ms), ticks) << ms;
}

// The ends of the range a media sample's time can have; the product overflowed.
TEST(TsClockTest, PesTimestampsOfExtremeTimesKeepTheirLow33Bits) {
  // For the positive end, (922337203685477 + 300) * 90 = 83010348331719930, whose low 33 bits are
  // 3573439738. The mask limits the comparison to the bits that a PES timestamp field holds.
  const std::pair<LONGLONG, LONGLONG> cases[] = {{-922337203685477, 5016548854}, {922337203685477, 3573439738}};
  for (const auto& [ms, ticks] : cases) EXPECT_EQ(PesTimestampFromMs(ms) & 0x1FFFFFFFF, ticks) << ms;
}

// The time becomes 27 MHz ticks; the base is ticks / 300 and the extension the remainder, 0 to
// 299. So 0.1 s is 2700000 ticks, base 9000 and extension 0.
TEST(TsClockTest, PcrBaseAndExtension) {
  struct Case {
    double seconds;
    ULONGLONG base;
    DWORD extension;
  };
  // 1e12 s is 2.7e19 ticks, more than an unsigned 64-bit integer holds, so the wrap has to be
  // taken before the conversion to an integer. Infinity and NaN have no integer value at all and
  // are expected as 0.
  const Case cases[] = {
      {10.0000037, 900000, 100},  // 270000099.9 ticks round to 270000100
      {0.1, 9000, 0},
      {299.0 / 27000000.0, 0, 299},
      {-0.5, 0, 0},                             // negative times are written as 0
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
  // After the stream id comes the length: for audio the bytes behind the field, 417 + 8 = 425 =
  // 0x01A9 with a PTS and 417 + 3 = 0x01A4 without; for video 0. The flags byte is 80 for a PTS,
  // C0 for PTS and DTS, 00 for neither. A DTS is written only where it differs from the PTS, and a
  // decode time on its own goes into the PTS field. Time 0 is 27000 ticks, split into 3, 15 and 15
  // bits with a marker bit after each, so the last two bytes are 27000 * 2 + 1 = 0xD2F1.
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
  // The length field has 16 bits and also counts 8 header bytes: 3 fixed ones and 5 of the PTS.
  // 65527 + 8 = 65535 just fits; one byte more would need 65536 and is written as 0.
  const UnitPtr fits = MakeUnit(65535 - 8, 0, 0);
  const UnitPtr tooLong = MakeUnit(65535 - 7, 0, 0);
  BYTE header[kMaxPesHeaderSize];
  WritePesHeader(header, false, *fits);
  EXPECT_EQ(header[4] << 8 | header[5], 65535);
  WritePesHeader(header, false, *tooLong);
  EXPECT_EQ(header[4] << 8 | header[5], 0);
}

// The first packet holds 4 bytes of TS header, 14 of PES header and 170 of the unit; the second
// holds 184, which leaves 63. The last one fills up with an adaptation field of length 0x78 = 120,
// a flags byte and 119 stuffing bytes: 4 + 1 + 120 + 63 = 188.
TEST_F(TsPacketizerTest, AudioUnitIsSplitIntoFullPacketsAndAStuffedLastOne) {
  const UnitPtr unit = MakeUnit(417, 0, 0);
  const BYTE* bytes = unit->data;
  EXPECT_EQ(Write(*audio_, unit), Concat({FromHex("47430210 000001C001A9848005210001D2F1"), Slice(bytes, 0, 170)}));
  EXPECT_EQ(Write(*audio_, unit), Concat({FromHex("47030211"), Slice(bytes, 170, 184)}));
  EXPECT_EQ(Write(*audio_, unit), Concat({FromHex("47030232 78 20"), Repeat(0xFF, 119), Slice(bytes, 354, 63)}));
  // Counts bytes of the unit without the PES header. It stays at the unit's size after the last
  // packet: the caller sets it back to 0 before the next unit, as MuxDriver::WritePacket does.
  EXPECT_EQ(TsData(*audio_).bytes_sent, 417);
  EXPECT_EQ(TsData(*audio_).continuity_counter, 3);
}

// One byte short of a full payload of 184. The field's length byte alone fills the gap, so its
// value is 0 and no flags byte follows.
TEST_F(TsPacketizerTest, LastPacketWith183BytesLeftHasAnEmptyAdaptationField) {
  const UnitPtr unit = MakeUnit(170 + 183, 0, 0);
  Write(*audio_, unit);
  EXPECT_EQ(Write(*audio_, unit), Concat({FromHex("47030231 00"), Slice(unit->data, 170, 183)}));
}

TEST_F(TsPacketizerTest, PcrPacketsCarryTheMuxClockAndStuffTheTail) {
  // With the PCR the first packet has room for 188 - 4 - 8 - 19 = 157 bytes of the unit: 8 for the
  // adaptation field with its length byte, 19 for a PES header with two timestamps. Ten bytes are
  // left for a second packet.
  const UnitPtr unit = MakeUnit(157 + 10, 0, 80);
  packetizer_.SetMuxClock(10.0000037);
  EXPECT_EQ(Write(*video_, unit), Concat({FromHex("47430130 07 30 0006DDD07E64 000001E0000084C00A3100030B31110001D2F1"),
                                          Slice(unit->data, 0, 157)}));
  packetizer_.SetMuxClock(10.1);  // PCR base 909000, extension 0
  // Stuffing follows the PCR inside the adaptation field, whose length is 0xAD = 173: flags, 6 PCR
  // bytes and 166 stuffing bytes. 4 + 1 + 173 + 10 = 188.
  EXPECT_EQ(Write(*video_, unit),
            Concat({FromHex("47030131 AD 30 0006EF647E00"), Repeat(0xFF, 166), Slice(unit->data, 157, 10)}));
  EXPECT_EQ(packetizer_.LastPcrTime(), 10.1);
}

TEST_F(TsPacketizerTest, VariableRatePcrAtMostOncePerInterval) {
  // Long enough for all 12 video packets of this test, since PES header and PCRs take room from
  // the payload.
  const UnitPtr unit = MakeUnit(184 * 12, 0, 0);
  // The interval is 20 ms, measured from the last PCR written and not from the last packet: 0.020
  // is exactly due after 0.000, 0.039 is 19 ms after 0.020 and has to wait, 0.040 is due again.
  const std::pair<double, bool> steps[] = {
      {-0.040, false},  // a PCR below 0 cannot be written
      {0.000, true},   {0.000, false}, {0.010, false}, {0.020, true},  {0.039, false},
      {0.040, true},   {0.100, true},  {0.100, false}, {0.119, false}, {0.500, true},
  };
  for (const auto& [clock, expectPcr] : steps) {
    packetizer_.SetMuxClock(clock);
    EXPECT_EQ(HasPcr(Write(*video_, unit)), expectPcr) << clock;
  }
  packetizer_.SetMuxClock(5.0);
  // The same unit can go out on a second track because the progress is kept in the track, not in
  // the unit.
  EXPECT_FALSE(HasPcr(Write(*audio_, unit))) << "a track without the PCR flag never carries one";
  packetizer_.ResetLastPcrTime();
  EXPECT_TRUE(HasPcr(Write(*video_, unit))) << "after a reset the next packet carries a PCR";
}

// A frame 250 ms after the last PCR: PCR-only packets first, 100 ms apart.
// Exactly 100 ms is in time; more than 1 s is a jump of the times, not caught up.
TEST_F(TsPacketizerTest, VariableRatePcrOnlyPacketsCatchUpInStepsOf100Ms) {
  const UnitPtr unit = MakeUnit(184 * 12, 0, 0);
  packetizer_.SetMuxClock(1.0);
  ASSERT_TRUE(HasPcr(Write(*video_, unit)));
  packetizer_.SetMuxClock(1.25);
  for (const double expected : {1.1, 1.2}) {
    ASSERT_TRUE(packetizer_.NeedsPcrPacket(video_.get()));
    ASSERT_TRUE(packetizer_.WritePcrPacket(video_.get()));
    EXPECT_NEAR(PcrSeconds(packetizer_.Buffer() + (packetizer_.PacketsInBuffer() - 1) * kTsPacketSize), expected, 1e-9);
  }
  // The clock is now only 50 ms past the PCR at 1.2, so the next video packet can bring its own
  // PCR of 1.25. The checks below count from that one: 1.35 is exactly 100 ms later, 2.5 is 1.25 s
  // later.
  EXPECT_FALSE(packetizer_.NeedsPcrPacket(video_.get()));
  EXPECT_TRUE(HasPcr(Write(*video_, unit)));
  packetizer_.SetMuxClock(1.35);
  EXPECT_FALSE(packetizer_.NeedsPcrPacket(audio_.get()));
  packetizer_.SetMuxClock(2.5);
  EXPECT_FALSE(packetizer_.NeedsPcrPacket(audio_.get()));
  packetizer_.SetMuxClock(1.5);
  // 1.5 is 250 ms past the last PCR and would call for PCR-only packets, but after a reset there
  // is no earlier PCR to measure a gap from.
  packetizer_.ResetLastPcrTime();
  EXPECT_FALSE(packetizer_.NeedsPcrPacket(video_.get()));
}

// The first packet of a random access unit flags it, with a PCR or without.
TEST_F(TsPacketizerTest, RandomAccessUnitStartsWithTheIndicator) {
  // Without the PCR flag, so that the adaptation field is there for the indicator alone: length 1,
  // just the flags byte. With a PCR the flags become 70 and the length 7.
  auto video = MakeTrack(BS::kTrackVideo, BS::kCodecH264, kVideoPid, false);
  const UnitPtr idr = AnnexBUnit({FromHex("0910"), FromHex("6742"), FromHex("68CE"), Bytes(400, 0x65)});
  EXPECT_EQ(Slice(Write(*video, idr).data(), 0, 9), FromHex("47430130 01 60 000001"));
  EXPECT_EQ(Slice(Write(*video, idr).data(), 0, 4), FromHex("47030111")) << "only the first packet";
  EXPECT_EQ(Slice(Write(*video_, idr).data(), 0, 6), FromHex("47430130 07 70"));
  // The IDR unit is not finished yet. Setting the progress back makes the next write start a new
  // unit, while the continuity counter simply goes on to 2.
  TsData(*video).bytes_sent = 0;
  const UnitPtr p = AnnexBUnit({FromHex("0930"), Bytes(400, 0x41)});
  EXPECT_EQ(Slice(Write(*video, p).data(), 0, 4), FromHex("47430112")) << "no adaptation field";
}

TEST(TsRandomAccessTest, IdrPicturesAndSequenceHeaders) {
  struct Case {
    const char* name;
    LONG codecId;
    Bytes bytes;
    bool expected;
  };
  // The low five bits of the byte behind an H.264 start code are the NAL unit type: 0x65 is type
  // 5, an IDR slice, and 0x41 type 1. Start codes of three and of four bytes are mixed on purpose
  // of the search. The audio case has the bytes of an IDR slice, so the codec has to be looked at
  // first.
  const Case cases[] = {
      {"IDR after delimiter, parameter sets, SEI", BS::kCodecH264,
       FromHex("0000000109F0 00000001674D 00000168EE 0000010605 0000000165888400"), true},
      {"I picture that is not IDR", BS::kCodecH264, FromHex("0000000109F0 0000000106 00000001418400"), false},
      {"no slice", BS::kCodecH264, FromHex("00000001674D 0000000168EE"), false},
      {"sequence header", BS::kCodecMpeg2Video, FromHex("000001B3 14 00F0"), true},
      {"picture header alone", BS::kCodecMpeg2Video, FromHex("00000100 0008"), false},
      {"audio", BS::kCodecAac, FromHex("0000000165888400"), false},
  };
  for (const Case& c : cases) {
    UnitPtr unit = MakeUnit(static_cast<LONG>(c.bytes.size()), 0, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), unit->data);
    EXPECT_EQ(IsRandomAccessUnit(c.codecId, *unit), c.expected) << c.name;
  }
}

TEST_F(TsPacketizerTest, ContinuityCounterWrapsAndOnlyTheFirstPacketStartsTheUnit) {
  // The 9-byte PES header pushes the unit's end past the 40th packet, so each of the 40 is full
  // and none needs stuffing.
  const UnitPtr unit = MakeUnit(184 * 40, BS::kNoTime, BS::kNoTime);
  for (int i = 0; i < 40; ++i) {
    // Emptying the buffer must leave the counter alone, because the counter belongs to the track.
    // Packet 20 is the first after an emptying and still has to carry 20 % 16 = 4.
    if (packetizer_.IsBufferFull()) packetizer_.EmptyBuffer();
    const Bytes packet = Write(*audio_, unit);
    EXPECT_EQ(packet[3] & 0x0F, i % 16) << i;
    EXPECT_EQ((packet[1] & 0x40) != 0, i == 0) << i;
  }
}

// The unit has 17 bytes, the pointer field and a 16-byte section, so 188 - 4 - 17 = 167 bytes are
// filled. The fill is part of the payload, unlike the stuffing of a media packet, and the header
// therefore announces no adaptation field.
TEST_F(TsPacketizerTest, SectionIsWrittenAsPayloadPaddedWith0xFF) {
  auto pat = MakeTrack(0, BS::kCodecNone, kPatPid, false);
  const UnitPtr section(BuildPatSection(TsProgramIds{}, 0.0));
  ASSERT_TRUE(packetizer_.PacketizeTrackData(pat.get(), section.get(), false, false));
  EXPECT_EQ(LastPacket(), Concat({FromHex("47400010 00 00B00D0001C300000001E300D6A51050"), Repeat(0xFF, 167)}));
  EXPECT_EQ(TsData(*pat).bytes_sent, 17);
}

// PID 0x1FFF marks a null packet. It counts in the bit balance like other packets, with 188 * 8 =
// 1504 bits.
TEST_F(TsPacketizerTest, NullPacket) {
  ASSERT_TRUE(packetizer_.WritePadding());
  EXPECT_EQ(LastPacket(), Concat({FromHex("471FFF11"), Repeat(0xFF, 184)}));
  EXPECT_EQ(packetizer_.NullPackets(), 1);
  EXPECT_EQ(packetizer_.BitBalance(), 1504);
}

TEST(TsPacketizerBufferTest, FullBufferAndMissingPiecesWriteNothing) {
  CTsPacketizer packetizer;
  // 2 * 188 + 100 bytes hold two whole packets; the remaining 100 bytes stay unused.
  ASSERT_TRUE(packetizer.Open(TsPacketizerSettings{.datagram_size = 2 * kTsPacketSize + 100}));
  EXPECT_EQ(packetizer.PacketsPerBuffer(), 2);
  auto audio = MakeTrack(BS::kTrackAudio, BS::kCodecAac, kAudioPid, false);
  auto noTsData = std::make_unique<BS::track_t>(BS::kTrackAudio, BS::TrackFormat{}, nullptr, 0, nullptr);
  const UnitPtr unit = MakeUnit(1000, 0, 0);

  EXPECT_FALSE(packetizer.PacketizeTrackData(nullptr, unit.get(), true, true));
  EXPECT_FALSE(packetizer.PacketizeTrackData(audio.get(), nullptr, true, true));
  EXPECT_FALSE(packetizer.PacketizeTrackData(noTsData.get(), unit.get(), true, true));
  EXPECT_FALSE(packetizer.WritePcrPacket(nullptr));
  EXPECT_FALSE(packetizer.WritePcrPacket(noTsData.get()));
  EXPECT_EQ(packetizer.PacketsInBuffer(), 0);

  EXPECT_TRUE(packetizer.PacketizeTrackData(audio.get(), unit.get(), true, true));
  EXPECT_TRUE(packetizer.WritePadding());
  EXPECT_TRUE(packetizer.IsBufferFull());
  // A refused write must leave the track as it was. Progress stays at 170 bytes and the counter at
  // 1, so the same call can be repeated once the buffer is empty, without a gap in the stream.
  EXPECT_FALSE(packetizer.PacketizeTrackData(audio.get(), unit.get(), true, true));
  EXPECT_FALSE(packetizer.WritePadding());
  EXPECT_FALSE(packetizer.WritePcrPacket(audio.get()));
  EXPECT_EQ(TsData(*audio).bytes_sent, 170);
  EXPECT_EQ(TsData(*audio).continuity_counter, 1);

  packetizer.EmptyBuffer();
  EXPECT_TRUE(packetizer.PacketizeTrackData(audio.get(), unit.get(), true, true));
  EXPECT_EQ(packetizer.Buffer()[3], 0x11);  // the unit goes on where it stopped
}

// After a failed Open there is no room for a packet and writes are refused, but the same object
// can be opened again with a larger size.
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
  // A packet has 1504 bits, so 1504000 bit/s is 1000 packets a second and 100 packets last 0.1 s;
  // at 752000 bit/s it is 500 a second and 50 packets.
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
      // The PCR belongs in the last packet that still keeps the 100 ms, and its time counts that
      // packet in: index 99 at 1 ms a packet gives 0.1 s.
      EXPECT_EQ(packet[3] & 0x20, i + 1 == c.packetsPerPcr ? 0x20 : 0) << c.muxRate << " packet " << i;
    }
    const BYTE* last = packetizer.Buffer() + (c.packetsPerPcr - 1) * kTsPacketSize;
    EXPECT_EQ(Slice(last, 4, 2), FromHex("07 30")) << c.muxRate;
    EXPECT_EQ(Slice(last, 6, 6), c.pcrField) << c.muxRate;
    EXPECT_DOUBLE_EQ(packetizer.ConstantRatePcrTime(), 0.1);
  }
}

// 50 packets in 100 ms at 752000 bit/s: when the 50th packet belongs to
// another track, a PCR-only packet on the PCR PID takes its place first; the
// video counter stays (no payload). A packet of the PCR track carries the PCR itself.
TEST(TsPacketizerConstantRateTest, PcrOnlyPacketWhereNoPcrTrackPacketComesInTime) {
  CTsPacketizer packetizer;
  ASSERT_TRUE(packetizer.Open(TsPacketizerSettings{.datagram_size = 200 * kTsPacketSize, .mux_rate = 752000}));
  auto video = MakeTrack(BS::kTrackVideo, BS::kCodecH264, kVideoPid, true);
  auto audio = MakeTrack(BS::kTrackAudio, BS::kCodecAac, kAudioPid, false);
  const UnitPtr unit = MakeUnit(184 * 200, 0, 0);
  ASSERT_TRUE(packetizer.PacketizeTrackData(video.get(), unit.get(), true, true));
  for (int i = 1; i < 49; ++i) {
    EXPECT_FALSE(packetizer.NeedsPcrPacket(audio.get())) << i;
    ASSERT_TRUE(packetizer.PacketizeTrackData(audio.get(), unit.get(), true, true));
  }
  // The 49 packets so far make the next one the 50th. A video packet would carry the PCR itself;
  // nullptr stands for a null packet, which cannot.
  EXPECT_FALSE(packetizer.NeedsPcrPacket(video.get()));
  EXPECT_TRUE(packetizer.NeedsPcrPacket(nullptr));
  ASSERT_TRUE(packetizer.NeedsPcrPacket(audio.get()));
  ASSERT_TRUE(packetizer.WritePcrPacket(video.get()));
  // Header byte 0x20 means an adaptation field without payload, with the counter still at 0 from
  // the only video packet before. The field's length is 0xB7 = 183: flags, 6 PCR bytes and 176
  // stuffing bytes.
  EXPECT_EQ(Slice(packetizer.Buffer(), 49 * kTsPacketSize, kTsPacketSize),
            Concat({FromHex("47030120 B7 30 00001194 7E00"), Repeat(0xFF, 176)}));
  EXPECT_FALSE(packetizer.NeedsPcrPacket(audio.get()));
  EXPECT_DOUBLE_EQ(packetizer.ConstantRatePcrTime(), 0.1);
  ASSERT_TRUE(packetizer.PacketizeTrackData(video.get(), unit.get(), true, true));
  EXPECT_EQ(packetizer.Buffer()[50 * kTsPacketSize + 3], 0x11);
}

// At 1 ms a packet, a unit due at 0.35 s written over 600 packets: the PCR
// goes half the way to the decode time once the packet clock would pass it;
// the next unit, due at 0.7 s, lets the clock run at the mux rate again. The
// error is logged once.
TEST(TsPacketizerConstantRateTest, PcrIsHeldBehindTheDecodeTimesWhenTheContentNeedsMore) {
  commontest::LogCapture log(0);
  CTsPacketizer packetizer;
  ASSERT_TRUE(packetizer.Open(TsPacketizerSettings{.datagram_size = 100 * kTsPacketSize, .mux_rate = 1504000}));
  auto video = MakeTrack(BS::kTrackVideo, BS::kCodecH264, kVideoPid, true);
  // With the shift of 300 ms a decode time of 50 ms is due at 0.35 s and one of 400 ms at 0.7 s.
  const UnitPtr late = MakeUnit(184 * 600, 50, 50);
  const UnitPtr next = MakeUnit(184 * 100, 400, 400);
  std::vector<double> pcrs;
  for (const UnitPtr* unit : {&late, &next}) {
    for (int i = 0; i < ((*unit)->size / 184); ++i) {
      if (packetizer.IsBufferFull()) packetizer.EmptyBuffer();
      ASSERT_TRUE(packetizer.PacketizeTrackData(video.get(), unit->get(), true, true));
      const BYTE* packet = packetizer.Buffer() + (packetizer.PacketsInBuffer() - 1) * kTsPacketSize;
      if (HasPcr(Bytes(packet, packet + kTsPacketSize))) pcrs.push_back(PcrSeconds(packet));
    }
    // Headers and PCRs take room, so size / 184 packets do not finish a unit. Its progress is set
    // back by hand to let the next unit start.
    TsData(*video).bytes_sent = 0;
  }
  // One PCR for every 100 of the 700 packets. The fourth would be 0.4, past 0.35, so it becomes
  // 0.3 + 0.05 / 2 = 0.325; the next two halve the rest again to 0.3375 and 0.34375. With the
  // second unit the full step is back: 0.34375 + 0.1 = 0.44375.
  const std::vector<double> expected = {0.1, 0.2, 0.3, 0.325, 0.3375, 0.34375, 0.44375};
  ASSERT_EQ(pcrs.size(), expected.size());
  // A 27 MHz tick is about 3.7e-8 s, so the tolerance covers the rounding to whole ticks.
  for (size_t i = 0; i < pcrs.size(); ++i) EXPECT_NEAR(pcrs[i], expected[i], 1e-7) << i;
  const std::string text = log.Text();
  const std::string error = "the content needs more than the mux rate of 1504000 bit/s";
  const size_t first = text.find(error);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(error, first + 1), std::string::npos) << "logged once";
}
