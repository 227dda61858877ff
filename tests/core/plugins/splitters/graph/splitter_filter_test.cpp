// The base splitter filter's interfaces without a running demultiplexer, and
// the queue limits the demux thread waits on.
#include <gtest/gtest.h>

#include "com/bstr.h"
#include "splitter_graph_fixture.h"
#include "support/wait_until.h"
#include "winbase/hresult.h"

namespace {

using splittertest::TestSplitter;

// A test splitter held through its COM reference.
class SplitterFilterTest : public ::testing::Test {
 protected:
  // Kept raw for calls on the concrete class. It must stay declared first, because members
  // initialise in declaration order and the two below are cast from it.
  TestSplitter* splitter = new TestSplitter();
  // The owning reference: the raw pointers above and below are borrowed and stay valid only as
  // long as this one is held.
  CComPtr<IBaseFilter> held = static_cast<IBaseFilter*>(splitter);
  IMediaSeeking* seeking = static_cast<IMediaSeeking*>(splitter);
};

// The offered mask is 0x37, and the result tells how much of the question it covers. 0x01 and 0x37
// lie fully inside it (S_OK), 0x3F adds 0x08 which is not offered (S_FALSE), 0x08 alone has
// nothing in common with it (E_FAIL), and asking for nothing succeeds.
TEST_F(SplitterFilterTest, CheckCapabilitiesAnswersHowManyAreOffered) {
  struct Case {
    DWORD asked;
    HRESULT expected;
  };
  for (const Case& c : {Case{0x01, S_OK}, Case{0x37, S_OK}, Case{0x3F, S_FALSE}, Case{0x08, E_FAIL}, Case{0, S_OK}}) {
    DWORD capabilities = c.asked;
    EXPECT_EQ(seeking->CheckCapabilities(&capabilities), c.expected) << c.asked;
    // The mask is left as the caller passed it, even on a partial match: 0x3F stays 0x3F and is
    // not narrowed to 0x37.
    EXPECT_EQ(capabilities, c.asked);
  }
  EXPECT_EQ(seeking->CheckCapabilities(nullptr), E_POINTER);
  DWORD capabilities = 0;
  seeking->GetCapabilities(&capabilities);
  EXPECT_EQ(capabilities, 0x37u);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  // An unsupported format is a plain "no" (S_FALSE) when queried, but an error when a caller tries
  // to select it.
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
  LONGLONG current = 0;
  // The position has to be read through GetPositions, as the tests below do.
  EXPECT_EQ(seeking->GetCurrentPosition(&current), E_NOTIMPL);
}

// A relative stop is added to the old stop, an incremental one to the current position that the
// same call has just set. With old stop 100 and new current 30, a stop value of 20 gives 100 + 20
// = 120 when relative and 30 + 20 = 50 when incremental. In the last case the current position
// becomes 10 + 5 = 15 first, so the stop is 15 + 3 = 18.
TEST_F(SplitterFilterTest, StopPositionsAreRelativeToTheOldStopOrIncrementalToTheNewCurrent) {
  struct Case {
    LONGLONG current;
    DWORD currentFlags;
    LONGLONG stop;
    DWORD stopFlags;
    LONGLONG newCurrent, newStop;
  };
  const DWORD absolute = AM_SEEKING_AbsolutePositioning;
  const DWORD relative = AM_SEEKING_RelativePositioning;
  const DWORD incremental = AM_SEEKING_IncrementalPositioning;
  // Each case starts from current 10 and stop 100 (seeking while stopped only records the positions).
  for (const Case& c :
       {Case{30, absolute, 20, relative, 30, 120}, Case{30, absolute, 20, incremental, 30, 50},
        Case{5, relative, 0, AM_SEEKING_NoPositioning, 15, 100}, Case{5, incremental, 3, incremental, 15, 18}}) {
    // One splitter serves all the cases, so both positions are put back each time; otherwise the
    // 120 from the first case would be the old stop of the second.
    splitter->SetStopTimes(100);
    LONGLONG current = 10;
    // A null stop with flags 0 changes the current position alone and leaves the stop of 100 in
    // place.
    ASSERT_EQ(seeking->SetPositions(&current, absolute, nullptr, 0), S_OK);
    current = c.current;
    LONGLONG stop = c.stop;
    ASSERT_EQ(seeking->SetPositions(&current, c.currentFlags, &stop, c.stopFlags), S_OK);
    LONGLONG newCurrent = 0;
    seeking->GetPositions(&newCurrent, nullptr);
    EXPECT_EQ(newCurrent, c.newCurrent);
    EXPECT_EQ(splitter->PendingStop(), c.newStop);
  }
  LONGLONG nothing = 5;
  // Neither a call that asks for no positioning nor one with absolute flags but null pointers is
  // an error.
  EXPECT_EQ(seeking->SetPositions(&nothing, AM_SEEKING_NoPositioning, nullptr, 0), S_OK);
  EXPECT_EQ(seeking->SetPositions(nullptr, absolute, nullptr, absolute), S_OK);
}

// Queries on a splitter with no input connected: which interfaces it answers for, and what each
// informational call returns when there are no outputs to report on.
TEST_F(SplitterFilterTest, InformationalInterfaces) {
  void* object = nullptr;
  EXPECT_EQ(held->QueryInterface(IID_IFileSourceFilter, &object), E_NOINTERFACE);
  for (const IID& iid : {IID_IMediaSeeking, IID_IAMOpenProgress, IID_IAMMediaContent, IID_IAMExtendedSeeking,
                         IID_IBufferInfo, IID_IPropertyBag, IID_IPropertyBag2, IID_IDSMPropertyBag, IID_IKeyFrameInfo,
                         IID_IDSMResourceBag, IID_IDSMChapterBag}) {
    // Declared inside the loop so that each pass starts from an empty pointer and releases the
    // reference it obtained before the next interface is asked for.
    CComPtr<IUnknown> answer;
    EXPECT_EQ(held->QueryInterface(iid, reinterpret_cast<void**>(&answer)), S_OK);
  }
  LONGLONG total = 0, current = 0;
  EXPECT_EQ(splitter->QueryProgress(&total, &current), S_OK);
  // With nothing loading, progress reads as complete, 100 of 100, instead of 0 of 0.
  EXPECT_EQ(total, 100);
  EXPECT_EQ(current, 100);
  EXPECT_EQ(splitter->QueryProgress(nullptr, &current), E_POINTER);
  int packets = 0, bytes = 0;
  // There are no output pins yet, so even index 0 is out of range.
  EXPECT_EQ(splitter->GetQueueStatus(0, &packets, &bytes), E_INVALIDARG);
  EXPECT_EQ(splitter->GetQueueCount(), 0);
  UINT keyFrames = 0;
  EXPECT_EQ(splitter->CountKeyFrames(&keyFrames), E_NOTIMPL);
  EXPECT_EQ(splitter->AddTrackPin(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(splitter->MoveTrackPin(1, 2, nullptr), E_FAIL);
}

// The getters read what is stored under the property keys and in the chapter list, so the test
// fills those directly and needs no file. A text that is missing gives E_FAIL, while a getter that
// is not supported at all gives E_NOTIMPL.
TEST_F(SplitterFilterTest, ContentAndMarkersComeFromTheBags) {
  splitter->SetPropertyText(L"TITL", L"A title");
  splitter->SetPropertyText(L"AUTH", L"An author");
  BSTR text = nullptr;
  ASSERT_EQ(splitter->get_Title(&text), S_OK);
  EXPECT_EQ(std::wstring(text), L"A title");
  // The caller owns each returned BSTR, so it is freed before the same variable receives the next
  // one.
  SysFreeString(text);
  ASSERT_EQ(splitter->get_AuthorName(&text), S_OK);
  SysFreeString(text);
  EXPECT_EQ(splitter->get_Copyright(&text), E_FAIL);
  EXPECT_EQ(splitter->get_BaseURL(&text), E_NOTIMPL);

  LONG capabilities = 0;
  splitter->get_ExSeekCapabilities(&capabilities);
  // Marker seeking is announced only once chapters exist, so the capabilities are read both before
  // and after two are added.
  EXPECT_EQ(capabilities, AM_EXSEEK_CANSEEK);
  splitter->AddChapter(0, L"Start");
  splitter->AddChapter(20000000, L"Two seconds");
  splitter->get_ExSeekCapabilities(&capabilities);
  EXPECT_EQ(capabilities, AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK);
  LONG count = 0;
  splitter->get_MarkerCount(&count);
  EXPECT_EQ(count, 2);
  double seconds = 0;
  // Markers count from 1: number 2 is the second chapter, and 3 is already past the end. Its time
  // of 20000000 units of 100 ns comes back as 2.0 seconds.
  ASSERT_EQ(splitter->GetMarkerTime(2, &seconds), S_OK);
  EXPECT_EQ(seconds, 2.0);
  EXPECT_EQ(splitter->GetMarkerTime(3, &seconds), E_FAIL);
  ASSERT_EQ(splitter->GetMarkerName(2, &text), S_OK);
  EXPECT_EQ(std::wstring(text), L"Two seconds");
  SysFreeString(text);
  // 2.5 seconds lies after the chapter at 2 seconds and no later chapter follows, so marker 2 is
  // current. The graph is not running, so the seek merely records the position that the marker
  // lookup then uses.
  LONGLONG position = 25000000;
  seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0);
  LONG marker = 0;
  ASSERT_EQ(splitter->get_CurrentMarker(&marker), S_OK);
  EXPECT_EQ(marker, 2);
  EXPECT_EQ(splitter->put_PlaybackSpeed(2.0), E_NOTIMPL);
}

class QueueLimitTest : public splittertest::SplitterGraphFixture {};

// With the sink blocked on record 0, nothing leaves the queue, so just before record n is queued
// it holds records 1 to n - 1, which is n - 1 MiB. The hook samples the splitter's state at chosen
// fill levels on the demux thread, and the main thread compares the samples afterwards.
TEST_F(QueueLimitTest, TheDemultiplexerRunsAheadWithinTheLimitsAndShiftsPriorities) {
  // One track: a small packet that stays in the blocked sink, then packets of 1 MiB.
  std::vector<splittertest::Record> records(22);
  // A single byte, so this record does not disturb the count in whole MiB.
  records[0] = {0, splittertest::kSync, 0, 1, {0}};
  for (int i = 1; i < 22; ++i) {
    records[i] = {0, splittertest::kSync, i, i + 1, std::vector<BYTE>(1048576, static_cast<BYTE>(i))};
  }
  Build({0}, 22, records);
  struct Seen {
    REFERENCE_TIME record;
    bool mayQueue;
    DWORD priority;
  };
  std::mutex lock;
  std::vector<Seen> seen;  // filled on the demux thread
  splitter->SetBeforeDeliver([&](const Packet& packet) {
    // Record 0 must have left the queue and be held in Receive before the fill level is measured;
    // otherwise the levels would depend on how fast the delivery thread starts.
    if (packet.start == 1) orvatest::WaitUntil([&] { return sinks[0]->IsBlockedInReceive(); });
    // These start times stand for 0, 2, 10, 14 and 20 MiB queued. The priority changes between 10
    // and 14 MiB, and room runs out between 14 and 20 MiB.
    for (const REFERENCE_TIME at : {1, 3, 11, 15, 21}) {
      if (packet.start != at) continue;
      const Seen now{at, splitter->MayQueueMore(), splitter->GetDeliveryPriority()};
      std::lock_guard guard(lock);
      seen.push_back(now);
    }
  });
  // Blocked before Pause, since pausing already starts delivery and record 0 could otherwise pass
  // straight through.
  sinks[0]->Block(true);
  ASSERT_EQ(control->Pause(), S_OK);
  // Before record 21 the queue holds 20 MiB: the demultiplexer waits for room.
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    std::lock_guard guard(lock);
    return seen.size() == 5;
  }));
  // Held until the test ends. The hook takes this lock for the last time at record 21, the final
  // record, so the demux thread does not need it again while the end of stream is awaited below.
  std::lock_guard guard(lock);
  // The priority is reported as a DWORD, so -1 has to be compared in its unsigned form.
  const DWORD belowNormal = static_cast<DWORD>(-1);
  const Seen expected[] = {
      {1, true, belowNormal}, {3, true, belowNormal}, {11, true, belowNormal}, {15, true, 0}, {21, false, 0}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(seen[i].mayQueue, expected[i].mayQueue) << seen[i].record;
    EXPECT_EQ(seen[i].priority, expected[i].priority) << seen[i].record;
  }
  // Unblocking drains the queue and makes room for record 21, so all 22 records arrive, including
  // the one that had to wait. Waiting for the end also keeps the locals that the hook captured by
  // reference alive until its last call.
  sinks[0]->Block(false);
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream());
  EXPECT_EQ(sinks[0]->Samples().size(), 22u);
}

}  // namespace
