// The MPEG splitter file over byte fixtures: container detection, the scan
// ranges, the program tables, stream classification, the time statistics
// and the byte-rate and duration arithmetic.
#include <gtest/gtest.h>

#include "com/taskmem.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "mpeg_fixtures.h"

namespace {

using namespace mpegtest;
using Stream = CMpegSplitterFile::Stream;

// Opens the splitter file on small streams built in memory and checks what its constructor found:
// container type, streams, programs and the first and last times. AudioTransport supplies the
// usual input, a PAT packet and a PMT packet followed by the audio, and some tests cut off those
// two packets to add audio without new tables. Later tests go on with the opened file, seeking in
// it or feeding it times and packet counters. The range, byte-rate and duration functions are
// static and are tested with plain numbers.
constexpr WORD kPmtPid = 0x1000;
constexpr WORD kAudioPid = 0x101;

// A transport stream of one program whose PMT lists `pids`, with `frames` MP2 PES packets on the
// audio PID, 24 ms apart from `firstTime`.
Bytes AudioTransport(int frames, REFERENCE_TIME firstTime = 10000000, const std::vector<WORD>& pids = {kAudioPid}) {
  Bytes out = TsPacket(0, true, 0, Pat({{1, kPmtPid}}));
  Append(&out, TsPacket(kPmtPid, true, 0, Pmt(1, pids)));
  for (int i = 0; i < frames; ++i) {
    // 240000 units are the 24 ms of one MP2 frame, 1152 samples at 48 kHz. The PES has 6 + 8 + 384
    // = 398 bytes and so takes three packets of at most 184.
    const Bytes pes = Pes(0xC0, firstTime + i * 240000, Mp2Frame());
    // Three packets per PES, so starting at 3 * i continues the count of the PES before; TsPacket
    // keeps the low four bits.
    BYTE counter = static_cast<BYTE>(3 * i);
    for (std::size_t at = 0; at < pes.size(); at += 184) {
      const Bytes part(pes.begin() + static_cast<std::ptrdiff_t>(at),
                       pes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 184, pes.size())));
      Append(&out, TsPacket(kAudioPid, at == 0, counter++, part));
    }
  }
  return out;
}

TEST(MpegFileTest, SearchRangesOfLargeAndSmallSources) {
  using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // At 20 MiB the scan covers the first 5 MiB, windows of 128000 bytes at 5, 8 and 12 MiB, and the
  // last 4 MiB. A source of 6 MiB is read whole, and an empty one has no range at all.
  const struct {
    std::int64_t length;
    Ranges expected;
  } cases[] = {
      {20971520, {{0, 5242880}, {5242880, 5370880}, {8388608, 8516608}, {12582912, 12710912}, {16777216, 20971520}}},
      {6291456, {{0, 6291456}}},
      {1000, {{0, 1000}}},
      {0, {}},
  };
  for (const auto& c : cases) {
    Ranges got;
    for (const auto& range : CMpegSplitterFile::SearchRanges(c.length)) got.emplace_back(range.start, range.end);
    EXPECT_EQ(got, c.expected) << c.length;
  }
}

TEST(MpegFileTest, ByteRateAndDurationArithmetic) {
  // Either test is enough to accept the measured rate: 150000 against 100000 is a ratio of 1.5,
  // but the difference of 50000 is within 51200. 1200000 against 1000000 fails both. A zero on one
  // side leaves the other value.
  const struct {
    DWORD current;
    double measured;
    DWORD expected;
  } rates[] = {
      {1000000, 1050000, 1050000},                                                   // ratio below 1.1 replaces
      {1000000, 1200000, 1000000},                                                   // the pack header's rate stays
      {1000000, 500000, 500000},   {0, 1200000, 1200000}, {100000, 150000, 150000},  // within 51,200 bytes per second
      {1000000, 0, 1000000},
  };
  for (const auto& r : rates) {
    EXPECT_EQ(CMpegSplitterFile::ChooseByteRate(r.current, r.measured), r.expected) << r.current << " " << r.measured;
  }
  // 400000000 bytes at 1000000 per second are 400 s, or 4000000000 units. With a video range the
  // result is that range and one frame, 3999700000 + 400000. 100 bytes more give 4000001000 units,
  // just over 10000 frames, so 10001 frames of 400000 are counted.
  const struct {
    std::int64_t length;
    DWORD byteRate;
    REFERENCE_TIME frame;
    REFERENCE_TIME videoRange;
    REFERENCE_TIME expected;
  } durations[] = {
      {400000000, 1000000, 400000, 0, 4000000000},
      {400000000, 1000000, 400000, 3999700000, 4000100000},
      {400000100, 1000000, 400000, 0, 4000400000},  // rounded up to whole frames
      {400000000, 0, 400000, 0, 0},                 // no byte rate: no division
      {INT64_MAX / 2, 1, 0, 0, INT64_MAX},          // saturates instead of overflowing
  };
  for (const auto& d : durations) {
    EXPECT_EQ(CMpegSplitterFilter::EstimateDuration(d.length, d.byteRate, d.frame, d.videoRange), d.expected)
        << d.length << " " << d.videoRange;
  }
}

