// The clip source bridge over a scripted component: the clip list, the call
// sequences of full and partial switches, what a segment end puts on air,
// stopping, and the audio capture format of the live graph.
#include "engine/pipeline/source_bridge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "scripted_clip_bridge.h"
#include "strmbase/formats.h"
#include "strmbase/mtype.h"
#include "strmbase/uuids.h"

namespace enginetest {
namespace {

using engine::SourceBridge;
using engine::SourceEntry;

// Gives each test a bridge over the scripted component, with both streams declared and a real
// filter graph as render graph. Tests add clips, drive switches through Start or OnEndOfSegment,
// and compare what TakeActions and OnAir report. The first name added to an empty list takes the
// place of the live source, at index 0; the clips follow in the order they were added.
class SourceBridgeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RegisterScriptedClipBridge();
    SetClipBridgeLog(&actions_);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&renderGraph_)),
              S_OK);
    // The two numbers are the bridge's message ids. The tests wait for no message: they call the
    // handlers OnSetNext and OnEndOfSegment directly, so each switch happens at a known point.
    bridge_ = std::make_unique<SourceBridge>(nullptr, WM_USER + 100, WM_USER + 101);
    bridge_->SetupStreams(true, true);
    bridge_->SetRenderGraph(renderGraph_);
  }
  void TearDown() override {
    // The bridge goes first, while the log and the scripted class it works with are still in
    // place.
    bridge_.reset();
    SetClipBridgeLog(nullptr);
    UnregisterScriptedClipBridge();
    EngineTest::TearDown();
  }

  // A live source ("live.mp4", as the file source mode makes it) and clips.
  void AddClips(std::initializer_list<const wchar_t*> names) {
    // The assertions here end just this helper, not the calling test, because a fatal gtest
    // assertion returns from the function it stands in.
    for (const wchar_t* name : names) {
      SourceEntry* entry = nullptr;
      ASSERT_EQ(bridge_->AddClip(name, &entry), S_OK) << winbase::ToNarrow(name);
      ASSERT_NE(entry, nullptr);
    }
  }
  // The bridge's calls and its sinks' stops, runs and flushes since the last call.
  std::vector<std::wstring> TakeActions() {
    // Keeps entries that begin with "Bridge", equal "RestartSegment", or end in " Stop" or "
    // Flush", and drops the others. The position moves past dropped entries too, so a later call
    // won't return to them. Tests also call it without using the result, to discard what their
    // preparation logged.
    std::vector<std::wstring> kept;
    const std::vector<std::wstring> all = actions_.Entries();
    for (std::size_t i = taken_; i < all.size(); ++i) {
      const std::wstring& entry = all[i];
      if (entry.rfind(L"Bridge", 0) == 0 || entry == L"RestartSegment" || entry.ends_with(L" Stop") ||
          entry.ends_with(L" Flush")) {
        kept.push_back(entry);
      }
    }
    taken_ = all.size();
    return kept;
  }
  std::wstring OnAir() {
    // Owns the string the bridge returns and frees it on return; a null name means that nothing is
    // on air.
    CComBSTR name;
    bridge_->GetCurrentClipName(&name.m_str);
    return name.m_str ? std::wstring(name.m_str) : L"(none)";
  }
  // A switch takes two steps: PlayNext records the wanted entry, and OnSetNext carries the switch
  // out. Passing false switches without flushing the sink that is on air.
  void Start(const wchar_t* name) {
    bridge_->PlayNext(bridge_->FindEntry(name));
    bridge_->OnSetNext(false);
  }

  dshowtest::ActionLog actions_;
  // Index of the first log entry that TakeActions has not yet looked at.
  std::size_t taken_ = 0;
  CComPtr<IGraphBuilder> renderGraph_;
  std::unique_ptr<SourceBridge> bridge_;
};

