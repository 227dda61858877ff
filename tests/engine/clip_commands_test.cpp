// The clip commands and the "Clip.Current" query of the engine, with and
// without an active clip source bridge (a scripted component).
#include <gtest/gtest.h>

#include "engine/pipeline/source_bridge.h"
#include "engine_fixture.h"
#include "scripted_clip_bridge.h"
#include "strmbase/uuids.h"

namespace enginetest {
namespace {

class ClipCommandsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RegisterScriptedClipBridge();
  }
  void TearDown() override {
    engine_->FreeSourceBridge();
    UnregisterScriptedClipBridge();
    EngineTest::TearDown();
  }
  // An active bridge over a render graph of its own, running on "live.mp4".
  void StartBridge() {
    ASSERT_EQ(engine_->InitSourceBridge(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&renderGraph_)),
              S_OK);
    std::shared_ptr<engine::SourceBridge> bridge = engine_->ActiveSourceBridge();
    bridge->SetupStreams(true, true);
    bridge->SetRenderGraph(renderGraph_);
    ASSERT_EQ(engine_->ControlCommand(L"Clip.Add", L"live.mp4"), 0);
    ASSERT_EQ(bridge->Run(), S_OK);
  }
  std::wstring Current(int expected = 0) {
    CComBSTR name;
    EXPECT_EQ(engine_->GetCurrentStateInfo(L"Clip.Current", &name.m_str), expected);
    return name.m_str ? std::wstring(name.m_str) : L"(none)";
  }
  CComPtr<IGraphBuilder> renderGraph_;
};

TEST_F(ClipCommandsTest, WithoutABridgeOnlyClipAddAnswersAndItAnswersNotImplemented) {
  struct Case {
    const wchar_t* command;
    const wchar_t* argument;
    int answer;
  };
  for (const Case& c :
       {Case{L"Clip.Add", L"A.mp4", E_NOTIMPL}, Case{L"Clip.Add", L"", 0}, Case{L"Clip.Duration", L"A.mp4", 0},
        Case{L"Clip.GetBehaviour", L"A.mp4", 0}, Case{L"Clip.Remove", L"A.mp4", 0}, Case{L"clip.add", L"A.mp4", 0}}) {
    EXPECT_EQ(engine_->ControlCommand(c.command, c.argument), c.answer) << winbase::ToNarrow(c.command);
  }
  EXPECT_TRUE(WaitForLog("Source Bridge is not instantiated - skipped adding A.mp4"));
  EXPECT_EQ(Current(), L"(none)") << "no text without a bridge";
  CComBSTR untouched;
  EXPECT_EQ(engine_->GetCurrentStateInfo(L"Clip.current", &untouched.m_str), -1);
}

TEST_F(ClipCommandsTest, CommandsReachTheBridgeAndAnswerWholeSeconds) {
  StartBridge();
  struct Case {
    const wchar_t* command;
    const wchar_t* argument;
    int answer;
  };
  for (const Case& c : {Case{L"Clip.Add", L"long.mp4", 0},
                        Case{L"Clip.Add", L"A.mp4", 0},
                        Case{L"Clip.Add", L"bad.mp4", E_FAIL},
                        Case{L"Clip.Add", L"A.mp4", 0},
                        Case{L"Clip.Duration", L"long.mp4", 90},
                        Case{L"Clip.Duration", L"nothing", -1},
                        Case{L"Clip.Add", L"A,1.mp4", 0},
                        Case{L"Clip.SetBehaviour", L"A,1.mp4,3", 0},
                        Case{L"Clip.GetBehaviour", L"A,1.mp4", 3},
                        Case{L"Clip.GetBehaviour", L"A", -1},
                        Case{L"Clip.SetBehaviour", L"A.mp4,3", 0},
                        Case{L"Clip.GetBehaviour", L"A.mp4", 3},
                        Case{L"Clip.SetBehaviour", L"A.mp4", 0},
                        Case{L"Clip.GetBehaviour", L"A.mp4", 3},
                        Case{L"Clip.GetBehaviour", L"nothing", -1},
                        Case{L"Clip.MoveUp", L"A.mp4", 0},
                        Case{L"Clip.MoveUp", L"A.mp4", 1},
                        Case{L"Clip.Start", L"nothing", 0},
                        Case{L"Clip.Start", L"long.mp4", 90},
                        Case{L"Clip.Remove", L"long.mp4", -1},
                        Case{L"Clip.CurPos", L"", 0},
                        Case{L"Clip.Stop", L"1", 0},
                        Case{L"Clip.Remove", L"long.mp4", 0}}) {
    EXPECT_EQ(engine_->ControlCommand(c.command, c.argument), c.answer)
        << winbase::ToNarrow(c.command) << " " << winbase::ToNarrow(c.argument);
  }
  EXPECT_TRUE(WaitForLog("ControlCommand: Failed to set clip to SourceBridge - hr: 0x0"))
      << "a clip added twice is reported as not added";
  EXPECT_EQ(Current(), L"(none)") << "the live source is no clip";
}

TEST_F(ClipCommandsTest, TheSegmentMessageAppliesTheBehaviourAndRaisesTheEndedClipsBehaviour) {
  StartBridge();
  ASSERT_EQ(engine_->ControlCommand(L"Clip.Add", L"A.mp4"), 0);
  engine_->ControlCommand(L"Clip.SetBehaviour", L"A.mp4,0");
  engine_->ControlCommand(L"Clip.Start", L"A.mp4");
  EXPECT_EQ(Current(), L"A.mp4");
  BOOL handled = FALSE;
  engine_->OnControlWindowMessage(engine::kClipSegmentEndedMessage, 0, 0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Current(), L"A.mp4") << "rolling past the only clip starts it again";
  engine_->ControlCommand(L"Clip.SetBehaviour", L"A.mp4,2");
  engine_->OnControlWindowMessage(engine::kClipSegmentEndedMessage, 0, 0, &handled);
  EXPECT_EQ(Current(), L"(none)");
  EXPECT_TRUE(engine_->IsSourceBridgeOnLiveEntry());
}

TEST_F(ClipCommandsTest, TheClipListOutlivesTheBridge) {
  StartBridge();
  for (const wchar_t* name : {L"A.mp4", L"B.mp4", L"C.mp4"}) engine_->ControlCommand(L"Clip.Add", name);
  engine_->ControlCommand(L"Clip.SetBehaviour", L"B.mp4,3");
  engine_->FreeSourceBridge();
  EXPECT_EQ(engine_->ControlCommand(L"Clip.GetBehaviour", L"B.mp4"), 0) << "no bridge, no answer";
  StartBridge();
  EXPECT_EQ(engine_->ControlCommand(L"Clip.Duration", L"B.mp4"), -1) << "set-up adds the saved clips, not a bare init";
}

}  // namespace
}  // namespace enginetest
