// Per-output bitrates, frame rates and resize sizes by index or for all
// outputs, the resizer steps while the resizer module is missing, and the
// RTMP messages while no writer exists.
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Two outputs, so that a change to one index can be told from a change to all of them with index
// -1.
class OutputSettingsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->GetOutputCount(), 1);  // the settings reset adds one
    ASSERT_EQ(engine_->AddOutputConfiguration(), 1);
  }
};

// Values below 10000 are taken as kilobits and multiplied by 1000, others as bits: 9999 becomes
// 9999000 while 10000 stays 10000. With one valid index the stored rate in bits is returned; with
// -1 the value comes back as it was given.
TEST_F(OutputSettingsTest, VideoBitratesTakeKilobitsOrBitsAndClampAbsurdValues) {
  EXPECT_EQ(engine_->SetVideoBitrate(-1, 800), 800);
  EXPECT_EQ(engine_->GetVideoBitrate(0), 800000);
  EXPECT_EQ(engine_->GetVideoBitrate(1), 800000);
  // 600000000 is cut to the ceiling of 100000000, and the log names the value that was asked for.
  EXPECT_EQ(engine_->SetVideoBitrate(0, 600000000), 100000000);
  EXPECT_NE(LogText().find("illegal VideoBitrate 600000000"), std::string::npos);
  EXPECT_EQ(engine_->SetVideoBitrate(0, 9999), 9999000);
  EXPECT_EQ(engine_->SetVideoBitrate(0, 10000), 10000);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_videoBitrate), 10000) << "no encoder: output 0's rate is kept";
  // A wrong index hands the value back unconverted, so the failure shows in the log and not in the
  // result.
  EXPECT_EQ(engine_->SetVideoBitrate(5, 700), 700);
  EXPECT_NE(LogText().find("SetVideoBitrate 700 failed, no URL supplied yet or wrong index"), std::string::npos);
  // -1 means all outputs for the setters only; for the getter it is a wrong index like 2.
  EXPECT_EQ(engine_->GetVideoBitrate(-1), -1);
  EXPECT_EQ(engine_->GetVideoBitrate(2), -1);
}

TEST_F(OutputSettingsTest, AudioBitratesAndFrameRatesByIndexOrForAll) {
  // Unlike the video setter, this one returns the converted rate even for a wrong index. Output 0
  // still reads 32000 afterwards.
  EXPECT_EQ(engine_->SetAudioBitrate(3, 64), 64000);
  EXPECT_NE(LogText().find("SetAudioBitrate 64 failed, no URL supplied yet or wrong index"), std::string::npos);
  EXPECT_EQ(engine_->GetAudioBitrate(0), 32000);
  EXPECT_EQ(engine_->SetAudioBitrate(-1, 96), 96000);
  EXPECT_EQ(engine_->GetAudioBitrate(1), 96000);
  EXPECT_EQ(engine_->SetOutputFrameRate(1, 25), 25);
  // Output 0 keeps 0, as the rate was set for index 1 alone.
  EXPECT_EQ(engine_->GetOutputFrameRate(0), 0);
  EXPECT_EQ(engine_->GetOutputFrameRate(1), 25);
  EXPECT_EQ(engine_->GetOutputFrameRate(7), -1);
}

TEST_F(OutputSettingsTest, ResizeSizesRefuseBadIndexesAndNegativeValues) {
  // A refused width is returned as given, so the check is on the log and on the stored 0.
  EXPECT_EQ(engine_->SetVideoResizeWidth(-1, -5), -5);
  EXPECT_NE(LogText().find("SetVideoResizeWidth -5 failed, wrong index or wrong width"), std::string::npos);
  EXPECT_EQ(engine_->GetVideoResizeWidth(0), 0);
  EXPECT_EQ(engine_->SetVideoResizeWidth(-1, 640), 640);
  EXPECT_EQ(engine_->SetVideoResizeHeight(1, 360), 360);
  EXPECT_EQ(engine_->GetVideoResizeWidth(1), 640);
  // The height was set for output 1 alone, while the width above went to both.
  EXPECT_EQ(engine_->GetVideoResizeHeight(0), 0);
  EXPECT_EQ(engine_->GetVideoResizeHeight(1), 360);
  EXPECT_EQ(engine_->GetVideoResizeHeight(5), -1);
}

TEST_F(OutputSettingsTest, ResizeFlagsByCaptureSizeAndMode) {
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_videoWidth[0] = 1280;
    s.m_videoHeight[0] = 720;
  });
  // A size of 0 x 0 and the size of the capture both mean that nothing has to be scaled.
  EXPECT_EQ(engine_->CheckForResizing(0, 0, 0), 0);
  EXPECT_EQ(engine_->CheckForResizing(1280, 720, 0), 0);
  EXPECT_EQ(engine_->CheckForResizing(640, 360, 0), 2) << "stretch without a mixer: the encoder scales";
  // Loads the settings afresh, which is why the capture size is set a second time below.
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_resizeMode = 2;
    s.m_videoWidth[0] = 1280;
    s.m_videoHeight[0] = 720;
  });
  // The flag reports that a resizer is needed even though the module could not be loaded; that
  // failure shows in the log and the last error.
  EXPECT_EQ(engine_->CheckForResizing(640, 360, 0), 1);
  EXPECT_NE(LogText().find("Can't add Resizer2 filter to graph"), std::string::npos) << "the resizer module is missing";
  EXPECT_EQ(static_cast<unsigned>(engine_->GetLastError()), 0x80040401u);
  // Name and filter are passed by reference and describe the end of the chain. A failed step must
  // leave them alone, or the next filter would be joined to one that does not exist.
  std::wstring tailName = L"Source";
  CComPtr<IBaseFilter> tail;
  EXPECT_TRUE(FAILED(engine_->SetupCropResizer(tailName, tail)));
  EXPECT_EQ(tailName, L"Source") << "the chain keeps its last filter";
  EXPECT_EQ(engine_->SetRegionOrigin(10, 10, 0), E_FAIL);
  // 12 lies past the ten output slots and has to fail like a slot without a resizer.
  EXPECT_EQ(engine_->SetRegionOrigin(10, 10, 12), E_FAIL);
  EXPECT_NE(LogText().find("SetRegionOrigin Failed: no resizer? 10 10"), std::string::npos);
}

