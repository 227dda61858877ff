// The filter's types and its base's rules, as tables: the output proposal,
// the input and output checks with their log lines, the stream type the
// codec starts with, the decoder-specific data, the channel exchange of the
// kit's order, the output buffers, an empty sample, and a new decoder after
// a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "aac_fixture.h"
#include "com/comptr.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/debuglog/debuglog_testing.h"
#include "strmbase/allocator.h"
#include "support/temp_dir.h"
#include "winbase/module.h"
#include "winbase/registry.h"
#include "winbase/text.h"

namespace aactest {
namespace {

// The result carries no reference of its own yet, so a caller puts it in a CComPtr<IBaseFilter> at
// once, as the callers here do; the release of that pointer then ends the filter's life. The cast
// goes down to the concrete class because the tests call CheckInputType, CheckOutputType and
// GetMediaType directly.
CAACAudioDecoder* NewFilter() {
  HRESULT hr = S_OK;
  return static_cast<CAACAudioDecoder*>(CAACAudioDecoder::CreateInstance(nullptr, &hr));
}

// A decoder whose input is connected to a source of `type`.
struct Connected {
  // Declared first, so it is destroyed last: the two references below are released while the graph
  // still exists.
  videotest::VideoGraph graph;
  CComPtr<IBaseFilter> sourceRef;
  CComPtr<IBaseFilter> decoderRef;
  // Borrowed from decoderRef, which keeps the filter alive as long as this struct lives.
  CAACAudioDecoder* decoder = nullptr;
  HRESULT connected = E_FAIL;

