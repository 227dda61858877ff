// CH264Decoder without a stream: its settings as read and bounded, the
// forced output format, the input and output type checks, the deinterlacing
// interface, and the configuration record built from an MPEG2VIDEOINFO.
#include <gtest/gtest.h>

#include "com/comptr.h"
#include "core/plugins/decoders/avcunpack/avc_decoder_config.h"
#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "h264_clips.h"
#include "winbase/registry.h"

namespace avctest {
namespace {

// Stores one REG_DWORD under kAvcunpackKey, creating the key if it is absent. Call it before
// NewDecoder, since the tests look at the settings through a decoder created after the write. The
// ASSERT leaves only this helper when it fails; the calling test goes on.
void WriteDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kAvcunpackKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// As WriteDword, but for a string. REG_SZ data includes its terminating null, hence the + 1: "" is
// stored as one byte, not as an empty value.
void WriteText(const char* name, const char* text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kAvcunpackKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
  RegCloseKey(key);
}

// EXPECT is used because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value.
CComPtr<CH264Decoder> NewDecoder() {
  HRESULT hr = S_OK;
  CComPtr<CH264Decoder> decoder(static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr)));
  EXPECT_EQ(hr, S_OK);
  return decoder;
}

TEST(H264DecoderSettingsTest, ValuesOutsideTheirBoundsBecomeTheirFallbacks) {
  struct Case {
    const char* name;
    DWORD value;
    // A pointer to member lets each row name the field its value should land in, so one loop
    // covers settings with different names.
    int H264DecoderSettings::*field;
    int expected;
  };
  // Rows with the same name run in order, each overwriting the value before it: ThreadingMode is
  // 12 and reads back as 8, then 3 and reads back as 3. The fallback need not be the nearest
  // bound: 9 gives 0 for DeinterlacingMethod.
  const Case cases[] = {
      {"ThreadingMode", 12, &H264DecoderSettings::threadingMode, 8},
      {"ThreadingMode", 3, &H264DecoderSettings::threadingMode, 3},
      {"DeinterlacingMethod", 9, &H264DecoderSettings::deinterlacingMethod, 0},
      {"DeinterlacingMethod", 4, &H264DecoderSettings::deinterlacingMethod, 4},
      {"DeinterlacingMode", 5, &H264DecoderSettings::deinterlacingMode, 1},
      {"DeinterlacingMode", 0, &H264DecoderSettings::deinterlacingMode, 0},
      {"forceAspectRatioMode", 3, &H264DecoderSettings::aspectRatioMode, 0},
      {"DroppingMode", 7, &H264DecoderSettings::droppingMode, 7},  // the decoder bounds it
      {"DESReturnMode", 1, &H264DecoderSettings::desReturnMode, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDword(c.name, c.value);
    EXPECT_EQ(NewDecoder()->Settings().*c.field, c.expected);
  }
}

TEST(H264DecoderSettingsTest, ForceOutputFourCCRestrictsTheOutputTypes) {
  struct Case {
    const char* text;
    std::vector<GUID> accepted;
    std::vector<GUID> refused;
  };
  // The refusal of NV12 in the last row comes without any forced format, so it shows what the
  // decoder turns down by itself.
  const Case cases[] = {
      {"IYUV", {MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV}, {MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2}},
      {"RGB32", {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_ARGB32}, {MEDIASUBTYPE_RGB24}},
      {"yv12", {MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB565}, {}},  // case matters: forces nothing
      {"", {MEDIASUBTYPE_UYVY, MEDIASUBTYPE_RGB24}, {MEDIASUBTYPE_NV12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText("ForceOutputFourCC", c.text);
    CComPtr<CH264Decoder> decoder = NewDecoder();
    for (const GUID& subtype : c.accepted) {
      // The cast turns the returned media type into an lvalue whose address can be taken; the
      // object lives until the end of the full expression, so past the call.
      EXPECT_EQ(decoder->CheckOutputType(&static_cast<const CMediaType&>(videotest::VideoType(subtype, 640, 480))),
                S_OK);
    }
    for (const GUID& subtype : c.refused) {
      EXPECT_EQ(decoder->CheckOutputType(&static_cast<const CMediaType&>(videotest::VideoType(subtype, 640, 480))),
                VFW_E_TYPE_NOT_ACCEPTED);
    }
  }
}

TEST(H264DecoderTypesTest, InputTypes) {
  CComPtr<CH264Decoder> decoder = NewDecoder();
  const CMediaType h264 = H264Type(1280, 720, 400000);
  EXPECT_EQ(decoder->CheckInputType(&h264), S_OK);
  // A negative height marks a top-down picture; width and duration stay as in the accepted type,
  // so the height alone causes the refusal.
  CMediaType topDown = H264Type(1280, -720, 400000);
  EXPECT_EQ(decoder->CheckInputType(&topDown), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType other = h264;
  other.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  EXPECT_EQ(decoder->CheckInputType(&other), VFW_E_TYPE_NOT_ACCEPTED);
  Packets packets;
  packets.width = 1280;
  packets.height = 720;
  packets.frameDuration = 400000;
  const CMediaType avc1 = Avc1Type(packets);
  EXPECT_EQ(decoder->CheckInputType(&avc1), S_OK);
  EXPECT_EQ(decoder->CheckTransform(nullptr, &avc1), E_POINTER);
}

TEST(H264DecoderTypesTest, DeinterlacingInterface) {
  CComPtr<CH264Decoder> decoder = NewDecoder();
  CComPtr<IOrvaDeinterlacing> deinterlacing;
  ASSERT_EQ(decoder->QueryInterface(IID_IOrvaDeinterlacing, reinterpret_cast<void**>(&deinterlacing)), S_OK);
  // Mode 3 is refused here and 2 accepted below, which pins the upper bound. The final reads start
  // from 0, so a getter that wrote nothing would fail the test.
  EXPECT_EQ(deinterlacing->SetDeinterlacingMode(3), E_INVALIDARG);
  EXPECT_EQ(deinterlacing->SetDeinterlacingMethod(-1), E_INVALIDARG);
  EXPECT_EQ(deinterlacing->GetDeinterlacingMode(nullptr), E_POINTER);
  EXPECT_EQ(deinterlacing->SetDeinterlacingMode(2), S_OK);
  EXPECT_EQ(deinterlacing->SetDeinterlacingMethod(5), S_OK);
  int mode = 0, method = 0;
  deinterlacing->GetDeinterlacingMode(&mode);
  deinterlacing->GetDeinterlacingMethod(&method);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(method, 5);
}

// A unit behind its 16-bit length.
std::vector<BYTE> Prefixed(std::vector<BYTE> unit) {
  // High byte first: a 25-byte unit gets 00 19. Both size() calls are evaluated before the
  // insertion, so the length excludes the prefix itself.
  unit.insert(unit.begin(), {static_cast<BYTE>(unit.size() >> 8), static_cast<BYTE>(unit.size())});
  return unit;
}

TEST(AvcDecoderConfigTest, RecordOfOneSpsAndOnePps) {
  // 0x11 is filler; only the first four bytes matter to the checks. The low five bits of the first
  // byte give the unit type: 0x67 is 7 (SPS), 0x68 is 8 (PPS), 0x06 is 6 (SEI).
  std::vector<BYTE> sps(25, 0x11);
  sps[0] = 0x67;
  sps[1] = 100;  // profile_idc
  sps[2] = 0;
  sps[3] = 31;  // level_idc
  const std::vector<BYTE> pps = {0x68, 0xEE, 0x3C, 0x80};
  const std::vector<BYTE> sei = {0x06, 0x05, 0x01, 0x80};
  std::vector<BYTE> header = Prefixed(sps);
  const std::vector<BYTE> prefixedPps = Prefixed(pps);
  header.insert(header.end(), prefixedPps.begin(), prefixedPps.end());
  std::vector<BYTE> withSei = Prefixed(sei);
  withSei.insert(withSei.end(), header.begin(), header.end());
  // Both inputs must give the same record, so a leading SEI is left out of it.
  for (const std::vector<BYTE>* input : {&header, &withSei}) {
    const std::vector<BYTE> record = BuildAvcDecoderConfig(input->data(), input->size(), 0, 0, 0);
    // 6 fixed bytes, 2 + 25 for the SPS with its length, 1 for the PPS count, 2 + 4 for the PPS:
    // 40.
    ASSERT_EQ(record.size(), 40u);
    EXPECT_EQ(record[1], 100);
    EXPECT_EQ(record[3], 31);
    EXPECT_EQ(record[4], 0xFF);  // 4-byte lengths by default
    // Three reserved one bits (0xE0) above a five-bit SPS count of 1.
    EXPECT_EQ(record[5], 0xE1);
    EXPECT_EQ(record[6 + 27], 1);
    EXPECT_EQ(std::vector<BYTE>(record.end() - 4, record.end()), pps);
  }
  // The low two bits hold the length size minus one: 2-byte lengths give 0xFC + 1.
  EXPECT_EQ(BuildAvcDecoderConfig(header.data(), header.size(), 0, 0, 2)[4], 0xFD);
  // A length that runs past the header is cut to what is there.
  EXPECT_EQ(BuildAvcDecoderConfig(header.data(), 20, 0, 0, 0).size(), 7u + 20u);
}

// The SPS count has five bits and the PPS count eight, so 40 and 300 units must stop at 31 and
// 255, and the surplus units must be left out as well, or the counts would not match the data.
TEST(AvcDecoderConfigTest, CountsNeverOverflowTheirFields) {
  std::vector<BYTE> header;
  for (int i = 0; i < 40; ++i) {
    const std::vector<BYTE> unit = Prefixed({0x67, 66, 0, 30});
    header.insert(header.end(), unit.begin(), unit.end());
  }
  for (int i = 0; i < 300; ++i) {
    const std::vector<BYTE> unit = Prefixed({0x68, 0xCE});
    header.insert(header.end(), unit.begin(), unit.end());
  }
  const std::vector<BYTE> record = BuildAvcDecoderConfig(header.data(), header.size(), 0, 0, 4);
  EXPECT_EQ(record[5], 0xE0 + 31);
  // Each SPS entry takes 2 + 4 bytes, so the PPS count sits at 6 + 186 = 192.
  EXPECT_EQ(record[6 + 31 * 6], 255);
  EXPECT_EQ(record.size(), 7u + 31 * 6 + 255 * 4);
  EXPECT_TRUE(IsNalLengthFlag(4));
  EXPECT_FALSE(IsNalLengthFlag(3));
}

}  // namespace
}  // namespace avctest