TEST(MpegFileTest, TransportStreamsInEveryFramingAreDetected) {
  const Bytes plain = AudioTransport(20);
  Bytes m2ts;
  for (std::size_t at = 0; at < plain.size(); at += 188) {
    Append(&m2ts, {0, 0, 0, 0});
    m2ts.insert(m2ts.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
                plain.begin() + static_cast<std::ptrdiff_t>(at + 188));
  }
  Bytes recorder(1660, 0);
  std::copy_n("TFrc", 4, recorder.begin());
  Append(&recorder, plain);
  Bytes garbage(100, 0x33);
  Append(&garbage, plain);
  // The 192-byte packets, the 1660-byte header and the 100 leading bytes that contain no 0x47 must
  // all lead to the same streams and times as the plain form.
  for (const Bytes* bytes : std::vector<const Bytes*>{&plain, &m2ts, &recorder, &garbage}) {
    auto opened = Open(*bytes);
    ASSERT_EQ(opened.result, S_OK);
    CMpegSplitterFile& file = *opened.file;
    EXPECT_EQ(file.type, CMpegSplitterFile::kTransportStream);
    const auto audio = file.GroupStreams(CMpegSplitterFile::kAudio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].TrackId(), kAudioPid);
    // The fixture's PMT lists stream type 0x0F for this PID, yet the type must be MPEG audio: the
    // payload decides, not the table.
    EXPECT_EQ(audio[0].mt.subtype, FourCCGuid(WAVE_FORMAT_MPEG));
    ASSERT_TRUE(file.FindProgramOfPid(kAudioPid));
    EXPECT_EQ(file.FindProgramOfPid(kAudioPid)->number, 1);
    EXPECT_EQ(file.firstTime, 10000000);
    EXPECT_EQ(file.lastTime, 10000000 + 19 * 240000);
    // Detection and scanning move through the source, so the constructor has to put the position
    // back.
    EXPECT_EQ(file.GetPosition(), 0);
  }
}

TEST(MpegFileTest, ProgramTablesKeepSixteenPidsAndFollowThePat) {
  std::vector<WORD> twenty;
  for (WORD pid = 0x200; pid < 0x214; ++pid) twenty.push_back(pid);
  Bytes bytes = TsPacket(0, true, 0, Pat({{1, kPmtPid}, {2, 0x1001}}));
  Append(&bytes, TsPacket(0x1001, true, 0, Pmt(2, twenty)));
  Append(&bytes, AudioTransport(20));  // its PAT lists program 1 alone
  auto opened = Open(bytes);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_FALSE(opened.file->FindProgramOfPid(0x200)) << "the second PAT dropped program 2";

  // Program 2 alone, with 20 PIDs listed.
  Bytes kept = TsPacket(0, true, 0, Pat({{2, 0x1001}}));
  Append(&kept, TsPacket(0x1001, true, 0, Pmt(2, twenty)));
  const Bytes audio = AudioTransport(20);
  // Leaving out the first two packets matters: their PAT lists program 1 alone and would drop
  // program 2, as in the first half of the test.
  kept.insert(kept.end(), audio.begin() + 2 * 188, audio.end());  // its packets without PAT and PMT
  auto second = Open(kept);
  ASSERT_EQ(second.result, S_OK);
  // The PIDs run from 0x200, so 0x20F is the sixteenth and the last one kept, and 0x210 is the
  // first one dropped.
  const auto program = second.file->FindProgramOfPid(0x20F);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->number, 2);
  EXPECT_EQ(program->pids[15], 0x20F);
  EXPECT_FALSE(second.file->FindProgramOfPid(0x210)) << "PIDs past 16 are not kept";
}

