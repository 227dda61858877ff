// The MPEG-2 encoder's output types by position, sized from the input or
// the coding size, and the frame duration with FrameSkipNum.
#include "core/plugins/encoders/m2vpack/mpeg2_output_types.h"

#include <gtest/gtest.h>

#include "com/comptr.h"
#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"
#include "support/video_test_filters.h"
#include "winbase/registry.h"

namespace {

// Checks the encoder's output types twice: first as a plain function of position and size, then on
// a filter connected to a source. The second test puts a coding size and a frame skip in the
// registry, creates the encoder, connects its input and only then asks for a type, because the
// type combines the stored settings with the input format.
TEST(Mpeg2OutputTypesTest, ThreePositionsEachWithItsFormat) {
  // Height is negative, the bit rate is in kbit/s and the duration in 100 ns units, so 800000 is
  // 80 ms per frame.
  const Mpeg2OutputSize size{720, -576, 16, 9, 4000, 800000};
  CMediaType type;
  ASSERT_EQ(Mpeg2OutputType(0, size, &type), S_OK);
  EXPECT_EQ(type.formattype, FORMAT_MPEG2Video);
  const auto* mpeg2 = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
  EXPECT_EQ(mpeg2->hdr.bmiHeader.biHeight, -576);
  EXPECT_EQ(mpeg2->hdr.dwPictAspectRatioX, 16u);
  // The header takes bit/s: 4000 * 1000.
  EXPECT_EQ(mpeg2->hdr.dwBitRate, 4000000u);
  EXPECT_EQ(mpeg2->hdr.AvgTimePerFrame, 800000);
  EXPECT_FALSE(type.bFixedSizeSamples);
  ASSERT_EQ(Mpeg2OutputType(1, size, &type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_mpgv);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biCompression,
            static_cast<DWORD>(MAKEFOURCC('m', 'p', 'g', 'v')));
  ASSERT_EQ(Mpeg2OutputType(2, size, &type), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(type.cbFormat, 0u);
  // Past the end is a success code and a negative position an error, so the exact values are
  // compared.
  EXPECT_EQ(Mpeg2OutputType(3, size, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(Mpeg2OutputType(-1, size, &type), E_INVALIDARG);
  // The type still describes position 2 after the two calls that found nothing, and the lookup
  // maps it back.
  EXPECT_EQ(Mpeg2OutputPosition(type), 2);
}

TEST(Mpeg2OutputTypesTest, TheCodingSizeAndFrameSkipShapeTheFiltersTypes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\orvantis\\m2vpack", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // These have to be stored before CreateInstance, since the filter picks up its settings when it
  // is created.
  for (const auto& [name, value] : {std::pair{"codingWidth", 720}, {"codingHeight", 576}, {"FrameSkipNum", 2}}) {
    const DWORD dword = value;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
  }
  RegCloseKey(key);
  HRESULT hr = S_OK;
  auto* encoder = static_cast<CMpeg2Encoder*>(CMpeg2Encoder::CreateInstance(nullptr, &hr));
  CComPtr<IBaseFilter> encoderRef(encoder);
  const CMediaType input = videotest::VideoType(MEDIASUBTYPE_RGB32, 352, -288, false, 400000);
  auto* source = new videotest::FrameSource(input, {});
  CComPtr<IBaseFilter> sourceRef(source);
  videotest::VideoGraph graph;
  graph.Add(sourceRef, L"source");
  graph.Add(encoderRef, L"encoder");
  ASSERT_EQ(graph.Connect(source->Output(), encoder->GetPin(0), &input), S_OK);
  CMediaType type;
  ASSERT_EQ(encoder->GetMediaType(1, &type), S_OK);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  // The stored 720x576 replaces the input's 352x-288, sign included.
  EXPECT_EQ(info->bmiHeader.biWidth, 720);
  EXPECT_EQ(info->bmiHeader.biHeight, 576);
  EXPECT_EQ(info->AvgTimePerFrame, 800000);  // every second input frame is coded
}

}  // namespace
