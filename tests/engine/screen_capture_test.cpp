// Which video sources capture the screen, and the monitor size the engine
// asks of the first video source.
#include "engine/pipeline/screen_capture.h"

#include "engine_fixture.h"

namespace enginetest {
namespace {

TEST(ScreenCaptureSourceTest, ScreenSourcesAreTheTwoModesAndTheScreenCaptureDevices) {
  const std::vector<std::wstring> devices = {L"Webcam", L"Live Screen Capture", L"orvantis Live Screen Capture",
                                             L"Live Screen Capture 2", L"live screen capture"};
  struct Case {
    int source;
    bool withDevices;
    bool screen;
  };
  const Case cases[] = {
      {100, false, true}, {109, false, true}, {100, true, true},  {109, true, true},  {0, true, false},
      {1, true, true},    {2, true, true},    {3, true, false},   {4, true, false},   {1, false, false},
      {5, true, false},   {-1, true, false},  {101, true, false}, {110, true, false}, {99, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::IsDesktopCaptureSource(c.source, c.withDevices ? devices : std::vector<std::wstring>{}), c.screen)
        << c.source << (c.withDevices ? " with" : " without") << " device names";
  }
}

class MonitorResolutionTest : public EngineTest {
 protected:
  std::pair<int, int> Query(int source) {
    engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_videoSource[0] = source; });
    std::pair<int, int> size{-1, -1};
    engine_->QueryCurrentMonitorResolution(&size.first, &size.second);
    return size;
  }
};

// The screen capture modules are not part of this system: their sources
// cannot be made and report no monitor; neither does a capture device.
TEST_F(MonitorResolutionTest, SourcesWithoutTheMonitorPropertiesAnswerZero) {
  UseSyntheticDevices();
  ASSERT_LT(pattern_, 100);
  struct Case {
    int source;
    const char* created;  // the screen mode's creation line; null for the others
  };
  const Case cases[] = {
      {100, "CreateSourceFilter VSOURCE_SPECIALMODE_DESKGRAB"},
      {109, "CreateSourceFilter VSOURCE_SPECIALMODE_DESKGRAB_NEUTRAL"},
      {pattern_, nullptr},
      {101, nullptr},
  };
  for (const Case& c : cases) {
    const std::size_t before = LogText().size();
    EXPECT_EQ(Query(c.source), std::make_pair(0, 0)) << c.source;
    const std::string log = LogText().substr(before);
    EXPECT_NE(log.find("QueryCurrentMonitorResolution 0 0"), std::string::npos) << c.source;
    if (c.created) {
      EXPECT_NE(log.find(c.created), std::string::npos) << c.source;
    } else if (c.source == 101) {
      EXPECT_EQ(log.find("CreateSourceFilter"), std::string::npos) << "a file source is not asked";
    }
  }
}

}  // namespace
}  // namespace enginetest