TEST(MpegFileTest, ASmallerTimeFarOnDoesNotLowerTheFirstTime) {
  Bytes bytes = AudioTransport(30, 50000000);
  // Null packets carry the stream past 5242880 bytes, where the first scan range of a large source
  // ends. The audio after them starts at 2 s and ends before 3 s, all of it below the first time
  // of 5 s.
  const Bytes filler = TsPacket(0x1FFF, false, 0, Bytes(184, 0xFF));
  while (bytes.size() < 5400000) Append(&bytes, filler);
  const Bytes late = AudioTransport(30, 20000000);
  bytes.insert(bytes.end(), late.begin() + 2 * 188, late.end());
  auto opened = Open(bytes);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(opened.file->firstTime, 50000000);
}

// A program stream: a pack header, then private stream 1 packets of AC-3 frames.
Bytes Ac3Program(bool withSubstreamHeader) {
  Bytes out;
  for (int i = 0; i < 10; ++i) {
    Append(&out, PackHeader(1000000));
    // The four bytes before the frame are the substream id 0x80, a frame count of 1 and a 2-byte
    // pointer. Without them the payload starts straight with the AC-3 sync word.
    Bytes payload = withSubstreamHeader ? Bytes{0x80, 1, 0, 1} : Bytes{};
    Append(&payload, Ac3Frame());
    Append(&out, Pes(0xBD, 10000000 + i * 320000, payload));
  }
  return out;
}

TEST(MpegFileTest, PrivateStreamAc3IsSubstream0x80WithOrWithoutItsHeader) {
  for (bool withHeader : {true, false}) {
    auto opened = Open(Ac3Program(withHeader));
    ASSERT_EQ(opened.result, S_OK) << withHeader;
    EXPECT_EQ(opened.file->type, CMpegSplitterFile::kProgramStream);
    const auto audio = opened.file->GroupStreams(CMpegSplitterFile::kAudio);
    ASSERT_EQ(audio.size(), 1u);
    // The track id joins the stream id 0xBD and the substream 0x80. It must be the same without
    // the header, when no byte in the packet gives the 0x80.
    EXPECT_EQ(audio[0].TrackId(), 0xBD80);
    EXPECT_EQ(audio[0].ps1id, 0x80);
    EXPECT_EQ(audio[0].mt.subtype, MEDIASUBTYPE_DOLBY_AC3);
  }
}

TEST(MpegFileTest, StreamSelectionNamesTheAc3SubstreamAndRefusesWhatItCannotDo) {
  HRESULT hr = S_OK;
  auto* filter = new CMpegSplitterFilter(nullptr, &hr);
  CComPtr<IBaseFilter> holder(static_cast<IBaseFilter*>(static_cast<CBaseSplitterFilter*>(filter)));
  // Starts at 7 so that the 0 expected below proves that Count wrote it.
  DWORD count = 7;
  EXPECT_EQ(filter->Count(&count), S_OK);
  EXPECT_EQ(count, 0u) << "no file yet";
  EXPECT_EQ(filter->Count(nullptr), E_POINTER);
  CComPtr<MemoryAsyncReader> reader(new MemoryAsyncReader(Ac3Program(true)));
  ASSERT_EQ(filter->BuildOutputs(reader), S_OK);
  ASSERT_EQ(filter->Count(&count), S_OK);
  ASSERT_EQ(count, 1u);
  WCHAR* name = nullptr;
  DWORD group = 9;
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(filter->Info(0, &type, nullptr, nullptr, &group, &name, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"Audio (0000,bd,80)");
  EXPECT_EQ(group, 1u);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->subtype, MEDIASUBTYPE_DOLBY_AC3);
  // The caller owns both the media type and the name that Info hands out and has to free them.
  DeleteMediaType(type);
  CoTaskMemFree(name);
  // A freed pointer left here would not be null, and the check after the next call would fail
  // although Info filled nothing.
  name = nullptr;
  EXPECT_EQ(filter->Info(5, nullptr, nullptr, nullptr, nullptr, &name, nullptr, nullptr), S_OK);
  EXPECT_EQ(name, nullptr) << "past the last stream nothing is filled";
  // Flags of 0, which would switch streams off, are not supported; an index past the last stream
  // gives S_FALSE instead of an error.
  EXPECT_EQ(filter->Enable(0, 0), E_NOTIMPL);
  EXPECT_EQ(filter->Enable(3, AMSTREAMSELECTENABLE_ENABLE), S_FALSE);
}