// Names are compared exactly, so "A.mp4" and "a.mp4" are two clips. A repeated name still answers
// S_OK, and the null entry is the sign that nothing was added; a caller has to check both.
TEST_F(SourceBridgeTest, TheClipListKeepsOneEntryPerExactNameAndDropsClipsThatCannotBeOpened) {
  AddClips({L"live.mp4", L"A.mp4", L"a.mp4"});
  // A non-null start value shows that AddClip clears the pointer for a repeated name.
  SourceEntry* entry = reinterpret_cast<SourceEntry*>(1);
  EXPECT_EQ(bridge_->AddClip(L"A.mp4", &entry), S_OK);
  EXPECT_EQ(entry, nullptr) << "a name added twice gives no entry";
  EXPECT_TRUE(WaitForLog("Graph for \"A.mp4\" already exists!"));
  EXPECT_EQ(bridge_->AddClip(L"bad.mp4", &entry), E_FAIL);
  EXPECT_EQ(bridge_->FindEntry(L"bad.mp4"), nullptr);
  // The three good names fill indices 0 to 2, so index 3 would hold the failed clip if it had
  // stayed.
  EXPECT_EQ(bridge_->GetEntryAt(3), nullptr) << "nothing of the bad clip stays in the play list";
  EXPECT_NE(bridge_->FindEntry(L"a.mp4"), bridge_->FindEntry(L"A.mp4"));
  EXPECT_EQ(bridge_->GetEntryAt(-1), nullptr);
  EXPECT_EQ(bridge_->GetEntryAt(0), bridge_->FindEntry(L"live.mp4"));
  EXPECT_EQ(TakeActions(), (std::vector<std::wstring>{})) << "only the first entry links the render graph";
}

// With both streams declared, the script refuses a "noaudio" file with 0x8004025C. For the live
// source the bridge then makes a new component for video alone and tries again, so the second file
// is accepted at once. After the reset both streams are declared again, and the third file gets
// the error instead of a retry.
TEST_F(SourceBridgeTest, ASourceFileWhoseAudioDoesNotFitIsRetriedWithVideoAloneOnlyAsTheLiveSource) {
  // A baseline, because the fixture's bridge may have made components already.
  const int made = ScriptedClipBridgesMade();
  SourceEntry* entry = nullptr;
  EXPECT_EQ(bridge_->AddClip(L"noaudio-live.mp4", &entry), S_OK);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(ScriptedClipBridgesMade(), made + 1) << "the component is made anew for video alone";
  EXPECT_EQ(bridge_->AddClip(L"noaudio-clip.mp4", &entry), S_OK) << "the rebuilt component takes video-only files";
  bridge_->Reset();
  bridge_->SetupStreams(true, true);
  EXPECT_EQ(bridge_->AddClip(L"noaudio-third.mp4", &entry), static_cast<HRESULT>(0x8004025C));
  EXPECT_EQ(entry, nullptr);
}

