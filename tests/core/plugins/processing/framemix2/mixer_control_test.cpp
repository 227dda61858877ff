// The mixer as the engine configures it: framemix2.so loaded by file name,
// registered and created by CLSID. Its pins, placements, types, properties
// and persisted state as one table of cases, each on a new mixer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "com/codecapi.h"
#include "com/stream.h"
#include "mixer_fixture.h"

namespace mixertest {
namespace {

// A stream over a byte vector.
class ByteStream : public IStream {
 public:
  // Write appends here and leaves readAt alone, so a stream that has just been saved to still
  // reads from its first byte.
  std::vector<BYTE> bytes;
  size_t readAt = 0;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The constant counts never lead to a delete, so a ByteStream can live on the stack of a test.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // A request beyond the end copies what is left and returns S_FALSE with the smaller count: with
  // 51 bytes held and 40 already read, asking for 16 copies 11.
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    const size_t n = std::min<size_t>(count, bytes.size() - readAt);
    std::memcpy(buffer, bytes.data() + readAt, n);
    readAt += n;
    if (read) *read = static_cast<ULONG>(n);
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    const auto* data = static_cast<const BYTE*>(buffer);
    bytes.insert(bytes.end(), data, data + count);
    if (written) *written = count;
    return S_OK;
  }
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult PlacementIs(IVideoPlacement* placement, LONG index, RECT expected) {
  RECT got{};
  if (placement->GetPlacement(index, &got) != S_OK) return ::testing::AssertionFailure() << "no placement " << index;
  if (SameRect(got, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "placement " << index << " is (" << got.left << ", " << got.top << ", "
                                       << got.right << ", " << got.bottom << ")";
}

// Declared ahead because a case's function takes the fixture by reference, while the fixture is
// itself parameterized by the case.
class MixerControlTest;
struct ControlCase {
  const char* name;
  std::function<void(MixerControlTest&)> run;
};
// googletest finds this by its name and signature and prints the case's name as the parameter
// instead of the raw bytes of the struct.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

// The using declarations make the protected members of the base public: the cases are lambdas
// outside the class and could not reach them otherwise.
class MixerControlTest : public MixerGraphTest, public ::testing::WithParamInterface<ControlCase> {
 public:
  using MixerGraphTest::AddSource;
  using MixerGraphTest::ConnectProbe;
  using MixerGraphTest::control;
  using MixerGraphTest::mixer;
  using MixerGraphTest::placement;

  CMediaType Camera() { return InputType(MEDIASUBTYPE_I420, 320, 240); }
  // Connects the output at 1280 x 720 in that subtype.
  void ConnectOutput(const GUID& subtype) {
    ASSERT_SUCCEEDED(placement->SetOutputSize(1280, 720));
    ConnectProbe(OutputType(subtype, 1280, 720));
  }
  // Connects before placing, as the subtype of the connected output decides the grid the rectangle
  // is aligned to. Input 0 needs no source for this, since a new mixer already has it.
  void ExpectAligned(const GUID& subtype, RECT expected) {
    ConnectOutput(subtype);
    // All four edges are odd and so lie off both grids. Rounded down to a multiple of 4, 3 becomes
    // 0 and 101 becomes 100; rounded down to a multiple of 2, 3 becomes 2, 5 becomes 4 and 77
    // becomes 76.
    const RECT asked{3, 5, 101, 77};
    ASSERT_EQ(placement->SetPlacement(0, &asked), S_OK);
    EXPECT_TRUE(PlacementIs(placement, 0, expected));
  }
};

const ControlCase kControlCases[] = {
    {"NewMixerHasOutputAndOneInput",
     [](MixerControlTest& t) {
       EXPECT_EQ(processingtest::PinCount(t.mixer), 2);
       PIN_INFO info{};
       ASSERT_SUCCEEDED(processingtest::PinAt(t.mixer, 0)->QueryPinInfo(&info));
       EXPECT_EQ(info.dir, PINDIR_OUTPUT);
       EXPECT_STREQ(info.achName, L"Output");
       // QueryPinInfo hands out the filter with a reference that the caller must release, here
       // before info is filled again.
       info.pFilter->Release();
       ASSERT_SUCCEEDED(processingtest::PinAt(t.mixer, 1)->QueryPinInfo(&info));
       EXPECT_STREQ(info.achName, L"Input1");
       info.pFilter->Release();
     }},
    {"ConnectingAddsPinsUpToFour",
     [](MixerControlTest& t) {
       // Set first because the rectangles expected below are fractions of 1280 x 720.
       ASSERT_SUCCEEDED(t.placement->SetOutputSize(1280, 720));
       t.AddSource(t.Camera());
       // One output, one connected input and one free input: each connection adds the next free
       // pin.
       EXPECT_EQ(processingtest::PinCount(t.mixer), 3);
       t.AddSource(t.Camera());
       EXPECT_EQ(processingtest::PinCount(t.mixer), 4);
       EXPECT_TRUE(PlacementIs(t.placement, 0, {0, 0, 640, 720}));
       EXPECT_TRUE(PlacementIs(t.placement, 1, {640, 0, 1280, 720}));
       t.AddSource(t.Camera());
       t.AddSource(t.Camera());
       // The fourth connection adds no further free input, so the count is 1 + 4 = 5 and not 6.
       EXPECT_EQ(processingtest::PinCount(t.mixer), 5);
       // With more than two inputs the halves have become quarters: index 3 is the bottom right
       // one, from (1280 / 2, 720 / 2) to the far corner.
       EXPECT_TRUE(PlacementIs(t.placement, 3, {640, 360, 1280, 720}));
     }},
    {"SetPlacementCreatesPinsWithinFour",
     [](MixerControlTest& t) {
       const RECT rect{10, 20, 30, 40};
       // Input 1 does not exist yet; placing it creates its pin without any source, and the count
       // goes from 2 to 3.
       EXPECT_EQ(t.placement->SetPlacement(1, &rect), S_OK);
       EXPECT_EQ(processingtest::PinCount(t.mixer), 3);
       EXPECT_TRUE(PlacementIs(t.placement, 1, rect));
       // Indexes outside 0 to 3 are refused before any pin is made, which the unchanged count of 3
       // confirms.
       EXPECT_EQ(t.placement->SetPlacement(-1, &rect), E_INVALIDARG);
       EXPECT_EQ(t.placement->SetPlacement(4, &rect), E_INVALIDARG);
       EXPECT_EQ(processingtest::PinCount(t.mixer), 3);
       EXPECT_EQ(t.placement->SetPlacement(0, nullptr), E_INVALIDARG);
       RECT got{};
       // Reading does not create pins: index 2 is within the four but has no input yet, so it is
       // refused.
       EXPECT_EQ(t.placement->GetPlacement(2, &got), E_INVALIDARG);
     }},
    {"Yuy2AlignsLeftAndRightTo4",
     [](MixerControlTest& t) {
       t.ExpectAligned(MEDIASUBTYPE_YUY2, {0, 5, 100, 77});
     }},
    {"Yv12AlignsEveryEdgeTo2",
     [](MixerControlTest& t) {
       t.ExpectAligned(MEDIASUBTYPE_YV12, {2, 4, 100, 76});
     }},
    {"IyuvAlignsLeftAndRightOnly",
     [](MixerControlTest& t) {
       // Unlike YV12, the odd top 5 and bottom 77 stay as asked, and the left edge goes to 0
       // rather than 2.
       t.ExpectAligned(MEDIASUBTYPE_IYUV, {0, 5, 100, 77});
     }},
    {"FrameDurationAndSizeLimits",
     [](MixerControlTest& t) {
       // The accepted range is 1 to 10000000 units of 100 ns, so one second is still allowed and
       // one unit more is not.
       EXPECT_EQ(t.placement->SetAvgTimePerFrame(0), E_INVALIDARG);
       EXPECT_EQ(t.placement->SetAvgTimePerFrame(10000001), E_INVALIDARG);
       EXPECT_EQ(t.placement->SetAvgTimePerFrame(-1), E_INVALIDARG);
       EXPECT_EQ(t.placement->SetAvgTimePerFrame(10000000), S_OK);
       LONGLONG duration = 0;
       EXPECT_EQ(t.placement->GetAvgTimePerFrame(&duration), S_OK);
       EXPECT_EQ(duration, 10000000);
       LONG width = 0;
       // One of the two pointers may be null, as the height is in the next call, but not both.
       EXPECT_EQ(t.placement->GetOutputSize(nullptr, nullptr), E_INVALIDARG);
       EXPECT_EQ(t.placement->GetOutputSize(&width, nullptr), S_OK);
       // No size was set in this case, so this is the width a mixer starts with.
       EXPECT_EQ(width, 1920);
     }},
    {"EdgePropertiesMoveRectangles",
     [](MixerControlTest& t) {
       const RECT rect{640, 0, 1280, 720};
       // Creates input 1, which the properties set below act on.
       ASSERT_EQ(t.placement->SetPlacement(1, &rect), S_OK);
       CComQIPtr<ICodecAPI> api(t.mixer.p);
       ASSERT_TRUE(api);
       VARIANT value{};
       value.vt = VT_I4;
       // Setting the left edge moves the whole rectangle and keeps its width: 103 is rounded down
       // to 100, and the right edge becomes 100 + 640 = 740. The top is rounded to 2 instead, so 7
       // gives 6 and the bottom 6 + 720 = 726.
       value.lVal = 103;
       EXPECT_EQ(api->SetValue(&PROPID_orvaVMixLeft1, &value), S_OK);
       EXPECT_TRUE(PlacementIs(t.placement, 1, {100, 0, 740, 720}));
       value.lVal = 7;
       EXPECT_EQ(api->SetValue(&PROPID_orvaVMixTop1, &value), S_OK);
       EXPECT_TRUE(PlacementIs(t.placement, 1, {100, 6, 740, 726}));
       EXPECT_EQ(api->SetValue(&PROPID_orvaVMixLeft3, &value), E_FAIL);  // no input 4
       VARIANT read{};
       EXPECT_EQ(api->GetValue(&PROPID_orvaVMixLeft1, &read), S_OK);
       EXPECT_EQ(read.vt, VT_I4);
       // The value read back is the aligned edge, not the 103 that was set.
       EXPECT_EQ(read.lVal, 100);
       EXPECT_EQ(api->GetValue(&IID_ICodecAPI, &read), E_FAIL);
       EXPECT_EQ(api->GetValue(&PROPID_orvaVMixLeft1, nullptr), E_POINTER);
     }},
    {"SevenVideoInfo2TypesAt16By9",
     [](MixerControlTest& t) {
       ASSERT_SUCCEEDED(t.placement->SetOutputSize(1280, 720));
       CComPtr<IEnumMediaTypes> types;
       ASSERT_SUCCEEDED(processingtest::PinAt(t.mixer, 0)->EnumMediaTypes(&types));
       int count = 0;
       AM_MEDIA_TYPE* type = nullptr;
       // Next returns S_OK only while it delivers the one type asked for. Each type belongs to the
       // caller, and DeleteMediaType frees its format block along with the structure.
       while (types->Next(1, &type, nullptr) == S_OK) {
         ++count;
         EXPECT_EQ(type->formattype, FORMAT_VideoInfo2);
         const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
         EXPECT_EQ(info->dwPictAspectRatioX, 16u);
         EXPECT_EQ(info->dwPictAspectRatioY, 9u);
         DeleteMediaType(type);
       }
       EXPECT_EQ(count, 7);
       const CMediaType videoInfo = InputType(MEDIASUBTYPE_YUY2, 1280, 720);
       // The same type is refused by the output and taken by the input. InputType gives it a
       // FORMAT_VideoInfo block, whereas the types offered above carry FORMAT_VideoInfo2.
       EXPECT_EQ(processingtest::PinAt(t.mixer, 0)->QueryAccept(&videoInfo), S_FALSE);
       EXPECT_EQ(processingtest::PinAt(t.mixer, 1)->QueryAccept(&videoInfo), S_OK);
     }},
    {"NoTypeForZeroSize",
     [](MixerControlTest& t) {
       // The zero size itself is accepted; its effect shows in the enumeration, which ends before
       // the first type.
       ASSERT_SUCCEEDED(t.placement->SetOutputSize(0, 0));
       CComPtr<IEnumMediaTypes> types;
       ASSERT_SUCCEEDED(processingtest::PinAt(t.mixer, 0)->EnumMediaTypes(&types));
       AM_MEDIA_TYPE* type = nullptr;
       EXPECT_NE(types->Next(1, &type, nullptr), S_OK);
     }},
    {"SaveLoadRoundTrip",
     [](MixerControlTest& t) {
       // Every edge is a multiple of 4, so alignment cannot alter the rectangle and it must come
       // back exactly; the negative left edge has to keep its sign.
       const RECT rect{-8, 16, 400, 300};
       ASSERT_EQ(t.placement->SetPlacement(1, &rect), S_OK);
       ASSERT_EQ(t.placement->SetOutputSize(1280, 720), S_OK);
       ASSERT_EQ(t.placement->SetAvgTimePerFrame(400000), S_OK);
       CComQIPtr<IPersistStream> persist(t.mixer.p);
       ByteStream saved;
       ASSERT_EQ(persist->Save(&saved, TRUE), S_OK);
       ULARGE_INTEGER size{};
       EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
       EXPECT_EQ(size.QuadPart, saved.bytes.size());
       // A head of 20 bytes, then 16 for each input. SetPlacement created the second input, hence
       // 20 + 32 = 52.
       EXPECT_EQ(saved.bytes.size(), 20u + 2 * 16);

       CComPtr<IBaseFilter> other = CreateMixer();
       CComQIPtr<IPersistStream> loader(other.p);
       CComQIPtr<IVideoPlacement> loaded(other.p);
       ByteStream truncated;
       truncated.bytes.assign(saved.bytes.begin(), saved.bytes.end() - 1);
       EXPECT_EQ(loader->Load(&truncated), E_FAIL);
       // Copied before saved is first read, so the copy also starts at its first byte. Byte 16
       // lies in the head, ahead of the rectangles.
       ByteStream tooMany = saved;
       tooMany.bytes[16] = 5;
       EXPECT_EQ(loader->Load(&tooMany), E_FAIL);
       // Neither refused load may leave pins behind: the mixer still has its output and one input.
       EXPECT_EQ(processingtest::PinCount(other), 2);
       // The same mixer takes the whole stream after two failures, and the load creates the input
       // 1 that is checked at the end.
       EXPECT_EQ(loader->Load(&saved), S_OK);
       LONG width = 0;
       LONG height = 0;
       LONGLONG duration = 0;
       loaded->GetOutputSize(&width, &height);
       loaded->GetAvgTimePerFrame(&duration);
       EXPECT_EQ(width, 1280);
       EXPECT_EQ(height, 720);
       EXPECT_EQ(duration, 400000);
       EXPECT_TRUE(PlacementIs(loaded, 1, rect));
     }},
    {"RunningWithoutAnOutputFails",
     [](MixerControlTest& t) {
       t.AddSource(t.Camera());
       EXPECT_TRUE(FAILED(t.control->Run()));
       // A failed Run can leave some filters of a graph started, so the graph is stopped all the
       // same.
       t.control->Stop();
     }},
    {"PropertyPageIsNamed",
     [](MixerControlTest& t) {
       CComQIPtr<ISpecifyPropertyPages> pages(t.mixer.p);
       CAUUID uuids{};
       ASSERT_EQ(pages->GetPages(&uuids), S_OK);
       ASSERT_EQ(uuids.cElems, 1u);
       EXPECT_EQ(uuids.pElems[0], CLSID_QualityProperties);
       // The callee allocates the array and the caller frees it.
       CoTaskMemFree(uuids.pElems);
     }},
};

// googletest builds a new fixture for each parameter, so no case sees the state of another. A
// failed ASSERT returns from the lambda, which here ends the whole case.
TEST_P(MixerControlTest, FollowsTheRules) { GetParam().run(*this); }

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MixerControlTest, ::testing::ValuesIn(kControlCases),
                         [](const ::testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mixertest