TEST(MpegFileTest, PesStreamWithoutPackHeaders) {
  Bytes bytes;
  for (int i = 0; i < 10; ++i) Append(&bytes, Pes(0xC0, 10000000 + i * 240000, Mp2Frame()));
  // The first payload must begin a start code for a bare PES stream: a padding packet does.
  Bytes stream = Pes(0xC0, 9000000, {0, 0, 1, 0xBE, 0, 0});
  Append(&stream, bytes);
  auto opened = Open(stream);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(opened.file->type, CMpegSplitterFile::kPesStream);
  EXPECT_EQ(opened.file->GroupStreams(CMpegSplitterFile::kAudio).size(), 1u);
}

TEST(MpegFileTest, SourcesThatCannotBeSplitFail) {
  Bytes scrambled;
  for (int i = 0; i < 10; ++i) {
    Append(&scrambled, PackHeader(1000000));
    Append(&scrambled, Pes(0xC0, 10000000 + i * 240000, Mp2Frame(), true, 1));
  }
  Bytes untimed;
  for (int i = 0; i < 10; ++i) {
    Append(&untimed, PackHeader(1000000));
    Append(&untimed, Pes(0xC0, -1, Mp2Frame()));
  }
  // Opening needs at least two readable time stamps: scrambled packets do not count, a time of -1
  // makes Pes write no PTS, and a single frame gives one time and so no time range.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", Bytes(100000, 0x5A)},
      {"scrambled PES", scrambled},
      {"no time stamps", untimed},
      {"one time stamp", AudioTransport(1)},
  };
  for (const auto& c : cases) {
    auto opened = Open(c.bytes);
    EXPECT_EQ(opened.result, E_FAIL) << c.name;
  }
}

TEST(MpegFileTest, UnknownStreamsLeaveNoMasterGroup) {
  Bytes bytes = TsPacket(0, true, 0, Pat({{1, kPmtPid}}));
  Append(&bytes, TsPacket(kPmtPid, true, 0, Pmt(1, {kAudioPid})));
  // The payload is 100 bytes of 1 with no audio frame in it. The time stamps are enough for the
  // file to open, but no stream can be classified, so there is no group to lead.
  for (int i = 0; i < 10; ++i) Append(&bytes, TsPacket(kAudioPid, true, i, Pes(0xC0, i * 240000 + 1, Bytes(100, 1))));
  auto opened = Open(bytes);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(opened.file->GetMasterGroup(), CMpegSplitterFile::kNoGroup);
}

TEST(MpegFileTest, NextTimeStampIsRelativeAndReturnsToItsUnit) {
  auto opened = Open(AudioTransport(20));
  ASSERT_EQ(opened.result, S_OK);
  CMpegSplitterFile& file = *opened.file;
  // Five bytes into packet 10, so the search has to find the packet grid again. PES packets start
  // at 2, 5, 8 and 11, which puts one just ahead.
  file.Seek(188 * 10 + 5);
  const REFERENCE_TIME next = file.FindNextTimeStamp(kAudioPid);
  EXPECT_GT(next, 0);
  // The first time, 10000000, is not a multiple of 240000, so this holds only when the result is
  // counted from it. At the end of the file a negative value says that none was found.
  EXPECT_EQ(next % 240000, 0);
  EXPECT_EQ(file.GetPosition() % 188, 0);
  file.Seek(file.GetLength());
  EXPECT_LT(file.FindNextTimeStamp(kAudioPid), 0);
}

}  // namespace