TEST_F(SourceBridgeTest, RemovingAndMovingRefuseWhatIsOnAirAndTheLiveSource) {
  AddClips({L"live.mp4", L"A.mp4", L"B.mp4", L"video.mp4"});
  ASSERT_EQ(bridge_->Run(), S_OK);
  Start(L"video.mp4");                              // partial: the live source stays current, the clip is next
  bridge_->PlayNext(bridge_->FindEntry(L"B.mp4"));  // requested, not yet switched
  struct Case {
    const wchar_t* name;
    int remove;
  };
  // Each name is refused for a reason of its own: live source, on air, requested next, not in the
  // list, and null.
  for (const Case& c :
       {Case{L"live.mp4", 1}, Case{L"video.mp4", 1}, Case{L"B.mp4", 1}, Case{L"nothing", 1}, Case{nullptr, 1}}) {
    EXPECT_EQ(bridge_->RemoveClip(c.name), c.remove) << (c.name ? winbase::ToNarrow(c.name) : "null");
  }
  EXPECT_EQ(bridge_->MoveClipUp(L"A.mp4"), 1) << "the first clip never moves before the live source";
  EXPECT_EQ(bridge_->MoveClipUp(L"live.mp4"), 1);
  EXPECT_EQ(bridge_->MoveClipDown(L"live.mp4"), 1);
  EXPECT_EQ(bridge_->MoveClipDown(L"video.mp4"), 1) << "the last element";
  // The list goes from live, A, B, video to live, B, A, video, so A.mp4 is now at index 2.
  EXPECT_EQ(bridge_->MoveClipDown(L"A.mp4"), 0);
  EXPECT_EQ(bridge_->GetEntryAt(2), bridge_->FindEntry(L"A.mp4"));
  // Moving up swaps video.mp4 with A.mp4, which gives live, B, video, A.
  EXPECT_EQ(bridge_->MoveClipUp(L"video.mp4"), 0);
  EXPECT_EQ(bridge_->GetEntryAt(2), bridge_->FindEntry(L"video.mp4"));
  EXPECT_EQ(OnAir(), L"video.mp4") << "the moved clip on air stays on air";
  // A.mp4 is neither on air nor requested, so it can be removed while the bridge runs.
  EXPECT_EQ(bridge_->RemoveClip(L"A.mp4"), 0);
  EXPECT_EQ(bridge_->FindEntry(L"A.mp4"), nullptr);
}

TEST_F(SourceBridgeTest, ClearingKeepsEveryClipButTheLiveSourceWithItsBehaviourUntilTheNextReset) {
  AddClips({L"live.mp4", L"A.mp4", L"B.mp4"});
  bridge_->SetBehaviour(L"B.mp4", 3);
  bridge_->MoveClipUp(L"B.mp4");
  const SourceBridge::ClipList expected{{L"B.mp4", 3}, {L"A.mp4", 2}};
  EXPECT_EQ(bridge_->ClearGraphs(), expected);
  EXPECT_EQ(bridge_->GetEntryAt(0), nullptr);
  AddClips({L"other.mp4", L"C.mp4"});
  // C.mp4 was added in between but is not in the answer: the list saved by the first clearing is
  // what counts until a reset.
  EXPECT_EQ(bridge_->ClearGraphs(), expected) << "a second clearing before a reset answers the same list";
}

// In a full switch the old sink stops, then the new one, and just then is the new graph bridged.
// Clips and the live source are switched in this same way, in both directions.
TEST_F(SourceBridgeTest, AFullSwitchStopsTheLiveSourceAndBridgesTheClipFromItsStart) {
  AddClips({L"live.mp4", L"A.mp4"});
  ASSERT_EQ(bridge_->Run(), S_OK);
  EXPECT_TRUE(bridge_->IsLiveSourceActive());
  // Drops what Run logged, so that the comparison below sees the switch alone.
  TakeActions();
  Start(L"A.mp4");
  EXPECT_EQ(TakeActions(), (std::vector<std::wstring>{L"live.mp4 Stop", L"A.mp4 Stop", L"BridgeGraphs A.mp4 0"}));
  EXPECT_EQ(OnAir(), L"A.mp4");
  EXPECT_FALSE(bridge_->IsLiveSourceActive());
  bridge_->PlayNext(bridge_->GetEntryAt(0));
  // True adds a flush of the clip on air before its stop; the rest of the sequence is the same as
  // with false.
  bridge_->OnSetNext(true);  // "Clip.Stop" 1
  EXPECT_EQ(TakeActions(),
            (std::vector<std::wstring>{L"A.mp4 Flush", L"A.mp4 Stop", L"live.mp4 Stop", L"BridgeGraphs live.mp4 0"}));
  EXPECT_EQ(OnAir(), L"live.mp4");
}