  // The connect result is stored instead of asserted, since an ASSERT cannot leave a constructor;
  // a test checks `connected` before it uses the decoder. The output pin stays unconnected, which
  // is enough for GetMediaType and CheckOutputType because both work from the input type.
  explicit Connected(const CMediaType& type, std::vector<videotest::Frame> frames = {}) {
    auto* source = new videotest::FrameSource(type, std::move(frames));
    sourceRef = source;
    decoder = NewFilter();
    decoderRef = decoder;
    graph.Add(sourceRef, L"source");
    graph.Add(decoderRef, L"decoder");
    connected = graph.Connect(source->Output(), decoder->GetPin(0), &type);
  }
};

// Block align, bytes per second and cbSize stay 0, and the format block is the plain 18 bytes
// whatever the tag says. A type from here that CheckOutputType accepts therefore shows that the
// check does not depend on those fields.
CMediaType PcmType(int rate, int channels, int bits, WORD tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX format{};
  format.wFormatTag = tag;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.wBitsPerSample = static_cast<WORD>(bits);
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  type.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format);
  return type;
}

TEST(AacFilterTest, TheOutputProposalKeepsRateAndChannels) {
  struct Case {
    int rate;
    int channels;
    size_t formatBytes;
    WORD tag;
    WORD blockAlign;
    DWORD bytesPerSecond;
    DWORD mask;
  };
  // More than two channels take the 40-byte extensible form, mono and stereo the 18-byte one.
  // Block align is channels * 16 / 8 and bytes per second is that times the rate: six channels
  // give 12, and 12 * 48000 = 576000. Eight channels get mask 0, so no speaker positions are
  // claimed for them.
  const Case cases[] = {
      {48000, 6, 40, WAVE_FORMAT_EXTENSIBLE, 12, 576000, 0x3F},
      {44100, 2, 18, WAVE_FORMAT_PCM, 4, 176400, 0},
      {22050, 1, 18, WAVE_FORMAT_PCM, 2, 44100, 0},
      {48000, 3, 40, WAVE_FORMAT_EXTENSIBLE, 6, 288000, 0x7},
      {48000, 8, 40, WAVE_FORMAT_EXTENSIBLE, 16, 768000, 0},
  };
  for (const Case& c : cases) {
    // The same two configuration bytes go with all the cases although rate and channel count
    // change, so the proposal has to follow the rate and count given to AacType and not these
    // bytes.
    Connected connected(AacType(c.rate, c.channels, {0x11, 0x90}, MEDIASUBTYPE_MP4A_UPPER));
    ASSERT_EQ(connected.connected, S_OK);
    CMediaType type;
    ASSERT_EQ(connected.decoder->GetMediaType(0, &type), S_OK) << c.channels;
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(type.FormatLength(), c.formatBytes) << c.channels;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    EXPECT_EQ(wave->wFormatTag, c.tag);
    EXPECT_EQ(wave->nChannels, c.channels);
    EXPECT_EQ(wave->nSamplesPerSec, static_cast<DWORD>(c.rate));
    EXPECT_EQ(wave->wBitsPerSample, 16);  // the input says 0
    EXPECT_EQ(wave->nBlockAlign, c.blockAlign);
    EXPECT_EQ(wave->nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_FALSE(type.IsTemporalCompressed());
    if (c.formatBytes == 40) {
      const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.Format());
      // The bytes that follow the 18 of WAVEFORMATEX: 40 - 18 = 22.
      EXPECT_EQ(wave->cbSize, 22);
      EXPECT_EQ(extensible->Samples.wValidBitsPerSample, 16);
      EXPECT_EQ(extensible->dwChannelMask, c.mask);
      // The extensible tag does not name the sample format, so the subformat must: this is the PCM
      // GUID, whose first field equals WAVE_FORMAT_PCM.
      EXPECT_EQ(extensible->SubFormat, com::GuidLiteral("{00000001-0000-0010-8000-00AA00389B71}"));
    } else {
      EXPECT_EQ(wave->cbSize, 0);
    }
    // There is one proposal per input. An index past it ends the enumeration with a success code,
    // while a negative index is an error.
    EXPECT_EQ(connected.decoder->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(connected.decoder->GetMediaType(-1, &type), E_INVALIDARG);
  }
  // Without an input there is nothing to derive a proposal from. The answer is the end of the
  // list, a success code, so the exact value is compared.
  CComPtr<IBaseFilter> unconnected(NewFilter());
  CMediaType type;
  EXPECT_EQ(static_cast<CAACAudioDecoder*>(unconnected.p)->GetMediaType(0, &type), VFW_S_NO_MORE_ITEMS);
}

TEST(AacFilterTest, InputTypesNeedAnAacSubtypeAndAWholeWaveFormat) {
  CComPtr<IBaseFilter> ref(NewFilter());
  auto* filter = static_cast<CAACAudioDecoder*>(ref.p);
  CMediaType noFormat = AacType(44100, 2, {}, MEDIASUBTYPE_MP4A_LOWER);
  // Changes the format type alone; the wave format block stays in place, so the refusal comes from
  // the GUID.
  noFormat.SetFormatType(&FORMAT_None);
  CMediaType shortFormat = AacType(44100, 2, {}, MEDIASUBTYPE_AAC);
  // One byte less than the 18 of a WAVEFORMATEX, the largest size that must still be refused.
  shortFormat.ReallocFormatBuffer(17);
  CMediaType video = AacType(44100, 2, {}, MEDIASUBTYPE_AAC);
  video.SetType(&MEDIATYPE_Video);
  const struct {
    const char* name;
    const CMediaType* type;
    HRESULT expected;
  } cases[] = {
      {"mp4a", nullptr, S_OK},
      {"FORMAT_None", &noFormat, VFW_E_TYPE_NOT_ACCEPTED},
      {"17-byte format", &shortFormat, VFW_E_TYPE_NOT_ACCEPTED},
      {"video", &video, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const auto& c : cases) {
    // Stands in for the table row whose type pointer is null, the one case that must be accepted.
    const CMediaType accepted = AacType(44100, 2, {0x12, 0x10}, MEDIASUBTYPE_MP4A_LOWER);
    EXPECT_EQ(filter->CheckInputType(c.type ? c.type : &accepted), c.expected) << c.name;
  }
  // Both other subtypes pass with no configuration bytes at all, so the type check does not ask
  // for them.
  for (const GUID& subtype : {MEDIASUBTYPE_AAC, MEDIASUBTYPE_MP4A_UPPER}) {
    const CMediaType type = AacType(48000, 1, {}, subtype);
    EXPECT_EQ(filter->CheckInputType(&type), S_OK);
  }
  EXPECT_EQ(filter->CheckInputType(nullptr), E_POINTER);
}

std::string ProgramFileName() {
  wchar_t path[2048] = {};
  GetModuleFileNameW(nullptr, path, 2048);
  const std::string text = winbase::ToNarrow(path);
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole text is
  // returned.
  return text.substr(text.find_last_of('/') + 1);
}

// The module's log into a file at TRACE level 7 while it lives.
class LogCapture {
 public:
  // The order matters: the reset drops the log state of earlier tests, then the target file and
  // level go into the registry under this program's name, and orvaDbgInitialise comes last so that
  // both values are in place when logging starts.
  explicit LogCapture(const std::filesystem::path& file) : file_(file) {
    earlylog::ResetForTesting();
    HKEY key = nullptr;
    const std::string name = "SOFTWARE\\DebugOrva\\" + ProgramFileName();
    RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const std::string target = file.string();
    // For REG_SZ the size includes the terminating zero, hence the + 1.
    RegSetValueExA(key, "LogToFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                   static_cast<DWORD>(target.size() + 1));
    const DWORD level = 7;
    RegSetValueExA(key, "TRACE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
    RegCloseKey(key);
    orvaDbgInitialise(nullptr);
  }
  // Ends the capture, so that later tests in this process do not go on logging into a file whose
  // directory is gone.
  ~LogCapture() { earlylog::ResetForTesting(); }
  // Reads the whole file anew on each call, so the size of an earlier result marks where the lines
  // written since then begin.
  std::string Text() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path file_;
};

TEST(AacFilterTest, OutputChecksRefuseWithTheReasonLogged) {
  orvatest::TempDir dir("orva-aacunpack");
  // Declared after the directory and before the filter: on return the filter goes first, then the
  // log is reset, then its directory is removed.
  LogCapture log(dir / "log.txt");
  CMediaType input = AacType(44100, 2, {0x12, 0x10}, MEDIASUBTYPE_AAC);
  // AacType leaves the bits at 0. With 16 here the 8-bit case has a value to differ from, and its
  // log line reads 16/8.
  reinterpret_cast<WAVEFORMATEX*>(input.Format())->wBitsPerSample = 16;
  Connected connected(input);
  ASSERT_EQ(connected.connected, S_OK);
  CMediaType video = PcmType(44100, 2, 16);
  video.SetType(&MEDIATYPE_Video);
  CMediaType noWave = PcmType(44100, 2, 16);
  noWave.SetFormatType(&FORMAT_VideoInfo);
  CMediaType compressed = PcmType(44100, 2, 16);
  compressed.SetTemporalCompression(TRUE);
  CMediaType shortBlock = PcmType(44100, 2, 16);
  shortBlock.ReallocFormatBuffer(17);
  const CMediaType rate = PcmType(22050, 2, 16);
  const CMediaType bits = PcmType(44100, 2, 8);
  const CMediaType channels = PcmType(44100, 6, 16);
  const CMediaType float32 = PcmType(44100, 2, 32, WAVE_FORMAT_IEEE_FLOAT);
  // Zero in rate, bits or channels counts as unspecified and matches what the input has.
  const CMediaType anyRate = PcmType(0, 0, 0);
  // The extensible tag on a block of 18 bytes is accepted, so the check does not require the
  // 40-byte form.
  const CMediaType extensible = PcmType(44100, 2, 16, WAVE_FORMAT_EXTENSIBLE);
  const struct {
    const CMediaType* type;
    HRESULT expected;
    const char* line;  // null: no line
  } cases[] = {
      {&video, VFW_E_TYPE_NOT_ACCEPTED, "CheckOutputType: Failed - output not MEDIATYPE_Audio"},
      {&noWave, VFW_E_TYPE_NOT_ACCEPTED, "CheckOutputType: Failed - output not FORMAT_WaveFormatEx"},
      {&compressed, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
      {&shortBlock, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
      {&float32, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
      {&rate, VFW_E_TYPE_NOT_ACCEPTED, "CheckOutputType: Failed - mismatch nSamplesPerSec 44100/22050"},
      {&bits, VFW_E_TYPE_NOT_ACCEPTED, "CheckOutputType: Failed - mismatch wBitsPerSample 16/8"},
      {&channels, VFW_E_TYPE_NOT_ACCEPTED, "CheckOutputType: Failed - mismatch nChannels 2/6"},
      {&anyRate, S_OK, nullptr},
      {&extensible, S_OK, nullptr},
  };
  for (const auto& c : cases) {
    // The log keeps growing over the cases, so only the text behind this offset belongs to the
    // current one.
    const size_t before = log.Text().size();
    EXPECT_EQ(connected.decoder->CheckOutputType(c.type), c.expected) << (c.line ? c.line : "");
    const std::string written = log.Text().substr(before);
    if (c.line) {
      EXPECT_NE(written.find(c.line), std::string::npos) << written;
    } else {
      // Other parts of the module may log meanwhile; just a line of this check would be wrong
      // here.
      EXPECT_EQ(written.find("CheckOutputType"), std::string::npos) << written;
    }
  }
  EXPECT_EQ(connected.decoder->CheckOutputType(nullptr), E_POINTER);
  CComPtr<IBaseFilter> unconnected(NewFilter());
  // The type with zeros, accepted above, is refused here because there is no input to compare it
  // with.
  EXPECT_EQ(static_cast<CAACAudioDecoder*>(unconnected.p)->CheckOutputType(&anyRate), VFW_E_TYPE_NOT_ACCEPTED);
}

}  // namespace
}  // namespace aactest