namespace {

TEST(MpegFileTest, ProgramTimesJoinJumpsOfMoreThanFiveSeconds) {
  auto opened = mpegtest::Open(AudioTransport(20));
  ASSERT_EQ(opened.result, S_OK);
  CMpegSplitterFile& file = *opened.file;
  // Opening the file may have left program times behind; the steps below need the first PTS to be
  // the start.
  file.ResetProgramTimes();
  const REFERENCE_TIME t0 = 100000000;
  // (PTS, expected time relative to the program's start)
  const std::pair<REFERENCE_TIME, REFERENCE_TIME> steps[] = {
      {t0, 0},
      {t0 + 400000, 400000},
      {t0 + 400000 + 40000000, 40400000},     // 4 s on: kept
      {t0 + 40400000 - 300000000, 50400000},  // 30 s back: 1 s after the last
      {t0 + 40400000 - 299600000, 50800000},
  };
  // The time base is what must be subtracted from a PTS. On the jump back, the last time 40400000
  // and 1 s more give 50400000, and the base moves to fit. The next PTS is 400000 later and keeps
  // that base, which gives 50800000.
  for (const auto& [pts, expected] : steps) {
    const auto base = file.ProgramTimeBase(kAudioPid, pts);
    ASSERT_TRUE(base);
    EXPECT_EQ(pts - *base, expected) << pts;
  }
  EXPECT_FALSE(file.ProgramTimeBase(0x999, t0)) << "a PID of no program has no time base";
  file.ResetProgramTimes();
  EXPECT_EQ(*file.ProgramTimeBase(kAudioPid, 5), 5) << "after a seek the first time is the start";
}

TEST(MpegFileTest, ALostAudioPacketMarksTheNextTwo) {
  auto opened = mpegtest::Open(AudioTransport(20));
  ASSERT_EQ(opened.result, S_OK);
  CMpegSplitterFile& file = *opened.file;
  // (counter, discontinuous, appendable)
  const std::tuple<BYTE, bool, bool> packets[] = {
      {1, false, true}, {2, false, true}, {4, true, false}, {5, false, false}, {6, false, true}, {7, false, true},
  };
  bool first = true;
  for (const auto& [counter, discontinuous, appendable] : packets) {
    bool d = false;
    bool a = true;
    // Counter 3 is missing, so 4 is marked discontinuous. It and the following 5 may not be
    // appended to earlier data, although 5 itself is in sequence; from 6 on all is normal again.
    ASSERT_TRUE(file.CheckContinuity(kAudioPid, counter, &d, &a));
    if (!first) {
      EXPECT_EQ(d, discontinuous) << int{counter};
      EXPECT_EQ(a, appendable) << int{counter};
    }
    first = false;  // the counter before the first packet is unknown
  }
  bool d = false;
  bool a = true;
  EXPECT_FALSE(file.CheckContinuity(0x999, 0, &d, &a)) << "only audio streams are checked";
}

}  // namespace

namespace {

// PVA: video packets with a PTS and audio packets that carry an MP2 PES with its own PTS.
TEST(MpegFileTest, PvaStreamRegistersItsAudio) {
  mpegtest::Bytes bytes;
  for (int i = 0; i < 5; ++i) {
    // The length 12 covers a 4-byte PTS, announced by the flag 0x10, and 8 bytes of video that
    // begin with a sequence header start code. The PTS grows by i * 16 in its third byte, 4096
    // ticks per packet.
    mpegtest::Append(
        &bytes,
        {'A', 'V',  1,   static_cast<BYTE>(i), 0x55, 0x10, 0, 12, 0, 0, static_cast<BYTE>(i * 16), 0, 0, 0, 1, 0xB3, 4,
         0,   0x30, 0x13});
    mpegtest::Bytes audio = mpegtest::Pes(0xC0, i * 240000, mpegtest::Mp2Frame());
    // The flag byte is 0, so this header has no PTS of its own and the time comes from the PES
    // inside. Its length of 398 bytes needs both size bytes, 0x01 and 0x8E.
    mpegtest::Append(&bytes, {'A', 'V', 2, static_cast<BYTE>(i), 0x55, 0, static_cast<BYTE>(audio.size() >> 8),
                              static_cast<BYTE>(audio.size())});
    mpegtest::Append(&bytes, audio);
  }
  auto opened = mpegtest::Open(bytes);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(opened.file->type, CMpegSplitterFile::kPvaStream);
  const auto audio = opened.file->GroupStreams(CMpegSplitterFile::kAudio);
  ASSERT_EQ(audio.size(), 1u);
  // The id is the stream number of the PVA packet, not the 0xC0 of the PES it carries.
  EXPECT_EQ(audio[0].TrackId(), 2);
}

}  // namespace