// A one-stream clip needs the live source beneath it. Coming from A.mp4, the bridge therefore
// makes a full switch to live.mp4 first, logged with 0, and then bridges video.mp4 over it, logged
// with 1.
TEST_F(SourceBridgeTest, APartialSwitchPutsTheLiveSourceBackFirstAndBridgesTheOneStreamClipOverIt) {
  AddClips({L"live.mp4", L"A.mp4", L"video.mp4"});
  ASSERT_EQ(bridge_->Run(), S_OK);
  Start(L"A.mp4");
  TakeActions();
  Start(L"video.mp4");
  EXPECT_EQ(TakeActions(), (std::vector<std::wstring>{L"A.mp4 Stop", L"live.mp4 Stop", L"BridgeGraphs live.mp4 0",
                                                      L"video.mp4 Stop", L"BridgeGraphs video.mp4 1"}));
  EXPECT_EQ(OnAir(), L"video.mp4");
  // The clip counts as the current entry during a partial switch, and the live source as not
  // active, although it stays bridged underneath.
  EXPECT_EQ(bridge_->GetCurrentEntry(), bridge_->FindEntry(L"video.mp4"));
  EXPECT_FALSE(bridge_->IsLiveSourceActive());
  bridge_->PlayNext(bridge_->GetEntryAt(0));
  bridge_->OnSetNext(false);  // "Clip.Stop" 0 during the partial clip
  EXPECT_EQ(TakeActions(), (std::vector<std::wstring>{L"video.mp4 Stop", L"live.mp4 Stop", L"live.mp4 Stop",
                                                      L"BridgeGraphs live.mp4 0"}));
  EXPECT_TRUE(bridge_->IsLiveSourceActive());
}

