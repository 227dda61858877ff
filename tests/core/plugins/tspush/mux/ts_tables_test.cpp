// Program tables, their CRC and the bit writer they are built with.
#include <gtest/gtest.h>

#include <deque>

#include "core/plugins/tspush/mux/ts_crc.h"
#include "core/plugins/tspush/mux/ts_tables.h"
#include "ts_test_support.h"
#include "writer/track_format.h"

using namespace tstest;

namespace {

Bytes SectionBytes(const UnitPtr& section) { return Bytes(section->data, section->data + section->size); }

using TrackList = std::deque<std::unique_ptr<BS::track_t>>;

}  // namespace

TEST(TsCrcTest, IsCrc32Mpeg2) {
  const std::string check = "123456789";
  // 0x0376E6E7 is the published check value of this CRC for the digits 1 to 9. With no input the
  // start value 0xFFFFFFFF comes back, as there is no final inversion.
  EXPECT_EQ(Crc32Mpeg2(reinterpret_cast<const BYTE*>(check.data()), check.size()), 0x0376E6E7u);
  EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
}

TEST(TsTablesTest, PatCarriesOneProgram) {
  const UnitPtr pat(BuildPatSection(TsProgramIds{}, 1.2345));
  ASSERT_TRUE(pat);
  // The first 00 is the pointer field and not part of the section. Section length 0x00D = 13 is 5
  // header bytes, 4 for the program and 4 of CRC; E300 is PID 0x300 with the three reserved bits
  // set.
  EXPECT_EQ(SectionBytes(pat), FromHex("00 00B00D 0001C30000 0001E300 D6A51050"));
  EXPECT_EQ(pat->capacity, 188);
  EXPECT_EQ(pat->dts, 1234);  // the mux clock in ms, truncated
  EXPECT_EQ(pat->pts, 1234);
}

TEST(TsTablesTest, PmtListsTracksInOrderWithTheirStreamTypes) {
  TrackList tracks;
  tracks.push_back(MakeTrack(BS::kTrackVideo, BS::kCodecH264, 769, true));
  const UnitPtr videoOnly(BuildPmtSection(TsProgramIds{}, tracks, 0.0));
  ASSERT_TRUE(videoOnly);
  // Section length 0x012 = 18 is 9 header bytes, 5 for the stream and 4 of CRC. A second stream
  // adds 5, which gives 0x017 = 23 below.
  EXPECT_EQ(SectionBytes(videoOnly), FromHex("00 02B012 0001C30000 E301F000 1BE301F000 1CF39AB5"));

  tracks.push_back(MakeTrack(BS::kTrackAudio, BS::kCodecAac, 770, false));
  const UnitPtr both(BuildPmtSection(TsProgramIds{}, tracks, 0.0));
  ASSERT_TRUE(both);
  EXPECT_EQ(SectionBytes(both), FromHex("00 02B017 0001C30000 E301F000 1BE301F000 0FE302F000 62BB5847"));
}

// Past 34 streams the section outgrows one packet; past 201 its length field.
TEST(TsTablesTest, PmtOfManyTracksGrowsOrIsRefused) {
  TrackList tracks;
  for (int i = 0; i < 40; ++i) tracks.push_back(MakeTrack(BS::kTrackAudio, BS::kCodecAac, 770 + i, i == 0));
  const UnitPtr pmt(BuildPmtSection(TsProgramIds{}, tracks, 0.0));
  ASSERT_TRUE(pmt);
  // Pointer field, 3 bytes up to the section length, 13 fixed bytes with the CRC, and 5 for each
  // stream: 217 bytes.
  EXPECT_EQ(pmt->size, 1 + 3 + 13 + 5 * 40);
  EXPECT_EQ(Crc32Mpeg2(pmt->data + 1, static_cast<size_t>(pmt->size - 1)), 0u);
  // With 201 streams the section length would be 13 + 5 * 201 = 1018; the 202nd makes it 1023,
  // over the limit of 1021, and no section is built.
  for (int i = 40; i < 202; ++i) tracks.push_back(MakeTrack(BS::kTrackAudio, BS::kCodecAac, 770 + i, false));
  EXPECT_EQ(BuildPmtSection(TsProgramIds{}, tracks, 0.0), nullptr);
}

