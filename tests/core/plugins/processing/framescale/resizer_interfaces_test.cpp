// The resizer's control interfaces, types and buffers as the engine meets
// them (framescale2.so loaded by file name, registered and created by
// CLSID), one row each of the table; the checks of its own log and of the
// filter's type methods use the filter's static library.
#include <gtest/gtest.h>

#include "com/cocreate.h"
#include "common/log_capture.h"
#include "common/registry_settings.h"
#include "core/plugins/processing/framescale/resize_filter.h"
#include "resizer_fixture.h"
#include "video/video_format.h"

namespace framescaletest {
namespace {

using processingtest::AnyOf;
using processingtest::Ok;

// The key from which the filter reads its settings. The tests write values here ahead of the
// connection or frame that is to pick them up.
const wchar_t* const kKey = L"SOFTWARE\\orvantis\\VideoResizer";

CMediaType Yv12(int width, int height) { return FrameType(MEDIASUBTYPE_YV12, width, height); }

// The header is copied out before the local type goes and takes its format block with it. Without
// a bitmap header the result is all zeros, so a comparison fails instead of following a null
// pointer.
BITMAPINFOHEADER OutputHeader(ResizerGraph& graph) {
  CMediaType type;
  graph.FilterOutput()->ConnectionMediaType(&type);
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  return header ? *header : BITMAPINFOHEADER{};
}

void SizesAboveZeroReplaceTheStoredOnes() {
  CComQIPtr<IOrvaVideoResize2> resize(CreateResizer().p);
  ASSERT_TRUE(resize);
  int width = 0, height = 0, mode = 0;
  ASSERT_EQ(resize->GetSize(&width, &height, &mode), S_OK);
  EXPECT_EQ(std::tie(width, height, mode), std::tuple(-1, -1, 0)) << "no size and no input yet";
  ASSERT_EQ(resize->SetSize(320, 240, 0), S_OK);
  // A size of zero leaves the stored 320x240 alone, but the mode of the same call is still taken.
  ASSERT_EQ(resize->SetSize(0, 0, 2), S_OK);
  ASSERT_EQ(resize->GetSize(&width, &height, &mode), S_OK);
  EXPECT_EQ(std::tie(width, height, mode), std::tuple(320, 240, 2));
}

// With no size set, the connected input stands in for it, so the filter keeps the size of the
// picture by default.
void GetSizeReportsTheInputSizeUntilASizeIsSet() {
  ResizerGraph graph(Yv12(640, 480));
  ASSERT_TRUE(Ok(graph.InputResult()));
  int width = 0, height = 0, mode = 0;
  ASSERT_EQ(graph.Control()->GetSize(&width, &height, &mode), S_OK);
  EXPECT_EQ(std::tie(width, height, mode), std::tuple(640, 480, 0));
  ASSERT_EQ(graph.Control()->GetInputSize(&width, &height), S_OK);
  EXPECT_EQ(std::tie(width, height), std::tuple(640, 480));
}

void GetInputSizeFailsUnconnected() {
  CComQIPtr<IOrvaVideoResize2> resize(CreateResizer().p);
  int width = 0, height = 0;
  EXPECT_EQ(resize->GetInputSize(&width, &height), E_FAIL);
  // The call fails and still writes -1 to both results, so a caller that ignores the code does not
  // see a size of 0x0.
  EXPECT_EQ(std::tie(width, height), std::tuple(-1, -1));
}

void NullPointersAreRefused() {
  CComQIPtr<IOrvaVideoResize2> resize(CreateResizer().p);
  int value = 0;
  EXPECT_EQ(resize->GetSize(nullptr, &value, &value), E_POINTER);
  EXPECT_EQ(resize->GetInputSize(&value, nullptr), E_POINTER);
  // The region getter answers a null pointer with E_INVALIDARG, unlike the others here, which use
  // E_POINTER.
  EXPECT_EQ(resize->GetRegionOrigin(nullptr, &value), E_INVALIDARG);
  EXPECT_EQ(resize->GetMediaType(nullptr), E_POINTER);
  CComQIPtr<ICodecProp> properties(resize.p);
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->GetProp(CODECPROP_LOG_LEVEL, nullptr), E_POINTER);
  // With a valid pointer the same property is merely not supported, so the null check has to come
  // before the answer about the property.
  EXPECT_EQ(properties->GetProp(CODECPROP_LOG_LEVEL, &value), E_NOTIMPL);
}

void NegativeRegionOriginsCountAsZero() {
  CComQIPtr<IOrvaVideoResize2> resize(CreateResizer().p);
  ASSERT_EQ(resize->SetRegionOrigin(-10, 20), S_OK);
  // Starting from 1 shows that the 0 was written by the call. Only the negative coordinate
  // changes, and the 20 is kept.
  int left = 1, top = 1;
  ASSERT_EQ(resize->GetRegionOrigin(&left, &top), S_OK);
  EXPECT_EQ(std::tie(left, top), std::tuple(0, 20));
}

void RegistryInterpolationsBelowOneBecomeLinear() {
  for (const int value : {0, -3}) {
    SCOPED_TRACE(value);
    commontest::LogCapture log(3);
    // The registry holds unsigned values: -3 is stored as 4294967293 and has to count as negative
    // again when it is read.
    setRegistryDword(kKey, L"Interpolation", static_cast<DWORD>(value));
    Held<CResizeFilter> own(new CResizeFilter(nullptr));
    // Sets another interpolation first, so the 2 in the log can only come from the corrected
    // registry value and not from the filter's setting.
    own->SetInterpolation(1);
    ResizerGraph graph(Yv12(64, 48), own.ref);
    ASSERT_TRUE(Ok(graph.InputResult()));
    // Connecting the input loads the settings, and this line shows the result. The size -1x-1
    // means that none has been set.
    EXPECT_NE(log.Text().find("CResizer::LoadSettings: -1x-1 mode 0 region 0,0 interpolation 2 deinterlace 0"),
              std::string::npos)
        << log.Text();
  }
}

void ARegistryWidthOverridesSetSizeAtTheNextConnection() {
  CComPtr<IBaseFilter> resizer = CreateResizer();
  // The size is set through the interface before the registry value is written, and the value
  // still wins, because it is read when the graph connects. There is no Height value, so the 240
  // from SetSize remains.
  CComQIPtr<IOrvaVideoResize2>(resizer.p)->SetSize(320, 240, 0);
  setRegistryDword(kKey, L"Width", 400);
  ResizerGraph graph(Yv12(640, 480), resizer);
  ASSERT_TRUE(Ok(graph.InputResult()));
  // Any video type is accepted, so the size of the connection is the filter's own choice.
  ASSERT_TRUE(Ok(graph.ConnectOutput(AnyOf(MEDIATYPE_Video))));
  const BITMAPINFOHEADER header = OutputHeader(graph);
  EXPECT_EQ(header.biWidth, 400);
  EXPECT_EQ(header.biHeight, 240);
}

void DynamicRegistryIsReadBeforeEveryFrame() {
  // The registry values are in place before the graph is built, so the connection already uses
  // them, including the switch that makes the filter read them again later.
  setRegistryDword(kKey, L"DynamicRegistry", 1);
  setRegistryDword(kKey, L"ResizeMode", 1);
  setRegistryDword(kKey, L"Width", 32);
  setRegistryDword(kKey, L"Height", 16);
  ResizerGraph graph(Yv12(64, 48));
  ASSERT_TRUE(Ok(graph.InputResult()));
  ASSERT_TRUE(Ok(graph.ConnectOutput(Yv12(32, 16))));
  const std::vector<BYTE> frame = PatternFrame(MEDIASUBTYPE_YV12, 64, 48);
  CComQIPtr<IMediaControl> control(graph.Graph());
  ASSERT_TRUE(Ok(control->Run()));
  for (const int left : {4, 10}) {
    // Only the region's left edge changes between the frames, with the graph running and no new
    // connection.
    setRegistryDword(kKey, L"RegionLeft", static_cast<DWORD>(left));
    ASSERT_TRUE(Ok(graph.Source()->Push(frame, 0, 400000)));
  }
  control->Stop();
  const std::vector<ReceivedSample> got = graph.Probe()->Received();
  ASSERT_EQ(got.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const FrameView view(got[i].payload, MEDIASUBTYPE_YV12, 32, 16);
    // Output column 0 shows input column 4 in the first frame and column 10 in the second, with
    // the luma values 44 and 86.
    EXPECT_EQ(view.At(0, 0, 0), CodedValue(0, i == 0 ? 4 : 10, 0)) << "frame " << i;
  }
}

void ProposalsEndAfterRgb24AndRefuseSizesNotOffered() {
  Held<CResizeFilter> own(new CResizeFilter(nullptr));
  ResizerGraph graph(Yv12(640, 480), own.ref);
  ASSERT_TRUE(Ok(graph.InputResult()));
  CMediaType type;
  // Position 6 is the last type offered. Past the end the answer is a success code that stops an
  // enumeration, while a negative position is an error.
  ASSERT_EQ(own->GetMediaType(6, &type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(video::BitmapHeaderOf(type)->biBitCount, 24);
  EXPECT_EQ(own->GetMediaType(7, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(own->GetMediaType(-1, &type), E_INVALIDARG);
  struct Size {
    int width, height, position;
    HRESULT expected;
  };
  // An odd width is refused at position 0 but accepted at position 6, which is RGB24. An odd
  // height is accepted at position 0. The widths 8194 and 100 are even, so those two refusals come
  // from the size itself.
  for (const Size size : {Size{8194, 100, 0, E_INVALIDARG}, Size{100, 1, 0, E_INVALIDARG},
                          Size{321, 240, 0, E_INVALIDARG}, Size{321, 240, 6, S_OK}, Size{320, 241, 0, S_OK}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    own->SetSize(size.width, size.height, 0);
    EXPECT_EQ(own->GetMediaType(size.position, &type), size.expected);
  }
}

void TypeChecksFollowThePathsRules() {
  Held<CResizeFilter> own(new CResizeFilter(nullptr));
  struct Pair {
    GUID in, out;
    LONG inHeight;
    HRESULT expected;
  };
  // Packed formats and RGB24 go only into themselves, while planar ones go into any planar or
  // packed output but not into RGB24. HDYC is an output for planar input as well as for its own
  // kind.
  const Pair pairs[] = {
      {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY, 48, VFW_E_TYPE_NOT_ACCEPTED},
      {MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB24, 48, VFW_E_TYPE_NOT_ACCEPTED},
      {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YV12, 48, VFW_E_TYPE_NOT_ACCEPTED},
      {MEDIASUBTYPE_YV12, MEDIASUBTYPE_I420, 48, S_OK},
      {MEDIASUBTYPE_IYUV, MEDIASUBTYPE_HDYC, 48, S_OK},
      {MEDIASUBTYPE_HDYC, MEDIASUBTYPE_HDYC, 48, S_OK},
      {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB24, -48, VFW_E_TYPE_NOT_ACCEPTED},  // a top-down input
  };
  for (const Pair& pair : pairs) {
    const CMediaType in = FrameType(pair.in, 64, pair.inHeight);
    const CMediaType out = FrameType(pair.out, 32, 24);
    // The row's index in the table is printed with a failure, since the pairs have no names.
    EXPECT_EQ(own->CheckTransform(&in, &out), pair.expected) << &pair - pairs;
  }
  const CMediaType topDown = FrameType(MEDIASUBTYPE_RGB24, 64, -48);
  // The input pin turns down a top-down picture on its own, before an output type is known.
  EXPECT_EQ(own->CheckInputType(&topDown), VFW_E_TYPE_NOT_ACCEPTED);
}

void SetSizeReconnectsAStoppedGraph() {
  ResizerGraph graph(Yv12(640, 480));
  ASSERT_TRUE(Ok(graph.InputResult()));
  ASSERT_TRUE(Ok(graph.ConnectOutput(AnyOf(MEDIATYPE_Video))));
  EXPECT_EQ(OutputHeader(graph).biWidth, 640);
  // The output was connected at the input's 640x480. The call returns with the new connection
  // made, so the header can be read straight away.
  ASSERT_EQ(graph.Control()->SetSize(320, 240, 0), S_OK);
  const BITMAPINFOHEADER header = OutputHeader(graph);
  EXPECT_EQ(header.biWidth, 320);
  EXPECT_EQ(header.biHeight, 240);
  const std::vector<ReceivedSample> got = graph.Convert(PatternFrame(MEDIASUBTYPE_YV12, 640, 480));
  ASSERT_EQ(got.size(), 1u);
  // A frame sent through afterwards shows that the buffers and the scaler follow the new size and
  // not just the media type: 320 x 240 x 3 / 2 = 115200 bytes.
  EXPECT_EQ(got[0].payload.size(), static_cast<std::size_t>(FrameBytes(MEDIASUBTYPE_YV12, 320, 240)));
  // A size the filter does not offer leaves the connection as it was.
  EXPECT_EQ(graph.Control()->SetSize(321, 240, 0), E_FAIL);
  EXPECT_EQ(OutputHeader(graph).biWidth, 320);
  int width = 0, height = 0, mode = 0;
  graph.Control()->GetSize(&width, &height, &mode);
  // The refused width is not kept either. The stored size is again the one that the connection
  // uses.
  EXPECT_EQ(std::tie(width, height), std::tuple(320, 240));
}

void BuffersHoldTwoFrames() {
  ResizerGraph graph(Yv12(320, 240));
  ASSERT_TRUE(Ok(graph.InputResult()));
  // The size is set between the two connections, so the buffers are agreed for the output's
  // 640x480 and not for the input's 320x240.
  graph.Control()->SetSize(640, 480, 0);
  ASSERT_TRUE(Ok(graph.ConnectOutput(AnyOf(MEDIATYPE_Video))));
  CComQIPtr<IMemInputPin> input(graph.Probe()->Input());
  CComPtr<IMemAllocator> allocator;
  ASSERT_TRUE(Ok(input->GetAllocator(&allocator)));
  ALLOCATOR_PROPERTIES properties{};
  ASSERT_TRUE(Ok(allocator->GetProperties(&properties)));
  // A 640x480 planar frame takes 640 x 480 x 3 / 2 = 460800 bytes, and each buffer has room for
  // two of them.
  EXPECT_EQ(properties.cbBuffer, 2 * 460800);
}

void IResizeNamesTheHeightFirst() {
  ResizerGraph graph(Yv12(640, 480));
  ASSERT_TRUE(Ok(graph.InputResult()));
  CComQIPtr<IResize> resize(graph.filter.p);
  ASSERT_TRUE(resize);
  // Height 240 comes first, then width 320. The other interface gives them back as width and
  // height, so both work on the same stored size.
  ASSERT_EQ(resize->put_Size(240, 320, 2), S_OK);
  int width = 0, height = 0, mode = 0;
  graph.Control()->GetSize(&width, &height, &mode);
  EXPECT_EQ(std::tie(width, height, mode), std::tuple(320, 240, 2));
  LONG flag = 0;
  // The getters name the height first as well. Exchanged arguments would still compile, as both
  // are int pointers.
  ASSERT_EQ(resize->get_Size(&height, &width, &flag), S_OK);
  EXPECT_EQ(std::tie(width, height, flag), std::tuple(320, 240, 2L));
  ASSERT_EQ(resize->get_InputSize(&height, &width), S_OK);
  EXPECT_EQ(std::tie(width, height), std::tuple(640, 480));
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(resize->get_MediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_YV12);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biWidth, 320);
  // The format block belongs to the caller of get_MediaType and has to be freed here.
  FreeMediaType(type);
  EXPECT_EQ(resize->put_MediaType(&type), E_NOTIMPL);
}

void EveryControlInterfaceIsTheSameObject() {
  CComPtr<IBaseFilter> resizer = CreateResizer();
  CComPtr<IUnknown> first;
  CComPtr<IUnknown> second;
  ASSERT_EQ(resizer->QueryInterface(IID_IOrvaVideoResize, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(resizer->QueryInterface(IID_IOrvaVideoResize2, reinterpret_cast<void**>(&second)), S_OK);
  // The two pointers are compared as they were returned, so the older interface has to be the same
  // pointer as the newer one, not just another part of the same object.
  EXPECT_EQ(first.p, second.p);
  for (const IID& iid : {IID_IResizer2, IID_IDeinterlacing, IID_ISpecifyPropertyPages}) {
    // A new pointer in each round releases the interface of the round before and is empty when its
    // address is passed.
    CComPtr<IUnknown> other;
    EXPECT_EQ(resizer->QueryInterface(iid, reinterpret_cast<void**>(&other)), S_OK);
  }
  CComQIPtr<ISpecifyPropertyPages> pages(resizer.p);
  CAUUID names{};
  ASSERT_EQ(pages->GetPages(&names), S_OK);
  // Checked before the first element is read. The array was allocated for the caller, who frees it
  // with CoTaskMemFree.
  ASSERT_EQ(names.cElems, 1u);
  EXPECT_EQ(names.pElems[0], CLSID_ResizeFilterProps);
  CoTaskMemFree(names.pElems);
  CComQIPtr<IOrvaVideoResize2> resize(resizer.p);
  EXPECT_EQ(resize->SetMediaType(nullptr), E_NOTIMPL);
}

// The cases are plain functions, so an assertion that fails in one returns from that function
// only. That is enough here, as the test does nothing after the call.
struct InterfaceCase {
  const char* name;
  void (*run)();
};

// A function runs only if it has a row here. The name is given a second time because it becomes
// part of the test's name.
const InterfaceCase kCases[] = {
    {"SizesAboveZeroReplaceTheStoredOnes", SizesAboveZeroReplaceTheStoredOnes},
    {"GetSizeReportsTheInputSizeUntilASizeIsSet", GetSizeReportsTheInputSizeUntilASizeIsSet},
    {"GetInputSizeFailsUnconnected", GetInputSizeFailsUnconnected},
    {"NullPointersAreRefused", NullPointersAreRefused},
    {"NegativeRegionOriginsCountAsZero", NegativeRegionOriginsCountAsZero},
    {"RegistryInterpolationsBelowOneBecomeLinear", RegistryInterpolationsBelowOneBecomeLinear},
    {"ARegistryWidthOverridesSetSizeAtTheNextConnection", ARegistryWidthOverridesSetSizeAtTheNextConnection},
    {"DynamicRegistryIsReadBeforeEveryFrame", DynamicRegistryIsReadBeforeEveryFrame},
    {"ProposalsEndAfterRgb24AndRefuseSizesNotOffered", ProposalsEndAfterRgb24AndRefuseSizesNotOffered},
    {"TypeChecksFollowThePathsRules", TypeChecksFollowThePathsRules},
    {"SetSizeReconnectsAStoppedGraph", SetSizeReconnectsAStoppedGraph},
    {"BuffersHoldTwoFrames", BuffersHoldTwoFrames},
    {"IResizeNamesTheHeightFirst", IResizeNamesTheHeightFirst},
    {"EveryControlInterfaceIsTheSameObject", EveryControlInterfaceIsTheSameObject},
};

// GraphTest is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class ResizerInterfaceTest : public processingtest::GraphTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(ResizerInterfaceTest, Behaves) { GetParam().run(); }

// Test names may hold only letters, digits and underscores, which the names in the table keep to.
INSTANTIATE_TEST_SUITE_P(Cases, ResizerInterfaceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace framescaletest
