// The pins and media types the splitter builds for hand-made tracks, and the
// payload shaping of ADTS headers and H.264 start codes.
#include <gtest/gtest.h>

#include "com/comptr.h"
#include "core/plugins/splitters/isoreader/mp4_media_types.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"
#include "core/plugins/splitters/isoreader/payload_shaping.h"
#include "memory_async_reader.h"
#include "movie_builder.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "winbase/registry.h"

namespace {

using namespace isotest;

// Runs the MP4 splitter over movies made in memory and compares the pins, media types, stream
// reads and reshaped samples with values worked out by hand. Built does the common work: it wraps
// the bytes in a reader, makes a filter and runs BuildOutputs in its constructor, so a test must
// check `result` before it asks for a pin's type. Output pins are numbered from 0, and Outputs
// leaves out the one pin that is not an output. The payload tests call the shaping functions
// directly and need no movie.
struct Built {
  explicit Built(const Bytes& movie) : reader(new MemoryAsyncReader(movie)) {
    HRESULT hr = S_OK;
    filter = new CMP4SplitterFilter(nullptr, &hr);
    // This reference keeps the filter alive as long as the object; `filter` itself owns nothing.
    holder = static_cast<IBaseFilter*>(filter);
    result = filter->BuildOutputs(reader);
  }
  CMediaType Type(int pin, int position = 0) {
    CMediaType type;
    EXPECT_EQ(static_cast<CBaseSplitterOutputPin*>(filter->GetPin(pin))->GetMediaType(position, &type), S_OK);
    return type;
  }
  int Outputs() { return filter->GetPinCount() - 1; }
  CComPtr<IAsyncReader> reader;
  CMP4SplitterFilter* filter = nullptr;
  CComPtr<IBaseFilter> holder;
  HRESULT result = E_FAIL;
};

const WAVEFORMATEX& Wave(const CMediaType& type) { return *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat); }

