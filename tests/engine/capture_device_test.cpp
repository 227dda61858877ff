// Capture devices in the engine's graphs: binding a listed device, the
// busy-device test, and the AVI Decompressor put behind a capture format
// that needs it.
#include <algorithm>

#include "../platform/dshow/test_filters.h"
#include "engine/pipeline/graph_utils.h"
#include "engine_fixture.h"
#include "strmbase/uuids.h"

namespace enginetest {
namespace {

using engine::CGraphBuilder;
using engine::GraphKind;

// Fixes the conditions the tests share: the synthetic devices are registered, and source 0 asks
// for 320x240. That size matters below, because AddAviDecompressor looks only at formats recorded
// for it.
class CaptureDeviceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseSyntheticDevices();
    // The lists must hold both indices before they are used. A fatal failure in SetUp makes
    // GoogleTest skip the test body.
    ASSERT_LT(pattern_, static_cast<int>(engine_->VideoDeviceNames().size()));
    ASSERT_LT(tone_, static_cast<int>(engine_->AudioDeviceNames().size()));
    engine_->UpdateSettings([](EngineSettings& s) {  // the capture size
      s.m_videoWidth[0] = 320;
      s.m_videoHeight[0] = 240;
    });
  }
  // Runs `body` as the build of a preview graph.
  void Build(const std::function<void(CGraphBuilder&)>& body) {
    // `body` returns void so that ASSERT_* can be used in it, since those macros need a void
    // function. The recipe answers S_OK whatever `body` did, so a failed assertion fails the test
    // but not the build.
    UseRecipe([&](CGraphBuilder& engine, GraphKind) {
      body(engine);
      return S_OK;
    });
    ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  }
};

TEST_F(CaptureDeviceTest, AListedDeviceBindsToItsCaptureFilter) {
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(engine_->GetCaptureDevice(true, pattern_, &filter), S_OK);
  EXPECT_TRUE(filter);
  EXPECT_NE(LogText().find("GetCaptureDevice ID: " + std::to_string(pattern_)), std::string::npos);
  EXPECT_NE(LogText().find("friendly: Test Pattern"), std::string::npos);
  EXPECT_FALSE(engine_->CaptureOutputIsDV());
}

TEST(DeviceOutputTest, AnOutputOfferingDvsdIsDV) {
  // The two spellings of the code give different GUIDs, so each needs its own case.
  const struct {
    GUID subtype;
    bool dv;
  } cases[] = {{FourCCGuid(MAKEFOURCC('d', 'v', 's', 'd')), true},
               {FourCCGuid(MAKEFOURCC('D', 'V', 'S', 'D')), true},
               {dshowtest::kSubtypeA, false}};
  for (const auto& c : cases) {
    CComPtr<IBaseFilter> source(
        static_cast<IBaseFilter*>(new dshowtest::NumberedSource(L"Source", 1, nullptr, c.subtype)));
    EXPECT_EQ(engine::IsDeviceOutputDV(source), c.dv);
  }
}

TEST_F(CaptureDeviceTest, AnIndexOutsideTheListBindsNothing) {
  // The list size is the first index beyond its end; with -1 both sides of the range are covered.
  const int past = static_cast<int>(engine_->AudioDeviceNames().size());
  const struct {
    int index;
    std::string line;
  } cases[] = {{-1, "GetCaptureFilter -1: no device?!"},
               {past, "did not find device in list - " + std::to_string(past)}};
  for (const auto& c : cases) {
    // The pointer starts as a non-null marker, so the null check below proves that the call clears
    // it on failure. It is a raw pointer because a CComPtr would try to release the marker.
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(engine_->GetCaptureDevice(false, c.index, &filter), E_FAIL) << c.index;
    EXPECT_EQ(filter, nullptr);
    EXPECT_NE(LogText().find(c.line), std::string::npos) << c.line;
  }
}

// The synthetic devices pause in a trial graph of their own (the devices were
// in it: its clean-up names them), and are not busy.
TEST_F(CaptureDeviceTest, DevicesThatPauseAreNotBusy) {
  EXPECT_GE(engine_->CheckIfDeviceIsBusy(true, pattern_), 0);
  EXPECT_NE(LogText().find("Removing Filter Capture"), std::string::npos) << LogText();
  EXPECT_GE(engine_->CheckIfDeviceIsBusy(false, tone_), 0);
  EXPECT_NE(LogText().find("Removing Filter Audio Capture Source"), std::string::npos) << LogText();
  EXPECT_FALSE(engine_->Graph());  // the engine's own graph is not touched
}

TEST_F(CaptureDeviceTest, TheAviDecompressorFollowsATenBitOrHdycFormatAtTheCaptureSize) {
  // YUY2 is recorded for the capture size and needs no decompressor. The first AddAviDecompressor
  // call therefore succeeds without creating a filter or moving the tail.
  engine_->RecordCaptureFormat(0, 320, 240, L"YUY2");
  engine_->RecordCaptureFormat(0, 640, 480, L"v210");  // another size: not looked at
  CComPtr<IBaseFilter> device;
  ASSERT_EQ(engine_->GetCaptureDevice(true, pattern_, &device), S_OK);
  Build([&](CGraphBuilder& engine) {
    ASSERT_EQ(engine.AddFilter(device, L"Capture"), S_OK);
    CComPtr<IBaseFilter> decompressor, tail = device;
    std::wstring tailName = L"Capture";
    EXPECT_EQ(engine.AddAviDecompressor(decompressor, tail, tailName), S_OK);
    EXPECT_FALSE(decompressor);
    EXPECT_EQ(tail, device);
    // Adding V210 for the capture size is the only change between the two calls, so it alone makes
    // the second one insert the filter. Tail and tail name then move together, and the next
    // connection starts at the decompressor.
    engine.RecordCaptureFormat(0, 320, 240, L"V210");
    EXPECT_EQ(engine.AddAviDecompressor(decompressor, tail, tailName), S_OK);
    ASSERT_TRUE(decompressor);
    EXPECT_EQ(tail, decompressor);
    EXPECT_EQ(tailName, L"AviDec");
  });
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"AviDec"));
}

TEST_F(CaptureDeviceTest, AFailedDecompressorConnectionLeavesTheTail) {
  // The lower-case name triggers the decompressor as well. The connection from this source then
  // fails, and tail and name must still describe the source.
  engine_->RecordCaptureFormat(0, 320, 240, L"hdyc");
  CComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new dshowtest::NumberedSource(L"Source", 1)));
  Build([&](CGraphBuilder& engine) {
    ASSERT_EQ(engine.AddFilter(source, L"Source"), S_OK);
    CComPtr<IBaseFilter> decompressor, tail = source;
    std::wstring tailName = L"Source";
    EXPECT_TRUE(FAILED(engine.AddAviDecompressor(decompressor, tail, tailName)));
    EXPECT_EQ(tail, source);
    EXPECT_EQ(tailName, L"Source");
  });
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"AviDec"));  // added, left unconnected
  EXPECT_NE(LogText().find("connect Source -> AviDec"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
