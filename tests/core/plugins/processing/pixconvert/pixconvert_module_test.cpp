// The colour space converter as the engine meets it: pixconvert.so loaded
// by file name, registered and created by CLSID, in graphs of a push source
// and a probe renderer. Its connection rules as one table (the answer of
// the filter's own check beside it), its proposals, its control interface,
// and the frames of the orientation and plane-order rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "converter_fixture.h"
#include "core/plugins/processing/pixconvert/colour_converter.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

namespace pixconverttest {
namespace {

using processingtest::ReceivedSample;

// The type is taken by value, so the caller's stays whole. Cutting the block keeps its leading
// bytes: 87 is one less than a VIDEOINFOHEADER, and 100 lies between that and the 112 of a
// VIDEOINFOHEADER2.
CMediaType WithFormatBytes(CMediaType type, ULONG bytes) {
  type.ReallocFormatBuffer(bytes);
  return type;
}

// Each row is judged twice: by exact HRESULT on a filter object of the test's own, and by success
// or failure of real connections in a graph.
struct ConnectionCase {
  const char* what;
  CMediaType input;
  CMediaType output;
  GUID outputRestriction;
  HRESULT inputCheck;      // the filter's CheckInputType
  HRESULT transformCheck;  // its CheckTransform (not asked when the input is refused)
  // False where CheckInputType accepts the type and the connection must fail all the same, as with
  // the cut FORMAT_VideoInfo2 block.
  bool inputConnects = true;
};

// Where the input is refused, the transform result in the row is only a filler and is not read.
// Heights are compared without their sign, which states only the orientation: 288 into -288 is
// accepted and 288 into -240 is not. Widths may grow but not shrink, since a wider output is taken
// as a longer stride.
const ConnectionCase kConnections[] = {
    {"restriction RGB32 refuses UYVY", FrameType(MEDIASUBTYPE_YUY2, 352, 288), FrameType(MEDIASUBTYPE_UYVY, 352, 288),
     MEDIASUBTYPE_RGB32, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
    {"restriction RGB32 takes RGB32", FrameType(MEDIASUBTYPE_YUY2, 352, 288), FrameType(MEDIASUBTYPE_RGB32, 352, 288),
     MEDIASUBTYPE_RGB32, S_OK, S_OK},
    {"restriction GUID_NULL takes UYVY", FrameType(MEDIASUBTYPE_YUY2, 352, 288), FrameType(MEDIASUBTYPE_UYVY, 352, 288),
     GUID_NULL, S_OK, S_OK},
    {"YV12 into YV12", FrameType(MEDIASUBTYPE_YV12, 352, 288), FrameType(MEDIASUBTYPE_YV12, 352, 288), GUID_NULL, S_OK,
     E_INVALIDARG},
    {"UYVY into RGB24", FrameType(MEDIASUBTYPE_UYVY, 352, 288), FrameType(MEDIASUBTYPE_RGB24, 352, 288), GUID_NULL,
     S_OK, E_INVALIDARG},
    {"a format block of 87 bytes", WithFormatBytes(FrameType(MEDIASUBTYPE_YUY2, 352, 288), 87),
     FrameType(MEDIASUBTYPE_RGB32, 352, 288), GUID_NULL, VFW_E_TYPE_NOT_ACCEPTED, S_OK},
    {"a FORMAT_VideoInfo2 block of 100 bytes", WithFormatBytes(FrameType(MEDIASUBTYPE_YUY2, 352, 288, true), 100),
     FrameType(MEDIASUBTYPE_RGB32, 352, 288), GUID_NULL, S_OK, E_INVALIDARG, false},
    {"an output of another height", FrameType(MEDIASUBTYPE_YUY2, 352, 288), FrameType(MEDIASUBTYPE_RGB32, 352, -240),
     GUID_NULL, S_OK, E_INVALIDARG},
    {"a narrower output", FrameType(MEDIASUBTYPE_YUY2, 352, 288), FrameType(MEDIASUBTYPE_RGB32, 320, 288), GUID_NULL,
     S_OK, E_INVALIDARG},
    {"a wider output (a padded stride)", FrameType(MEDIASUBTYPE_YUY2, 352, 288),
     FrameType(MEDIASUBTYPE_RGB32, 384, -288), GUID_NULL, S_OK, S_OK},
    {"4:2:0 of an odd width", FrameType(MEDIASUBTYPE_I420, 351, 288), FrameType(MEDIASUBTYPE_YUY2, 351, 288), GUID_NULL,
     VFW_E_TYPE_NOT_ACCEPTED, S_OK},
    {"4:2:0 of an odd height", FrameType(MEDIASUBTYPE_YV12, 352, 287), FrameType(MEDIASUBTYPE_RGB32, 352, 287),
     GUID_NULL, VFW_E_TYPE_NOT_ACCEPTED, S_OK},
    {"4:2:2 of an odd width", FrameType(MEDIASUBTYPE_YUY2, 351, 288), FrameType(MEDIASUBTYPE_RGB32, 351, 288),
     GUID_NULL, VFW_E_TYPE_NOT_ACCEPTED, S_OK},
    {"NV12 out of an odd height", FrameType(MEDIASUBTYPE_RGB32, 352, 287), FrameType(MEDIASUBTYPE_NV12, 352, 287),
     GUID_NULL, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
    {"a side of 16385 pixels", FrameType(MEDIASUBTYPE_RGB32, 16385, 2), FrameType(MEDIASUBTYPE_RGB24, 16385, 2),
     GUID_NULL, VFW_E_TYPE_NOT_ACCEPTED, S_OK},
};

class PixconvertModuleTest : public processingtest::GraphTest {};

TEST_F(PixconvertModuleTest, ConnectionsFollowTheTypeRules) {
  for (const ConnectionCase& c : kConnections) {
    SCOPED_TRACE(c.what);
    // This object is built into the test, whereas the graph below has its own filter. Both get the
    // same restriction, so the two sets of answers can be compared.
    Held<CColourConverter> own(new CColourConverter(nullptr));
    own->SetOutputSubtype(c.outputRestriction);
    EXPECT_EQ(own->CheckInputType(&c.input), c.inputCheck);
    if (c.inputCheck == S_OK) {
      EXPECT_EQ(own->CheckTransform(&c.input, &c.output), c.transformCheck);
    }

    ConverterGraph graph(c.input);
    ASSERT_TRUE(graph.filter);
    CComQIPtr<IOrvaColorConverter> control(graph.filter.p);
    ASSERT_TRUE(control);
    ASSERT_EQ(control->SetOutputSubtype(c.outputRestriction), S_OK);
    const bool inputConnects = c.inputCheck == S_OK && c.inputConnects;
    // Only success is compared, because the graph may report a refusal with another code than the
    // filter's own check gave.
    EXPECT_EQ(SUCCEEDED(graph.InputResult()), inputConnects);
    // The output types depend on the connected input, so without one there is nothing to ask of
    // the output side.
    if (!inputConnects) continue;
    EXPECT_EQ(SUCCEEDED(graph.ConnectOutput(c.output)), c.transformCheck == S_OK);
  }
}

// Positions run through the subtypes in pairs: p / 2 picks the subtype, an even p is
// FORMAT_VideoInfo2 and an odd one FORMAT_VideoInfo. Position 3 is thus NV12 with
// FORMAT_VideoInfo.
TEST_F(PixconvertModuleTest, ProposalsAlternateVideoInfo2AndVideoInfoWithTheInputsAspectRatio) {
  struct ProposalCase {
    CMediaType input;
    DWORD aspectX;
    DWORD aspectY;
  };
  // The picture is 640x480, which would reduce to 4:3, so finding 16:9 in the proposals shows that
  // the ratio stated in the header wins. The other cases state none, and theirs comes from the
  // size: 1920x1080 divided by 120 is 16:9, and 720x576 divided by 144 is 5:4.
  CMediaType stated = FrameType(MEDIASUBTYPE_YUY2, 640, 480, true);
  reinterpret_cast<VIDEOINFOHEADER2*>(stated.pbFormat)->dwPictAspectRatioX = 16;
  reinterpret_cast<VIDEOINFOHEADER2*>(stated.pbFormat)->dwPictAspectRatioY = 9;
  const ProposalCase cases[] = {
      {FrameType(MEDIASUBTYPE_YUY2, 1920, 1080), 16, 9},
      {FrameType(MEDIASUBTYPE_I420, 720, 576), 5, 4},
      {stated, 16, 9},
  };
  const GUID rows[] = {MEDIASUBTYPE_YV12,  MEDIASUBTYPE_NV12, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_ARGB32,
                       MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY};
  for (const ProposalCase& c : cases) {
    ConverterGraph graph(c.input);
    ASSERT_SUCCEEDED(graph.InputResult());
    CComPtr<IEnumMediaTypes> types;
    ASSERT_SUCCEEDED(graph.FilterOutput()->EnumMediaTypes(&types));
    std::vector<CMediaType> proposals;
    AM_MEDIA_TYPE* next = nullptr;
    // The enumerator hands over an allocated type each time. The vector keeps a copy, and
    // DeleteMediaType then frees the structure together with its format block.
    while (types->Next(1, &next, nullptr) == S_OK) {
      proposals.emplace_back(*next);
      DeleteMediaType(next);
    }
    // Asserted, not merely expected, because the loop below indexes 14 entries.
    ASSERT_EQ(proposals.size(), 14u) << "position 14 is VFW_S_NO_MORE_ITEMS";
    const auto* header = reinterpret_cast<const VIDEOINFOHEADER*>(c.input.pbFormat);
    // The bitmap header sits at a different offset in the two format blocks, so the format type
    // has to be looked at before the width is read.
    const LONG width = c.input.formattype == FORMAT_VideoInfo2
                           ? reinterpret_cast<const VIDEOINFOHEADER2*>(c.input.pbFormat)->bmiHeader.biWidth
                           : header->bmiHeader.biWidth;
    for (int p = 0; p < 14; ++p) {
      SCOPED_TRACE("position " + std::to_string(p));
      const CMediaType& proposal = proposals[p];
      EXPECT_EQ(proposal.subtype, rows[p / 2]);
      EXPECT_EQ(proposal.formattype, p % 2 == 0 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
      // Only VIDEOINFOHEADER2 has fields for the aspect ratio, so the odd positions have none to
      // check.
      if (p % 2 == 0) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(proposal.pbFormat);
        EXPECT_EQ(info->dwPictAspectRatioX, c.aspectX);
        EXPECT_EQ(info->dwPictAspectRatioY, c.aspectY);
        EXPECT_EQ(info->bmiHeader.biWidth, width);
        if (rows[p / 2] == MEDIASUBTYPE_RGB24) {
          EXPECT_EQ(info->bmiHeader.biSizeImage,
                    static_cast<DWORD>(FrameBytes(rows[p / 2], width, info->bmiHeader.biHeight)));
        }
      }
    }
    EXPECT_EQ(proposals[3].subtype, MEDIASUBTYPE_NV12);
    EXPECT_EQ(proposals[13].subtype, MEDIASUBTYPE_UYVY);
  }
}

TEST_F(PixconvertModuleTest, TheControlInterfaceReportsTheConnectedSubtypes) {
  CComPtr<IBaseFilter> converter = CreateConverter();
  CComQIPtr<IOrvaColorConverter> control(converter.p);
  ASSERT_TRUE(control);
  // Starts as a real subtype so that the GUID_NULL below can only have been written by the failing
  // call.
  GUID subtype = MEDIASUBTYPE_YUY2;
  EXPECT_EQ(control->GetInputSubtype(&subtype), E_FAIL);
  EXPECT_EQ(subtype, GUID_NULL);
  EXPECT_EQ(control->GetOutputSubtype(nullptr), E_POINTER);

  // The graph is given the filter created above, so the control interface already held reports on
  // this connection.
  ConverterGraph graph(FrameType(MEDIASUBTYPE_UYVY, 64, 16), converter);
  ASSERT_SUCCEEDED(graph.InputResult());
  ASSERT_SUCCEEDED(graph.ConnectOutput(FrameType(MEDIASUBTYPE_NV12, 64, 16)));
  EXPECT_EQ(control->GetInputSubtype(&subtype), S_OK);
  EXPECT_EQ(subtype, MEDIASUBTYPE_UYVY);
  EXPECT_EQ(control->GetOutputSubtype(&subtype), S_OK);
  EXPECT_EQ(subtype, MEDIASUBTYPE_NV12);
}

// A YUY2 frame whose rows get darker downwards (luma 235, 160, 90, 16).
std::vector<BYTE> DarkeningRows(int width) {
  // Four rows with clearly different luma, so the order of the rows can be read from the
  // brightness of the first and the last.
  const BYTE luma[4] = {235, 160, 90, 16};
  std::vector<BYTE> frame(2 * width * 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < width; ++x) {
      frame[y * 2 * width + 2 * x] = luma[y];
      // Chroma of 128 is neutral, so the pixels convert to greys and the green byte alone tells
      // how bright a row is.
      frame[y * 2 * width + 2 * x + 1] = 128;
    }
  }
  return frame;
}

// A 4:2:0 frame of one picture: luma, then the chroma planes in `uFirst` order.
std::vector<BYTE> Planar420(int width, int height, bool uFirst) {
  std::vector<BYTE> frame(width * height * 3 / 2);
  // The pattern repeats only every 251 bytes, which does not fit a 64-byte row, so neighbouring
  // rows differ and a shifted or misplaced row shows. It fills the whole frame first; the chroma
  // part is then overwritten.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 7 % 251);
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  const std::size_t chroma = luma / 4;
  // U is 40 and V is 200 in both orders; `uFirst` only decides which of them comes first. A 64x16
  // frame has 1024 bytes of luma and two planes of 256.
  std::fill(frame.begin() + luma, frame.begin() + luma + chroma, uFirst ? 40 : 200);  // U
  std::fill(frame.begin() + luma + chroma, frame.end(), uFirst ? 200 : 40);           // V
  return frame;
}

// Runs whole frames through connected graphs: first the row order for both signs of the RGB32
// height, then the order of the chroma planes for YV12 and NV12.
TEST_F(PixconvertModuleTest, FramesComeOutInTheirSidesOrientationAndPlaneOrder) {
  // YUY2 is top-down: a bottom-up RGB32 output holds the darkest row first.
  for (const LONG height : {4, -4}) {
    SCOPED_TRACE(height > 0 ? "bottom-up RGB32" : "top-down RGB32");
    ConverterGraph graph(FrameType(MEDIASUBTYPE_YUY2, 64, 4));
    ASSERT_SUCCEEDED(graph.InputResult());
    ASSERT_SUCCEEDED(graph.ConnectOutput(FrameType(MEDIASUBTYPE_RGB32, 64, height)));
    const std::vector<ReceivedSample> got = graph.Convert(DarkeningRows(64));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].payload.size(), 64u * 4 * 4);
    // Pixels are stored B, G, R and a fourth byte, so offset 1 is green. The last of the four rows
    // starts at 3 * 64 * 4 = 768.
    const BYTE firstRowGreen = got[0].payload[1];
    const BYTE lastRowGreen = got[0].payload[3 * 64 * 4 + 1];
    // For bottom-up output the dark row (luma 16) must come first and the bright one (235) last;
    // for top-down output the first row must not be the darker.
    EXPECT_EQ(height > 0, firstRowGreen < lastRowGreen) << int(firstRowGreen) << " " << int(lastRowGreen);
    for (std::size_t i = 3; i < got[0].payload.size(); i += 4) ASSERT_EQ(got[0].payload[i], 0) << "fourth byte";
  }