// Each case starts from the live source, puts one entry on air, sets its behaviour and ends its
// segment. The expected calls leave out the stops, which the switch tests above check.
TEST_F(SourceBridgeTest, ASegmentEndPutsOnAirWhatTheEndedEntrysBehaviourSays) {
  struct Case {
    const char* what;
    const wchar_t* playing;
    // The cases show 0 rolling to the next clip, 1 to the first clip, 2 to the live source and 3
    // repeating the entry; 9 acts like 0. The first clip is the one at index 1, since index 0 is
    // the live source. Rolling on from the last clip wraps round to it: video.mp4 is followed by
    // A.mp4.
    int behaviour;
    // 1 reports the end of a partial clip, 0 the end of a full segment. With no partial clip on
    // air, 1 is handled like 0.
    LPARAM lParam;
    const wchar_t* onAir;
    std::vector<std::wstring> bridged;  // the component's calls of the switch
  };
  const std::vector<Case> cases = {
      {"roll to next", L"A.mp4", 0, 0, L"B.mp4", {L"BridgeGraphs B.mp4 0"}},
      {"roll to a one-stream clip",
       L"B.mp4",
       0,
       0,
       L"video.mp4",
       {L"BridgeGraphs live.mp4 0", L"BridgeGraphs video.mp4 1"}},
      {"partial clip rolls past the last clip", L"video.mp4", 0, 1, L"A.mp4", {L"BridgeGraphs A.mp4 0"}},
      {"roll to first", L"B.mp4", 1, 0, L"A.mp4", {L"BridgeGraphs A.mp4 0"}},
      {"back to live", L"A.mp4", 2, 0, L"live.mp4", {L"BridgeGraphs live.mp4 0"}},
      {"loop", L"A.mp4", 3, 0, L"A.mp4", {L"RestartSegment", L"BridgeGraphs A.mp4 0"}},
      {"unknown value rolls on", L"A.mp4", 9, 0, L"B.mp4", {L"BridgeGraphs B.mp4 0"}},
      {"lParam 1 without a partial clip", L"A.mp4", 2, 1, L"live.mp4", {L"BridgeGraphs live.mp4 0"}},
      {"partial clip back to live", L"video.mp4", 2, 1, L"live.mp4", {L"BridgeGraphs live.mp4 1"}},
      {"partial clip loops", L"video.mp4", 3, 1, L"video.mp4", {L"BridgeGraphs video.mp4 1"}},
      {"live source of the file mode", L"live.mp4", 2, 0, L"live.mp4", {L"RestartSegment", L"BridgeGraphs live.mp4 0"}},
  };
  AddClips({L"live.mp4", L"A.mp4", L"B.mp4", L"video.mp4"});
  ASSERT_EQ(bridge_->Run(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The live source is on air already, from Run or from the end of the previous case.
    if (std::wstring(c.playing) != L"live.mp4") Start(c.playing);
    bridge_->SetBehaviour(c.playing, c.behaviour);
    TakeActions();
    bridge_->OnEndOfSegment(0, c.lParam);
    std::vector<std::wstring> calls;
    for (const std::wstring& action : TakeActions()) {
      if (!action.ends_with(L" Stop")) calls.push_back(action);
    }
    EXPECT_EQ(calls, c.bridged);
    EXPECT_EQ(OnAir(), c.onAir);
    // Puts the behaviour back to its default, so that a case can't affect a later one that uses
    // the same clip.
    bridge_->SetBehaviour(c.playing, 2);
    Start(L"live.mp4");
  }
}

// With the live source as the sole entry, neither "next" nor "first" finds a clip, and both fall
// back to the live source.
TEST_F(SourceBridgeTest, RollingWithoutAClipToRollToBringsBackTheLiveSource) {
  AddClips({L"live.mp4"});
  ASSERT_EQ(bridge_->Run(), S_OK);
  for (int behaviour : {0, 1}) {
    bridge_->SetBehaviour(L"live.mp4", behaviour);
    bridge_->OnEndOfSegment(0, 0);
    EXPECT_EQ(OnAir(), L"live.mp4");
  }
  EXPECT_TRUE(WaitForLog("no clip to roll to"));
}

// Behaviour 4 stops everything when the segment ends. Messages that arrive later, for a full or a
// partial segment, and a request to play a clip must then change nothing, until Run starts the
// live source again.
TEST_F(SourceBridgeTest, StopAllAndMessagesAfterAStopLeaveTheBridgeStopped) {
  AddClips({L"live.mp4", L"A.mp4"});
  ASSERT_EQ(bridge_->Run(), S_OK);
  Start(L"A.mp4");
  bridge_->SetBehaviour(L"A.mp4", 4);
  bridge_->OnEndOfSegment(0, 0);
  EXPECT_EQ(bridge_->GetCurrentEntry(), nullptr);
  EXPECT_FALSE(bridge_->IsLiveSourceActive());
  EXPECT_EQ(OnAir(), L"(none)");
  TakeActions();
  bridge_->OnEndOfSegment(0, 0);
  bridge_->OnEndOfSegment(0, 1);
  Start(L"A.mp4");
  EXPECT_EQ(TakeActions(), (std::vector<std::wstring>{})) << "a stopped bridge switches nothing";
  EXPECT_EQ(bridge_->GetCurrentEntry(), nullptr);
  EXPECT_EQ(bridge_->Run(), S_OK) << "it starts again on the live source";
  EXPECT_TRUE(bridge_->IsLiveSourceActive());
}

TEST_F(SourceBridgeTest, RunWithoutAnyEntryFails) { EXPECT_EQ(bridge_->Run(), E_FAIL); }

// The bridge declares audio alone and is then handed a video filter. The call fails and leaves
// neither an entry nor a render source behind.
TEST_F(SourceBridgeTest, ACaptureFilterOfAStreamNotDeclaredBuildsNothing) {
  bridge_->Reset();  // no stream declared
  bridge_->SetupStreams(false, true);
  // A new filter starts with a reference count of zero, so the AddRef below creates the single
  // reference that is handed over.
  IBaseFilter* video = new dshowtest::RecordingRenderer(L"Camera", dshowtest::kSubtypeA);
  video->AddRef();  // the call takes this reference
  EXPECT_EQ(bridge_->AddCaptureSource(video, nullptr, L"Capture Source"), E_FAIL);
  EXPECT_TRUE(WaitForLog("SourceBridge::AddCaptureSource: Error no matching stream found"));
  EXPECT_EQ(bridge_->GetEntryAt(0), nullptr);
  EXPECT_EQ(bridge_->GetRenderSourceFilter(), nullptr);
}

// One device can serve as both video and audio source. It is added to the graph once, under the
// video name, so a search for the audio name must fail.
TEST_F(SourceBridgeTest, TheLiveGraphTakesAFilterThatServesBothStreamsOnceAndKeepsItsFirstEntry) {
  bridge_->Reset();
  bridge_->SetupStreams(true, true);
  IBaseFilter* device = new dshowtest::RecordingRenderer(L"Device", dshowtest::kSubtypeA);
  device->AddRef();
  // AddCaptureSource takes one reference for each filter argument, even when both are the same
  // object.
  device->AddRef();  // handed in twice, as video and as audio
  ASSERT_EQ(bridge_->AddCaptureSource(device, device, L"Capture Source"), S_OK);
  SourceEntry* live = bridge_->FindEntry(L"CaptureGraph");
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(bridge_->GetEntryAt(0), live);
  CComPtr<IBaseFilter> found;
  EXPECT_EQ(live->graph->FindFilterByName(L"Video Source", &found), S_OK);
  // The pointer has to be empty before its address is passed again, or the reference it holds
  // would be overwritten.
  found.Release();
  EXPECT_NE(live->graph->FindFilterByName(L"Audio Source", &found), S_OK) << "the same object is added once";
  IBaseFilter* other = new dshowtest::RecordingRenderer(L"Other", dshowtest::kSubtypeA);
  other->AddRef();
  // A second capture source still answers S_OK, but the list keeps the first graph and gains no
  // entry.
  EXPECT_EQ(bridge_->AddCaptureSource(other, nullptr, L"Capture Source"), S_OK);
  EXPECT_TRUE(WaitForLog("Graph for Capture Source already exists!"));
  EXPECT_EQ(bridge_->GetEntryAt(0), live);
  EXPECT_EQ(bridge_->GetEntryAt(1), nullptr);
}

// An audio capture pin with a stream configuration and buffer negotiation.
class ToyAudioPin : public CUnknown, public IAMStreamConfig, public IAMBufferNegotiation {
 public:
  ToyAudioPin() : CUnknown(L"Toy audio pin", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // GetInterface adds the reference the caller will release. Both interfaces need a line here,
    // since the base class doesn't know them.
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (iid == IID_IAMBufferNegotiation) return GetInterface(static_cast<IAMBufferNegotiation*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override {
    // Copies the format structure, because the media type stays with the caller and may be freed
    // after the call.
    set = *reinterpret_cast<WAVEFORMATEX*>(type->pbFormat);
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
    // 16-bit stereo takes 4 bytes a sample frame, and 4 * 44100 gives the 176400 bytes a second.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    // A local object that frees its format on return. The caller gets a separate copy made by
    // CreateMediaType and has to free that one.
    CMediaType media;
    media.SetType(&MEDIATYPE_Audio);
    media.SetFormat(reinterpret_cast<BYTE*>(&format), sizeof(format));
    *type = CreateMediaType(&media);
    return S_OK;
  }
  HRESULT GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
  HRESULT GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }
  HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) override {
    suggested = *properties;
    return S_OK;
  }
  HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }

  // The format last passed to SetFormat, and below it the last suggested buffer properties; zero
  // until the bridge calls.
  WAVEFORMATEX set{};
  ALLOCATOR_PROPERTIES suggested{};
};

