// The container-level header parsers: start codes, packs, system headers,
// PES, transport packets, PSI sections and PVA packets.
#include <gtest/gtest.h>

#include "bit_fixture.h"

namespace {

using splittertest::Fields;
using splittertest::ParsedFile;

TEST(ContainerHeadersTest, FindStartCodeWithinItsBudget) {
  struct Case {
    std::vector<BYTE> bytes;
    // The number of bytes the search may consume, counting skipped bytes as well as the four of
    // the code itself.
    std::int64_t budget;
    bool found;
    BYTE code;
    std::int64_t after;
  };
  // With 0x12 in front, the code ends at byte 5 and a budget of 5 just suffices, while a complete
  // code under a budget of 3 is refused. The second case has three zeros before the 01, so the
  // search must keep sliding and not restart after the first two.
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0xBA, 0x44}, 10, true, 0xBA, 4},
      {{0x00, 0x00, 0x00, 0x01, 0xE0}, 10, true, 0xE0, 5},
      {{0x12, 0x00, 0x00, 0x01, 0xB3}, 5, true, 0xB3, 5},
      {{0x00, 0x00, 0x01}, 3, false, 0, 0},
      {{0x00, 0x00, 0x01, 0xBA}, 3, false, 0, 0},
      {{0x00, 0x00, 0x01}, 10, false, 0, 0},  // the data ends first
  };
  for (const Case& c : cases) {
    ParsedFile file(c.bytes);
    BYTE code = 0;
    EXPECT_EQ(file->FindStartCode(&code, c.budget), c.found);
    if (!c.found) continue;
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(file->GetPosition(), c.after);
  }
}