TEST(IsoMediaTypesTest, QuickTimeSoundTypes) {
  TrackSpec lpcm6;
  lpcm6.entry = SoundEntry("lpcm", 6, 24, 48000);
  Built six(Movie({lpcm6}, Bytes(16, 0)));
  ASSERT_EQ(six.result, S_OK);
  const CMediaType extensible = six.Type(0);
  ASSERT_EQ(extensible.cbFormat, sizeof(WAVEFORMATEXTENSIBLE));
  const auto& wfx = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(extensible.pbFormat);
  EXPECT_EQ(wfx.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  // Six channels of 3 bytes make 18 bytes per frame, and 18 * 48000 = 864000 per second; the mask
  // 0x3F has one bit for each of the six.
  EXPECT_EQ(wfx.Format.nBlockAlign, 18);
  EXPECT_EQ(wfx.Format.nAvgBytesPerSec, 864000u);
  EXPECT_EQ(wfx.dwChannelMask, 0x3Fu);
  EXPECT_EQ(extensible.lSampleSize, 48000u);

  struct Case {
    const char* type;
    std::uint16_t bits;
    GUID subtype;
    WORD tag;
    WORD mediaBits;
  };
  // The type code outweighs the entry's bit field: fl32 is written with 16 bits and must still
  // come out as 32-bit float. QDM2 gets tag 0 and a subtype made from its code, first letter in
  // the lowest byte.
  for (const Case c : {Case{"lpcm", 16, MEDIASUBTYPE_PCM, 1, 16}, Case{"fl32", 16, MEDIASUBTYPE_IEEE_FLOAT, 3, 32},
                       Case{"QDM2", 16, FourCCGuid(0x324D4451), 0, 16}}) {
    SCOPED_TRACE(c.type);
    TrackSpec spec;
    spec.entry = SoundEntry(c.type, 2, c.bits, 44100);
    Built built(Movie({spec}, Bytes(16, 0)));
    ASSERT_EQ(built.result, S_OK);
    const CMediaType type = built.Type(0);
    EXPECT_EQ(type.subtype, c.subtype);
    EXPECT_EQ(type.cbFormat, sizeof(WAVEFORMATEX));
    EXPECT_EQ(Wave(type).wFormatTag, c.tag);
    EXPECT_EQ(Wave(type).wBitsPerSample, c.mediaBits);
  }
}

// Tracks without an output: timecode and text only make the file fail; an
// MPEG-4 visual track gets no pin.
TEST(IsoMediaTypesTest, TracksWithoutOutputs) {
  TrackSpec timecode;
  timecode.handler = "tmcd";
  timecode.entry = BoxOf("tmcd", {Bytes(26, 0)});
  TrackSpec text;
  text.id = 2;
  text.handler = "text";
  text.entry = BoxOf("text", {Bytes(8, 0)});
  EXPECT_EQ(Built(Movie({timecode, text}, Bytes(16, 0))).result, E_FAIL);

  TrackSpec mpeg4;
  mpeg4.handler = "vide";
  // Two nested descriptors, where the outer length 18 is 3 bytes of fields, the inner tag and
  // length, and the inner body of 13. Changing the body means changing both lengths.
  const Bytes esds = FullBoxOf("esds", {Bytes{3, 18, 0, 1, 0, 4, 13, 0x20, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  mpeg4.entry = VisualEntry("mp4v", 320, 240, esds);
  TrackSpec sound;
  sound.id = 2;
  Built built(Movie({mpeg4, sound}, Bytes(16, 0)));
  ASSERT_EQ(built.result, S_OK);
  EXPECT_EQ(built.Outputs(), 1);
}

// Damaged files: a damaged track is skipped beside a good one; with none left,
// or without a whole movie, the connection fails.
TEST(IsoMediaTypesTest, DamagedFilesSkipTracksOrFail) {
  TrackSpec good;
  TrackSpec damaged;
  damaged.id = 2;
  damaged.timeScale = 0;
  Built mixed(Movie({good, damaged}, Bytes(16, 0)));
  EXPECT_EQ(mixed.result, S_OK);
  EXPECT_EQ(mixed.Outputs(), 1);
  EXPECT_EQ(Built(Movie({damaged}, Bytes(16, 0))).result, E_FAIL);
  const Bytes whole = Movie({good}, Bytes(16, 0));
  // The moov box is last in the movie, so the cut lands inside it and its stated size runs past
  // the end.
  EXPECT_EQ(Built(Bytes(whole.begin(), whole.end() - 20)).result, E_FAIL);
  EXPECT_EQ(Built(Bytes{}).result, E_FAIL);
}

// Four AVC types; the avcC's sets are copied with their lengths, a set past
// the box's end is not.
TEST(IsoMediaTypesTest, AvcTypesFromTheConfigurationRecord) {
  const Bytes sps{0x67, 0x42, 0xC0, 0x1E, 0xD9};
  const Bytes pps{0x68, 0xCE, 0x3C, 0x80};
  struct Case {
    Bytes record;
    std::size_t copied;
  };
  const Bytes head{1, 0x42, 0xC0, 0x1E, 0xFF};
  // The copied count includes the 2-byte lengths: 2 + 5 + 2 + 4 = 13. In the second record the PPS
  // claims 9 bytes where 4 are left, so the SPS alone counts, 2 + 5 = 7. In the third the SPS
  // claims 50 and nothing is copied.
  for (const Case& c : {Case{Cat({head, Bytes{0xE1}, Be16(5), sps, Bytes{1}, Be16(4), pps}), 13},
                        Case{Cat({head, Bytes{0xE1}, Be16(5), sps, Bytes{1}, Be16(9), pps}), 7},
                        Case{Cat({head, Bytes{0xE1}, Be16(50), sps}), 0}}) {
    TrackSpec spec;
    spec.handler = "vide";
    spec.timeScale = 25;
    spec.entry = VisualEntry("avc1", 320, 240, BoxOf("avcC", {c.record}));
    Built built(Movie({spec}, Bytes(16, 0)));
    ASSERT_EQ(built.result, S_OK);
    const char* codes[] = {"avc1", "AVC1", "h264", "H264"};
    for (int i = 0; i < 4; ++i) {
      const CMediaType type = built.Type(0, i);
      EXPECT_EQ(type.subtype, FourCCGuid(MAKEFOURCC(codes[i][0], codes[i][1], codes[i][2], codes[i][3])));
      const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
      // The format's size follows the record, not the bytes copied: 20 - 7 = 13 for the first two
      // records, though the second fills 7. The valid part is what cbSequenceHeader says.
      EXPECT_EQ(type.cbFormat, offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + c.record.size() - 7);
      EXPECT_EQ(info->dwFlags, 4u);
      EXPECT_EQ(info->hdr.AvgTimePerFrame, 400000);
      EXPECT_EQ(info->cbSequenceHeader, i < 2 ? c.copied : 0u);
    }
    CMediaType none;
    EXPECT_NE(static_cast<CBaseSplitterOutputPin*>(built.filter->GetPin(0))->GetMediaType(4, &none), S_OK);
  }
}

TEST(IsoSplitterFileTest, CacheSizeSetting) {
  const char* key = "SOFTWARE\\Orvantis\\movsource2";
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  struct Case {
    DWORD value;
    std::int64_t cache;
  };
  // Values under the minimum are raised to 1024. 0xFFFFFFFF ends there too, as the signed number
  // -1 would, and does not ask for a huge cache.
  for (const Case c : {Case{100, 1024}, Case{0xFFFFFFFF, 1024}, Case{200000, 200000}}) {
    RegSetValueExA(handle, "ReadCacheSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.value), sizeof c.value);
    EXPECT_EQ(CMP4SplitterFile::CacheSizeSetting(), c.cache) << c.value;
  }
  // The value has to go before the last check, which expects the default for a missing setting.
  RegDeleteValueW(handle, L"ReadCacheSize");
  RegCloseKey(handle);
  EXPECT_EQ(CMP4SplitterFile::CacheSizeSetting(), 65536);
}

// The byte stream answers end of stream at the end; positions walk by id
// modulo 17, equal remainders newest first (which breaks ties of equal times).
TEST(IsoSplitterFileTest, StreamEndAndPositionOrder) {
  const Bytes movie = Movie({TrackSpec{}}, Bytes(16, 0));
  CComPtr<IAsyncReader> reader = new MemoryAsyncReader(movie);
  HRESULT hr = E_FAIL;
  CMP4SplitterFile file(reader, &hr);
  ASSERT_EQ(hr, S_OK);
  std::uint8_t byte = 0;
  std::size_t read = 1;
  ASSERT_EQ(file.Stream()->Seek(movie.size()), iso::kSuccess);
  EXPECT_EQ(file.Stream()->ReadPartial(&byte, 1, &read), iso::kEndOfStream);
  EXPECT_EQ(read, 0u);
  std::uint8_t tail[8];
  ASSERT_EQ(file.Stream()->Seek(movie.size() - 4), iso::kSuccess);
  EXPECT_EQ(file.Stream()->ReadPartial(tail, 8, &read), iso::kSuccess);
  EXPECT_EQ(read, 4u);

  // Modulo 17 these give 1, 1, 2 and 1, so 35, 18 and 1 come out in reverse order of adding, ahead
  // of 2.
  for (std::uint32_t id : {1u, 18u, 2u, 35u}) file.AddPosition(id);
  std::vector<std::uint32_t> order;
  for (const TrackPosition& p : file.Positions()) order.push_back(p.trackId);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{35, 18, 1, 2}));
}

TEST(PayloadShapingTest, AdtsHeaderCarriesTheConfiguration) {
  const auto lc = AdtsConfigOf(Bytes{0x11, 0x90}.data(), 2);  // LC, 48 kHz, stereo
  ASSERT_TRUE(lc);
  std::uint8_t header[7];
  WriteAdtsHeader(*lc, 300, header);
  // The length 307 is spread over three bytes: its top two bits are 0 in 0x80, 307 >> 3 is 0x26,
  // and its low three bits, 3, lead 0x7F.
  EXPECT_EQ(Bytes(header, header + 7), (Bytes{0xFF, 0xF9, 0x4C, 0x80, 0x26, 0x7F, 0xFC}));  // frame length 307
  // Explicit SBR over LC at 24 kHz: the core's type and rate.
  const auto sbr = AdtsConfigOf(Bytes{0x2B, 0x11, 0x88, 0x00}.data(), 4);
  ASSERT_TRUE(sbr);
  EXPECT_EQ(sbr->profile, 1);
  EXPECT_EQ(sbr->samplingIndex, 6);
  struct Refused {
    Bytes config;
  };
  // One byte cannot hold type, rate and channels, 13 bits. 0xF8 starts with the escape type 31,
  // beyond a 2-bit ADTS profile. The third has rate index 15, a rate written out in full, which
  // the header cannot carry.
  for (const Refused& r : {Refused{Bytes{0x12}}, Refused{Bytes{0xF8, 0x00}}, Refused{Bytes{0x17, 0x80, 0, 0, 0, 0}}}) {
    EXPECT_FALSE(AdtsConfigOf(r.config.data(), r.config.size()));
  }
}

TEST(PayloadShapingTest, LengthFieldsBecomeStartCodes) {
  Bytes sample = Cat({Be32(3), Bytes{0x65, 1, 2}, Be32(2), Bytes{0x41, 3}});
  // The result is not a success flag: it is true for this sample, which has a 0x65 unit (an IDR
  // slice), and false below for one that is converted whole but has none.
  EXPECT_TRUE(LengthFieldsToStartCodes(4, &sample));
  EXPECT_EQ(sample, Cat({Bytes{0, 0, 0, 1, 0x65, 1, 2, 0, 0, 0, 1, 0x41, 3}}));
  Bytes shortFields = Cat({Be16(3), Bytes{0x41, 1, 2}, Be16(2), Bytes{0x41, 3}});
  EXPECT_FALSE(LengthFieldsToStartCodes(2, &shortFields));
  EXPECT_EQ(shortFields, (Bytes{0, 0, 0, 1, 0x41, 1, 2, 0, 0, 0, 1, 0x41, 3}));
  // A length past the sample's end leaves the rest as it is.
  Bytes cut = Cat({Be32(2), Bytes{0x41, 1}, Be32(40), Bytes{0x65, 3}});
  EXPECT_FALSE(LengthFieldsToStartCodes(4, &cut));
  EXPECT_EQ(Bytes(cut.begin() + 6, cut.end()), Cat({Be32(40), Bytes{0x65, 3}}));
}

TEST(PayloadShapingTest, PcmConversions) {
  struct Case {
    int mode;
    int bits;
    Bytes in;
    Bytes out;
  };
  // Unsigned 8-bit output flips the top bit, so 0x00 becomes 0x80. Going from 24 to 16 bits drops
  // the lowest byte, the third in big-endian order and the first in little-endian: 1, 2, 3 gives
  // 2, 1 or 2, 3.
  for (const Case& c :
       {Case{kPcmSowt, 8, {0x00, 0x80, 0xFF}, {0x80, 0x00, 0x7F}}, Case{kPcmTwos, 16, {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}},
        Case{kPcmIn24Big, 16, {1, 2, 3, 4, 5, 6}, {2, 1, 5, 4}},
        Case{kPcmIn24Little, 16, {1, 2, 3, 4, 5, 6}, {2, 3, 5, 6}}, Case{kPcmIn24Big, 24, {1, 2, 3}, {3, 2, 1}},
        Case{kPcmIn32Big, 32, {1, 2, 3, 4}, {4, 3, 2, 1}}, Case{kPcmTwos, 24, {1, 2}, {0, 1, 2}}}) {
    SCOPED_TRACE(c.mode);
    const PcmShape shape{c.mode, c.bits};
    Bytes out;
    AppendPcm(shape, c.in.data(), c.in.size(), &out);
    ReorderPcm(shape, &out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