TEST_F(OutputSettingsTest, RegionFrameSizeFollowsAValidCaptureRegion) {
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_videoWidth[0] = 1280;
    s.m_videoHeight[0] = 720;
    s.m_captureRegion[0] = 100;  // left, right, top, bottom
    s.m_captureRegion[1] = 740;
    s.m_captureRegion[2] = 50;
    s.m_captureRegion[3] = 410;
  });
  // The frame size is a stored setting, so it is worked out again after each change: 740 - 100 =
  // 640 and 410 - 50 = 360.
  engine_->UpdateRegionFrameSize();
  EXPECT_EQ(engine_->Settings().m_regionFrameSize[0], 640);
  EXPECT_EQ(engine_->Settings().m_regionFrameSize[1], 360);
  // With the right edge at 0, left of the left edge at 100, the region is not valid and the full
  // capture size is used.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_captureRegion[1] = 0; });
  engine_->UpdateRegionFrameSize();
  EXPECT_EQ(engine_->Settings().m_regionFrameSize[0], 1280);
  EXPECT_EQ(engine_->Settings().m_regionFrameSize[1], 720);
}

TEST_F(OutputSettingsTest, MessagesWithoutWritersReachNobody) {
  EXPECT_EQ(engine_->SendMetadata(L"onCue", L"{\"a\":1}", L"", 1), S_OK);
  EXPECT_EQ(Count(LogText(), "WARNING: CGraphBuilder::SendMetadata: NO SINK?"), 1);
  EXPECT_EQ(engine_->SendMetadata(L"onCue", L"{}", L"", 12), S_OK) << "an index past the slots finds no writer";
  EXPECT_EQ(engine_->SendMetadata(L"onCue", L"{}", L"", 10), S_OK) << "the first index past the ten slots";
  // The log is cumulative: one warning from the first call and one for each of the indexes 12 and
  // 10.
  EXPECT_EQ(Count(LogText(), "WARNING: CGraphBuilder::SendMetadata: NO SINK?"), 3);
  EXPECT_EQ(engine_->SendMetadata(L"onCue", L"{}", L"", -1), S_OK);
  EXPECT_EQ(engine_->SendRTMPCommand(L"stream", L"cmd", nullptr), E_FAIL);
  // One line for each of the two outputs, from a single call.
  EXPECT_EQ(Count(LogText(), "Error: SendRTMPCommand: no RTMP?"), 2);
}

// In units of 1024 bit/s.
TEST_F(OutputSettingsTest, TheBandwidthCheckRecommendsTheSampledAverageInKilobits) {
  // A start value that no measurement gives, so it shows whether the call wrote to the variable.
  int recommended = -7;
  EXPECT_EQ(engine_->StopBandwidthChecker(nullptr, &recommended), E_FAIL);
  EXPECT_EQ(recommended, -7) << "no sample: no recommendation";
  EXPECT_NE(LogText().find("CGraphBuilder::StopBandwidthChecker FAIL: bitr=0 count=0"), std::string::npos);
  EXPECT_EQ(engine_->StopBandwidthChecker(nullptr, nullptr), E_FAIL);
  // Four equal samples average 1024000 bit/s, and 1024000 / 1024 = 1000.
  for (int i = 0; i < 4; ++i) engine_->AddBandwidthSample(1024000);
  EXPECT_TRUE(SUCCEEDED(engine_->StopBandwidthChecker(nullptr, &recommended)));
  EXPECT_EQ(recommended, 1000);
}

// With its one output removed, the first build sets up writers and finds none. The second build
// skips that step and must not inherit the failure.
TEST_F(EngineTest, AWriterSetUpThatFailedOneBuildDoesNotFailTheNext) {
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  engine_->RemoveOutputConfiguration(0);
  bool setUpWriters = true;
  CComPtr<IBaseFilter> secondFilters[engine::kMaxOutputs];
  // The recipe captures the flag by reference, so clearing it below changes what the next
  // StartConnectSinks does without installing another recipe.
  UseRecipe([&](engine::CGraphBuilder& engine, engine::GraphKind) {
    return setUpWriters ? engine.SetupSinks(secondFilters) : S_OK;
  });
  EXPECT_EQ(engine_->StartConnectSinks(), E_FAIL);
  EXPECT_NE(LogText().find("No Sinks are used in the capture graph -> stopping"), std::string::npos);
  setUpWriters = false;
  EXPECT_EQ(engine_->StartConnectSinks(), S_OK);
  engine_->DestroyGraph();
}

}  // namespace
}  // namespace enginetest