// PES header bytes after 00 00 01 <id>: the packet length and what follows.
std::vector<BYTE> Pes(int length, const Fields& rest) {
  // The length and `rest` are packed separately, so `rest` starts on a byte boundary. The length
  // is written as given and need not match the bytes present: most fixtures claim 100 while
  // holding only a header.
  Fields fields;
  fields.Put(16, static_cast<std::uint64_t>(length));
  std::vector<BYTE> bytes = fields.Done();
  const std::vector<BYTE> tail = rest.Done();
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

TEST(ContainerHeadersTest, PesHeaderLengthsAndTimeStamps) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool ok;
    int version;
    // The payload left after the header: the packet length minus the header bytes that follow the
    // length field. An MPEG-2 header with a PTS takes 3 + 5 bytes, so 100 becomes 92; a packet
    // length of 0 stays 0.
    int length;
    bool pts;
    // In 100 ns units: 90000 ticks of the 90 kHz clock are one second, or 10000000.
    REFERENCE_TIME ptsTime;
    // Only the presence of a DTS is checked, not its value.
    bool dts;
  };
  // The refused cases break one rule each. For example, a packet length of 6 cannot hold the 3 + 5
  // header bytes of an MPEG-2 PTS, a header data length of 3 cannot hold its 5 bytes, and the
  // prefix 0011 promises a DTS that the flags 0x80 do not announce.
  const Case cases[] = {
      {"MPEG-1 0x0F", Pes(100, Fields().Bytes({0x0F})), true, 1, 99, false, 0, false},
      {"MPEG-1 PTS 0", Pes(100, Fields().TimeStamp(2, 0)), true, 1, 95, true, 0, false},
      {"MPEG-1 PTS 1 s", Pes(100, Fields().TimeStamp(2, 90000)), true, 1, 95, true, 10000000, false},
      {"MPEG-1 PTS DTS", Pes(100, Fields().TimeStamp(3, 0).TimeStamp(1, 0)), true, 1, 90, true, 0, true},
      {"MPEG-1 stuffing", Pes(100, Fields().Bytes({0xFF, 0xFF, 0x0F})), true, 1, 97, false, 0, false},
      {"MPEG-1 STD", Pes(100, Fields().Put(2, 1).Put(1, 0).Put(13, 16).Bytes({0x0F})), true, 1, 97, false, 0, false},
      {"MPEG-1 unbounded", Pes(0, Fields().Bytes({0x0F})), true, 1, 0, false, 0, false},
      {"MPEG-1 PTS DTS past the packet", Pes(3, Fields().TimeStamp(3, 0).TimeStamp(1, 0)), false, 0, 0, false, 0,
       false},
      {"MPEG-1 STD past the packet", Pes(1, Fields().Put(2, 1).Put(14, 0).Bytes({0x0F})), false, 0, 0, false, 0, false},
      {"MPEG-1 no 1111", Pes(100, Fields().Bytes({0x0E})), false, 0, 0, false, 0, false},
      {"MPEG-2 PTS", Pes(100, Fields().Bytes({0x80, 0x80, 5}).TimeStamp(2, 90000)), true, 2, 92, true, 10000000, false},
      {"MPEG-2 PTS DTS", Pes(100, Fields().Bytes({0x80, 0xC0, 10}).TimeStamp(3, 0).TimeStamp(1, 0)), true, 2, 87, true,
       0, true},
      {"MPEG-2 more header data", Pes(100, Fields().Bytes({0x80, 0x80, 8}).TimeStamp(2, 0).Bytes({1, 2, 3})), true, 2,
       89, true, 0, false},
      {"MPEG-2 PTS prefix 0011 without DTS", Pes(100, Fields().Bytes({0x80, 0x80, 5}).TimeStamp(3, 0)), false, 0, 0,
       false, 0, false},
      {"MPEG-2 marker 0", Pes(100, Fields().Bytes({0x80, 0x80, 5}).Put(4, 2).Put(3, 0).Put(1, 0).Put(32, 0)), false, 0,
       0, false, 0, false},
      {"MPEG-2 header data shorter than its PTS", Pes(100, Fields().Bytes({0x80, 0x80, 3}).TimeStamp(2, 0)), false, 0,
       0, false, 0, false},
      {"MPEG-2 header data past the packet", Pes(6, Fields().Bytes({0x80, 0x80, 5}).TimeStamp(2, 0)), false, 0, 0,
       false, 0, false},
      {"cut short", Pes(100, Fields().Bytes({0x80, 0x80})), false, 0, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    ParsedFile file(c.bytes);
    CBaseSplitterFileEx::PesHeader header;
    EXPECT_EQ(file->ReadPesHeader(&header, 0xE0), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(header.type, c.version) << c.what;
    EXPECT_EQ(header.len, c.length) << c.what;
    EXPECT_EQ(header.fpts, c.pts) << c.what;
    EXPECT_EQ(header.pts, c.ptsTime) << c.what;
    EXPECT_EQ(header.fdts, c.dts) << c.what;
  }
}

TEST(ContainerHeadersTest, PesHeaderStreamIds) {
  // These ids are refused although the same bytes parse as an MPEG-1 header under the video id
  // 0xE0, so the decision rests on the id alone.
  for (const int id : {0xBC, 0xF0, 0xFF}) {
    ParsedFile file(Pes(100, Fields().Bytes({0x0F})));
    CBaseSplitterFileEx::PesHeader header;
    EXPECT_FALSE(file->ReadPesHeader(&header, static_cast<BYTE>(id))) << id;
  }
  for (const int id : {0xBE, 0xBF}) {
    ParsedFile file(Pes(100, Fields().Bytes({0x12})));  // padding and private stream 2: the length only
    CBaseSplitterFileEx::PesHeader header;
    ASSERT_TRUE(file->ReadPesHeader(&header, static_cast<BYTE>(id)));
    EXPECT_EQ(header.len, 100);
    // Two bytes are consumed, the length field. The 0x12 after it is payload and would not pass as
    // a header, so trying to parse it would show up as a failure.
    EXPECT_EQ(file->GetPosition(), 2);
  }
  // The 0x80 marks an MPEG-2 header; no flags are set and the header data length is 0, so the
  // header takes 3 bytes and 97 of the 100 remain.
  ParsedFile file(Pes(100, Fields().Bytes({0x80, 0x00, 0})));
  CBaseSplitterFileEx::PesHeader header;
  EXPECT_TRUE(file->ReadPesHeader(&header, 0xFD));
  EXPECT_EQ(header.len, 97);
}

TEST(ContainerHeadersTest, PackHeadersOfBothVersions) {
  // MPEG-2: '01', SCR base 90000 with its markers, extension 0, marker, mux rate 6250, '11', reserved, 2 stuffing
  // bytes.
  const std::vector<BYTE> mpeg2 = Fields()
                                      .Put(2, 1)
                                      .Put(3, 0)
                                      .Put(1, 1)
                                      .Put(15, 90000 >> 15)
                                      .Put(1, 1)
                                      .Put(15, 90000 & 0x7FFF)
                                      .Put(1, 1)
                                      .Put(9, 0)
                                      .Put(1, 1)
                                      .Put(22, 6250)
                                      .Put(2, 3)
                                      .Put(5, 0x1F)
                                      .Put(3, 2)
                                      .Bytes({0xFF, 0xFF, 0x42})
                                      .Done();
  // The fields up to the stuffing count fill 80 bits, exactly 10 bytes. Reading 0x42 next
  // therefore proves that both stuffing bytes were skipped and nothing more.
  ParsedFile file2(mpeg2);
  CBaseSplitterFileEx::PackHeader header;
  ASSERT_TRUE(file2->ReadPackHeader(&header));
  EXPECT_EQ(header.version, 2);
  EXPECT_EQ(header.scr, 10000000);
  // The mux rate counts units of 50 bytes per second: 6250 * 50 * 8 = 2500000 bits per second. The
  // MPEG-1 pack below follows the same rule, 100 * 400 = 40000.
  EXPECT_EQ(header.bitrate, 2500000);
  EXPECT_EQ(file2->ReadBits(8), 0x42u);

  const std::vector<BYTE> mpeg1 = Fields().TimeStamp(2, 90000).Put(1, 1).Put(22, 100).Put(1, 1).Done();
  ParsedFile file1(mpeg1);
  ASSERT_TRUE(file1->ReadPackHeader(&header));
  EXPECT_EQ(header.version, 1);
  // The unit of scr depends on the version: 90 kHz ticks here, 100 ns units for the MPEG-2 pack
  // above. Code that compares the two has to look at the version first.
  EXPECT_EQ(header.scr, 90000);  // as read
  EXPECT_EQ(header.bitrate, 40000);

  ParsedFile other(std::vector<BYTE>{0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(other->ReadPackHeader(&header));
  std::vector<BYTE> badMarker = mpeg1;
  // The first byte holds the prefix 0010, three zero time bits and the marker, so this turns 0x21
  // into 0x20 and leaves the rest of the pack intact.
  badMarker[0] &= 0xFE;  // the marker after the first three bits
  ParsedFile marked(badMarker);
  EXPECT_FALSE(marked->ReadPackHeader(&header));
}

TEST(ContainerHeadersTest, SystemHeaderSkipsItsStreamEntries) {
  // The header length of 12 covers 6 bytes of fixed fields and two 3-byte stream entries. The 0x99
  // behind them has its top bit set just like an entry, so the length has to end the list.
  const std::vector<BYTE> bytes = Fields()
                                      .Put(16, 12)
                                      .Put(1, 1)
                                      .Put(22, 5000)
                                      .Put(1, 1)
                                      .Put(6, 2)
                                      .Put(1, 0)
                                      .Put(1, 1)
                                      .Put(1, 1)
                                      .Put(1, 1)
                                      .Put(1, 1)
                                      .Put(5, 1)
                                      .Put(8, 0xFF)
                                      .Bytes({0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20, 0x99})
                                      .Done();
  ParsedFile file(bytes);
  CBaseSplitterFileEx::SystemHeader header;
  ASSERT_TRUE(file->ReadSystemHeader(&header));
  EXPECT_EQ(header.rate_bound, 5000u);
  EXPECT_EQ(header.audio_bound, 2);
  EXPECT_EQ(header.video_bound, 1);
  EXPECT_TRUE(header.csps);
  EXPECT_EQ(file->ReadBits(8), 0x99u);
}

// A transport packet: the 4-byte header, then `adaptation` and payload filling 188 bytes.
std::vector<BYTE> TsPacket(int pid, bool withAdaptation, const std::vector<BYTE>& adaptation = {}) {
  // The packet has payload start set and a continuity counter of 3. The adaptation flag is given
  // apart from the adaptation bytes, whose first byte is the field's own length, so a test can
  // write a length that does not fit.
  std::vector<BYTE> packet = Fields()
                                 .Put(8, 0x47)
                                 .Put(1, 0)
                                 .Put(1, 1)
                                 .Put(1, 0)
                                 .Put(13, static_cast<std::uint64_t>(pid))
                                 .Put(2, 0)
                                 .Put(1, withAdaptation)
                                 .Put(1, 1)
                                 .Put(4, 3)
                                 .Done();
  packet.insert(packet.end(), adaptation.begin(), adaptation.end());
  // The filler differs from the sync byte 0x47, so nothing in the payload can pass for the start
  // of a packet.
  packet.resize(188, 0xAA);
  return packet;
}

std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(ContainerHeadersTest, TransportPacketSizeAndSync) {
  const std::vector<BYTE> packet = TsPacket(0x100, false);
  const std::vector<BYTE> stamp = {0x00, 0x12, 0x34, 0x56};
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool searchSync;
    bool ok;
    int size;
    std::int64_t syncAt;
  };
  // Three packets in a row repeat the sync byte at 0, 188 and 376, or at 4, 196 and 388 with the
  // extra field. The size is checked for refused files too: garbage in front without a sync search
  // fails the header, yet the size of 188 is still found, while data without packets leaves it at
  // 0.
  const Case cases[] = {
      {"188", Concat({packet, packet, packet}), true, true, 188, 0},
      {"192 with a 4-byte field", Concat({stamp, packet, stamp, packet, stamp, packet}), true, true, 192, 4},
      {"188 after garbage", Concat({{1, 2, 3}, packet, packet, packet}), true, true, 188, 3},
      {"garbage without sync search", Concat({{1, 2, 3}, packet, packet, packet}), false, false, 188, 0},
      {"no packets", std::vector<BYTE>(600, 0x11), true, false, 0, 0},
  };
  for (const Case& c : cases) {
    ParsedFile file(c.bytes);
    CBaseSplitterFileEx::TsHeader header;
    EXPECT_EQ(file->ReadTsHeader(&header, c.searchSync), c.ok) << c.what;
    EXPECT_EQ(file->TsPacketSize(), c.size) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(header.pid, 0x100) << c.what;
    EXPECT_TRUE(header.payloadstart) << c.what;
    EXPECT_EQ(header.counter, 3) << c.what;
    EXPECT_EQ(header.bytes, 184) << c.what;
    // The next position is that of the following sync byte, not of the 4-byte field before it: for
    // 192-byte packets 4 + 192 = 196.
    EXPECT_EQ(header.next, c.syncAt + c.size) << c.what;
    EXPECT_EQ(file->GetPosition(), c.syncAt + 4) << c.what;
  }
}

TEST(ContainerHeadersTest, TransportAdaptationFields) {
  const std::vector<BYTE> pcr = {7, 0x10, 0, 0, 0, 0, 0x7E, 0};
  struct Case {
    const char* what;
    std::vector<BYTE> adaptation;
    bool ok;
    int payload;
  };
  // The payload is 184 minus the length byte and the field: with a PCR 184 - 1 - 7 = 176. A PCR
  // needs its flags byte and 6 more, so a field of 5 is too short, and a field of 184 leaves no
  // room for its own length byte.
  const Case cases[] = {
      {"length 0", {0}, true, 183},
      {"flags only", {1, 0x40}, true, 182},
      {"with a PCR", pcr, true, 176},
      {"PCR longer than the field", {5, 0x10, 0, 0, 0, 0, 0}, false, 0},
      {"field longer than the packet", {184, 0}, false, 0},
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> packet = TsPacket(0x31, true, c.adaptation);
    // Three copies supply the repeated sync bytes from which the packet size is found.
    ParsedFile file(Concat({packet, packet, packet}));
    CBaseSplitterFileEx::TsHeader header;
    EXPECT_EQ(file->ReadTsHeader(&header, true), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(header.bytes, c.payload) << c.what;
    EXPECT_EQ(file->GetPosition(), 188 - c.payload) << c.what;
  }
}

TEST(ContainerHeadersTest, PsiSectionHeader) {
  // The first byte is the pointer field. Then come table id 0, the flags and 12-bit length in B0
  // 0D (13), the stream id 1, and C3, which is binary 11 00001 1: two reserved bits, version 1 and
  // the current flag.
  const std::vector<BYTE> pat = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC3, 0x00, 0x00};
  ParsedFile file(pat);
  CBaseSplitterFileEx::PsiSectionHeader header;
  ASSERT_TRUE(file->ReadPsiSectionHeader(&header));
  EXPECT_EQ(header.section_length, 13);
  EXPECT_EQ(header.transport_stream_id, 1);
  EXPECT_EQ(header.version_number, 1);
  EXPECT_TRUE(header.current_next_indicator);
  std::vector<BYTE> zeroSet = pat;
  // B0 becomes F0, which sets the bit after the section syntax indicator that has to be zero.
  zeroSet[2] = 0xF0;
  ParsedFile bad(zeroSet);
  EXPECT_FALSE(bad->ReadPsiSectionHeader(&header));
  // A pointer field skips bytes first.
  ParsedFile pointed(Concat({{0x02, 0xEE, 0xEE}, {pat.begin() + 1, pat.end()}}));
  // The table is joined without its own first byte, because 0x02 takes the place of the zero
  // pointer field and sends the parser past the two 0xEE bytes.
  EXPECT_TRUE(pointed->ReadPsiSectionHeader(&header));
}

std::vector<BYTE> PvaHeader(int streamId, int flags, int length) {
  // Eight bytes: the sync 'AV', the stream id, a counter, the fixed 0x55, the flags and a
  // big-endian length that counts what follows the header.
  return {'A',
          'V',
          static_cast<BYTE>(streamId),
          5,
          0x55,
          static_cast<BYTE>(flags),
          static_cast<BYTE>(length >> 8),
          static_cast<BYTE>(length)};
}

TEST(ContainerHeadersTest, PvaHeaders) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool searchSync;
    bool ok;
    int streamId;
    bool pts;
    REFERENCE_TIME ptsTime;
    int length;
  };
  // Flag 0x10 announces a 4-byte PTS counted in the packet length, so 16 - 4 = 12 bytes are left.
  // 0x00015F90 is 90000 ticks, one second.
  const std::vector<BYTE> videoPts = Concat({PvaHeader(1, 0x10, 16), {0x00, 0x01, 0x5F, 0x90}, std::vector<BYTE>(12)});
  // The flags are 0 here, so the time stamp has to come from the PES header inside the packet.
  // That header takes 4 bytes of start code, 2 of length, 3 of flags and 5 of PTS, the 14 taken
  // off the expected length.
  const std::vector<BYTE> audioPes = Concat({PvaHeader(2, 0x00, 100),
                                             {0, 0, 1, 0xC0},
                                             Pes(80, Fields().Bytes({0x80, 0x80, 5}).TimeStamp(2, 90000)),
                                             std::vector<BYTE>(80)});
  const Case cases[] = {
      {"video with PTS", videoPts, false, true, 1, true, 10000000, 12},
      {"video after garbage", Concat({{9, 9, 9, 9, 9}, videoPts}), true, true, 1, true, 10000000, 12},
      {"garbage without sync search", Concat({{9}, videoPts}), false, false, 0, false, 0, 0},
      {"audio with a PES header", audioPes, false, true, 2, true, 10000000, 100 - 14},
      {"stream id 4", Concat({PvaHeader(4, 0, 10), std::vector<BYTE>(10)}), false, false, 0, false, 0, 0},
      {"length above 6136", Concat({PvaHeader(1, 0, 6137), std::vector<BYTE>(10)}), false, false, 0, false, 0, 0},
      {"PTS longer than the packet", Concat({PvaHeader(1, 0x10, 2), {0, 1, 2, 3}}), false, false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    ParsedFile file(c.bytes);
    CBaseSplitterFileEx::PvaHeader header;
    EXPECT_EQ(file->ReadPvaHeader(&header, c.searchSync), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(header.streamid, c.streamId) << c.what;
    EXPECT_EQ(header.fpts, c.pts) << c.what;
    EXPECT_EQ(header.pts, c.ptsTime) << c.what;
    EXPECT_EQ(header.length, c.length) << c.what;
  }
}

}  // namespace