  // I420 into YV12 gives the picture's YV12 frame; IYUV is I420.
  const std::vector<BYTE> i420 = Planar420(64, 16, true);
  ConverterGraph toYv12(FrameType(MEDIASUBTYPE_I420, 64, 16));
  ASSERT_SUCCEEDED(toYv12.InputResult());
  ASSERT_SUCCEEDED(toYv12.ConnectOutput(FrameType(MEDIASUBTYPE_YV12, 64, 16)));
  const std::vector<ReceivedSample> yv12 = toYv12.Convert(i420);
  ASSERT_EQ(yv12.size(), 1u);
  // Compared byte for byte, since this conversion only puts the two chroma planes in the other
  // order.
  EXPECT_TRUE(yv12[0].payload == Planar420(64, 16, false));

  std::vector<BYTE> nv12[2];
  const GUID inputs[2] = {MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV};
  for (int i = 0; i < 2; ++i) {
    ConverterGraph graph(FrameType(inputs[i], 64, 16));
    ASSERT_SUCCEEDED(graph.InputResult());
    ASSERT_SUCCEEDED(graph.ConnectOutput(FrameType(MEDIASUBTYPE_NV12, 64, 16)));
    const std::vector<ReceivedSample> got = graph.Convert(i420);
    ASSERT_EQ(got.size(), 1u);
    nv12[i] = got[0].payload;
  }
  EXPECT_TRUE(nv12[0] == nv12[1]);
  // The interleaved chroma follows 64 * 16 = 1024 bytes of luma, so byte 1024 is the first U and
  // byte 1025 the first V.
  EXPECT_EQ(nv12[0][64 * 16], 40) << "NV12 starts its chroma with U";
  EXPECT_EQ(nv12[0][64 * 16 + 1], 200);
}

// A width of 350 is even, as YUY2 requires, but gives RGB24 rows of 1050 bytes, which must be
// padded to 1052.
TEST_F(PixconvertModuleTest, Rgb24RowsArePaddedToFourBytesAndWiderOutputsArePaddedStrides) {
  orvatest::TempDir dir("orva-pixconvert");
  const std::filesystem::path source = dir / "yuy2.raw";
  const std::filesystem::path reference = dir / "bgr24.raw";
  ASSERT_TRUE(orvatest::RunFfmpeg("-f lavfi -i testsrc2=size=350x8:rate=1 -frames:v 1 -pix_fmt yuyv422 -f rawvideo '" +
                                  source.string() + "'"));
  // The output type below has a positive height, so its rows lie bottom-up; vflip puts the
  // reference in the same order.
  ASSERT_TRUE(orvatest::RunFfmpeg(orvatest::RawInput(orvatest::RawFormat::kYuy2, 350, 8, source) +
                                  " -vf vflip -pix_fmt bgr24 -f rawvideo '" + reference.string() + "'"));
  const std::vector<BYTE> frame = orvatest::ReadBytes(source);
  const std::vector<BYTE> expected = orvatest::ReadBytes(reference);

  ConverterGraph graph(FrameType(MEDIASUBTYPE_YUY2, 350, 8));
  ASSERT_SUCCEEDED(graph.InputResult());
  ASSERT_SUCCEEDED(graph.ConnectOutput(FrameType(MEDIASUBTYPE_RGB24, 350, 8)));
  const std::vector<ReceivedSample> got = graph.Convert(frame);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].payload.size(), 1052u * 8);
  // The strides differ: 1052 bytes a row from the converter, and ffmpeg's rows without padding.
  // Passing the stride keeps the padding out of the comparison and stops the rows from drifting
  // apart by 2 bytes each.
  const orvatest::ImagePsnr psnr = orvatest::Compare({orvatest::RawFormat::kBgr24, 350, 8, got[0].payload.data(), 1052},
                                                     {orvatest::RawFormat::kBgr24, 350, 8, expected.data()});
  EXPECT_GE(psnr.luma, 38.0);
  EXPECT_GE(psnr.chroma1, 30.0);
  EXPECT_GE(psnr.chroma2, 30.0);

  // The same frame into a top-down RGB32 output 400 pixels wide: rows of 1600 bytes.
  ConverterGraph wide(FrameType(MEDIASUBTYPE_YUY2, 350, 8));
  ASSERT_SUCCEEDED(wide.InputResult());
  ASSERT_SUCCEEDED(wide.ConnectOutput(FrameType(MEDIASUBTYPE_RGB32, 400, -8)));
  const std::vector<ReceivedSample> wider = wide.Convert(frame);
  ASSERT_EQ(wider.size(), 1u);
  ASSERT_EQ(wider[0].payload.size(), 1600u * 8);
  // The picture fills 350 * 4 = 1400 bytes of each 1600-byte row, and the rest is not compared.
  // This output is top-down while the reference was written bottom-up, so the flags differ to
  // bring the same picture rows together.
  const orvatest::ImagePsnr widePsnr =
      orvatest::Compare({orvatest::RawFormat::kBgr32, 350, 8, wider[0].payload.data(), 1600, false},
                        {orvatest::RawFormat::kBgr24, 350, 8, expected.data(), 1050, true});
  EXPECT_GE(widePsnr.luma, 38.0);
  EXPECT_GE(widePsnr.chroma1, 30.0);
}