TEST(TsTablesTest, PcrPidIsTheTrackThatCarriesThePcr) {
  struct Case {
    bool audioCarriesPcr;
    LONG expectedPcrPid;
  };
  // When no track carries the PCR the table still has to name a PID. It is then 769, although the
  // only track in the list has 770.
  for (const Case& c : {Case{true, 770}, Case{false, 769}}) {
    TrackList tracks;
    tracks.push_back(MakeTrack(BS::kTrackAudio, BS::kCodecMpeg1Audio, 770, c.audioCarriesPcr));
    const UnitPtr pmt(BuildPmtSection(TsProgramIds{}, tracks, 0.0));
    ASSERT_TRUE(pmt);
    EXPECT_EQ(pmt->data[2] << 8 | pmt->data[3], 0xB012);  // section_length 18: one stream
    // The upper three bits are reserved and set, so they are masked off before the PID is
    // compared.
    EXPECT_EQ((pmt->data[9] & 0x1F) << 8 | pmt->data[10], c.expectedPcrPid) << c.audioCarriesPcr;
    EXPECT_EQ(Crc32Mpeg2(pmt->data + 1, static_cast<size_t>(pmt->size - 1)), 0u);  // CRC over a section with its CRC
  }
}

TEST(TsTablesTest, StreamTypesByCodec) {
  // 0xFF is the answer for a codec without a stream type. kCodecAvc1 gets it as well, although
  // kCodecH264 has 0x1B.
  const std::pair<LONG, BYTE> cases[] = {
      {BS::kCodecMpeg2Video, 0x02}, {BS::kCodecH264, 0x1B},     {BS::kCodecPcm, 0x85},
      {BS::kCodecMpeg1Audio, 0x03}, {BS::kCodecMpeg1AudioPayload, 0x04}, {BS::kCodecMp3, 0x03},
      {BS::kCodecAac, 0x0F},        {BS::kCodecAvc1, 0xFF},     {BS::kCodecNone, 0xFF},
  };
  for (const auto& [codec, streamType] : cases) EXPECT_EQ(StreamTypeForCodec(codec), streamType) << codec;
}

TEST(TsTablesTest, SdtNamesOneRunningService) {
  const UnitPtr sdt(BuildSdtSection(TsProgramIds{}, "P", "S", 0.0));
  ASSERT_TRUE(sdt);
  // Section length 0x018 = 24 is 17 fixed bytes and a descriptor of 7: tag 48, length 5, service
  // type 01, then each name behind its own length byte.
  EXPECT_EQ(SectionBytes(sdt), FromHex("00 42F018 0001C30000 0001FF 0001FC8007 4805 01 0150 0153 2DC969F1"));
  EXPECT_EQ(sdt->capacity, sdt->size);
}

TEST(TsTablesTest, SdtNamesAreCutOrUndefined) {
  struct Case {
    std::string provider, service;
    std::string expectedProvider, expectedService;
  };
  const std::string longName(70, 'n');
  const Case cases[] = {
      {"", "", "Undefined", "Undefined"},
      {longName, "Studio", longName.substr(0, 64), "Studio"},
      {"Net", longName, "Net", longName.substr(0, 64)},
  };
  // Offsets depend on the provider's length: the service name's length byte follows the provider
  // name directly, so the provider has to be read first.
  for (const Case& c : cases) {
    const UnitPtr sdt(BuildSdtSection(TsProgramIds{}, c.provider, c.service, 0.0));
    ASSERT_TRUE(sdt);
    const BYTE* descriptor = sdt->data + 17;  // pointer field, 11 section bytes, 5 service bytes
    const size_t providerLength = descriptor[3];
    const std::string provider(reinterpret_cast<const char*>(descriptor + 4), providerLength);
    const size_t serviceLength = descriptor[4 + providerLength];
    const std::string service(reinterpret_cast<const char*>(descriptor + 5 + providerLength), serviceLength);
    EXPECT_EQ(provider, c.expectedProvider);
    EXPECT_EQ(service, c.expectedService);
    // Whole size of the descriptor: tag, length, service type and two name lengths make 5, plus
    // the names. For "Net" and a name cut to 64 that is 72; the descriptor's own length is 70, as
    // it leaves out tag and length, and the section length is 72 + 17 = 89.
    const size_t a = providerLength + serviceLength + 5;
    EXPECT_EQ(descriptor[1], a - 2);
    EXPECT_EQ((sdt->data[2] & 0x0F) << 8 | sdt->data[3], static_cast<int>(a + 17));  // section_length
    EXPECT_EQ(static_cast<size_t>(sdt->size), 1 + 3 + a + 17);
    // Running the CRC over a section together with its stored CRC leaves 0. The pointer field is
    // skipped because the CRC does not cover it.
    EXPECT_EQ(Crc32Mpeg2(sdt->data + 1, static_cast<size_t>(sdt->size - 1)), 0u);
  }
}