// The buffer size comes from the format the pin reports, before the rate is changed: 176400 bytes
// a second * 0.05 s = 8820 bytes. The rate is then set to 48000, and the byte rate has to follow
// it: 48000 * 4 = 192000.
TEST_F(SourceBridgeTest, TheAudioCapturePinGetsFiftyMillisecondBuffersOfItsFormatAndFortyEightKilohertz) {
  auto* toy = new ToyAudioPin();
  // Holds the object's one reference, so the object is deleted at the end of the test.
  CComPtr<IUnknown> held(toy->GetNonDelegatingUnknown());
  // The bridge only queries the pin's interfaces.
  EXPECT_EQ(bridge_->ConfigureAudioCapturePin(reinterpret_cast<IPin*>(static_cast<IAMStreamConfig*>(toy))), S_OK);
  EXPECT_EQ(toy->suggested.cbBuffer, 8820);
  // -1 states no preference and leaves the number of buffers to the pin.
  EXPECT_EQ(toy->suggested.cBuffers, -1);
  EXPECT_EQ(toy->set.nSamplesPerSec, 48000u);
  EXPECT_EQ(toy->set.nAvgBytesPerSec, 192000u);
}

// The capture card's settings record, with the resolution selector at byte 520.
class ToyCardSettings : public CUnknown, public engine::ICaptureCardSettings {
 public:
  explicit ToyCardSettings(int32_t selector) : CUnknown(L"Toy card", nullptr) {
    // The record is a plain byte array, so the selector is copied in and out rather than accessed
    // through an int pointer.
    std::memcpy(record + 520, &selector, sizeof(selector));
    record[0] = 0x5A;  // the rest of the record goes back unchanged
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == engine::IID_ICaptureCardSettings) return GetInterface(static_cast<ICaptureCardSettings*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT ReadSettings(BYTE* into) override {
    // Copies all 564 bytes, so the caller's buffer must be at least that large.
    std::memcpy(into, record, sizeof(record));
    return S_OK;
  }
  HRESULT WriteSettings(const BYTE* from) override {
    std::memcpy(record, from, sizeof(record));
    // Counted so that the test can tell an unchanged record from one written back with the same
    // content.
    ++writes;
    return S_OK;
  }
  int32_t Selector() const {
    int32_t selector = 0;
    std::memcpy(&selector, record + 520, sizeof(selector));
    return selector;
  }

  BYTE record[564] = {};
  int writes = 0;
};

// Selectors 2, 8 and 16 keep their value and give their own sizes. The value 5 matches none of
// these: the size becomes 640 x 480 and the selector is written back as 4.
TEST_F(SourceBridgeTest, TheCaptureCardsSelectorChoosesTheResizersSize) {
  struct Case {
    int32_t selector;
    int width, height;
    int32_t after;
  };
  for (const Case& c : {Case{2, 480, 360, 2}, Case{8, 1280, 720, 8}, Case{16, 1920, 1080, 16}, Case{5, 640, 480, 4}}) {
    auto* card = new ToyCardSettings(c.selector);
    CComPtr<IUnknown> held(card->GetNonDelegatingUnknown());
    const engine::CardOutputSize size = engine::CaptureCardOutputSize(held);
    EXPECT_EQ(size.width, c.width) << c.selector;
    EXPECT_EQ(size.height, c.height) << c.selector;
    EXPECT_EQ(card->Selector(), c.after) << c.selector;
    // The card is written to just when the selector changes, so once for 5 and not at all for the
    // others.
    EXPECT_EQ(card->writes, c.after == c.selector ? 0 : 1) << c.selector;
    EXPECT_EQ(card->record[0], 0x5A);
  }
  // An object without the settings interface gives width 0, which a caller can test for.
  auto* plain = new ToyAudioPin();  // no card settings
  CComPtr<IUnknown> held(plain->GetNonDelegatingUnknown());
  EXPECT_EQ(engine::CaptureCardOutputSize(held).width, 0);
}

}  // namespace
}  // namespace enginetest