TEST_F(PixconvertModuleTest, AShortSampleIsNotDelivered) {
  ConverterGraph graph(FrameType(MEDIASUBTYPE_YUY2, 64, 16));
  ASSERT_SUCCEEDED(graph.InputResult());
  ASSERT_SUCCEEDED(graph.ConnectOutput(FrameType(MEDIASUBTYPE_NV12, 64, 16)));
  // One byte less than the 2048 of a full frame is enough to have the sample dropped, so the
  // renderer receives nothing.
  EXPECT_TRUE(graph.Convert(std::vector<BYTE>(2 * 64 * 16 - 1, 100)).empty());
}

// The restrictions are set from one thread while another checks types (the
// engine's source bridge sets them while a graph may be connecting).
TEST_F(PixconvertModuleTest, RestrictionsChangeWhileTypesAreChecked) {
  CComPtr<IBaseFilter> converter = CreateConverter();
  CComQIPtr<IOrvaColorConverter> control(converter.p);
  ASSERT_TRUE(control);
  // The input is connected first because the output pin judges a type against the connected input.
  ConverterGraph graph(FrameType(MEDIASUBTYPE_YUY2, 64, 16), converter);
  ASSERT_SUCCEEDED(graph.InputResult());
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; !done; ++i) control->SetOutputSubtype(i % 2 == 0 ? MEDIASUBTYPE_RGB32 : GUID_NULL);
  });
  const CMediaType uyvy = FrameType(MEDIASUBTYPE_UYVY, 64, 16);
  int accepted = 0;
  // While the setter runs either answer is right, as the restriction may be RGB32 or GUID_NULL at
  // that moment. The loop is there to make the calls overlap, and the count is not held to a
  // particular value.
  for (int i = 0; i < 2000; ++i) accepted += graph.FilterOutput()->QueryAccept(&uyvy) == S_OK;
  done = true;
  // Joining before the restriction is set again ensures that no late call from the thread can undo
  // it, so the two answers below are certain.
  setter.join();
  control->SetOutputSubtype(GUID_NULL);
  EXPECT_EQ(graph.FilterOutput()->QueryAccept(&uyvy), S_OK);
  control->SetOutputSubtype(MEDIASUBTYPE_RGB32);
  EXPECT_EQ(graph.FilterOutput()->QueryAccept(&uyvy), S_FALSE);
  EXPECT_LE(accepted, 2000);
}

}  // namespace
}  // namespace pixconverttest
