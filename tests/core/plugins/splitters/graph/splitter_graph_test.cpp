// The test splitter in running graphs: every track to its end, seeking with
// new segments and discontinuities, failures, back-pressure and idle cost.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "splitter_graph_fixture.h"
#include "support/wait_until.h"
#include "winbase/hresult.h"

namespace {

using splittertest::EvenRecords;
using splittertest::RecordingSink;
using splittertest::SinkEvent;

constexpr REFERENCE_TIME kSpacing = 400000;  // 40 ms between a track's packets

// The tests share one pattern: Build a file of evenly spaced or hand-made records, Pause or Run,
// wait for the sinks, then compare their recorded events. Pause is enough to make data flow to the
// end. Sinks record on the splitter's threads, so events are read after waiting for end of stream
// or for another observable state.
class SplitterGraphTest : public splittertest::SplitterGraphFixture {};

// Keeps the order and drops the details, so that a test can count how often a kind of event
// occurred.
std::vector<SinkEvent::Kind> Kinds(const std::vector<SinkEvent>& events) {
  std::vector<SinkEvent::Kind> kinds;
  for (const SinkEvent& event : events) kinds.push_back(event.kind);
  return kinds;
}

TEST_F(SplitterGraphTest, EveryTrackGetsItsSegmentPacketsAndThenEndOfStream) {
  Build({0, 1, 2}, 20 * kSpacing, EvenRecords(3, 20, 100));
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(AllEnded());
  for (RecordingSink* sink : sinks) {
    const std::vector<SinkEvent> events = sink->Events();
    // One segment, 20 samples and one end of stream. The exact count also rules out stray flushes
    // or a second end of stream.
    ASSERT_EQ(events.size(), 22u);
    EXPECT_EQ(events.front().kind, SinkEvent::kSegment);
    EXPECT_EQ(events.front().start, 0);
    EXPECT_EQ(events.front().stop, 20 * kSpacing);
    EXPECT_EQ(events.back().kind, SinkEvent::kEndOfStream);
    for (int i = 0; i < 20; ++i) {
      const SinkEvent& sample = events[1 + i];
      ASSERT_EQ(sample.kind, SinkEvent::kSample);
      EXPECT_EQ(sample.start, i * kSpacing);
      EXPECT_EQ(sample.stop, (i + 1) * kSpacing);
      // Only the first sample after the segment is marked as a discontinuity.
      EXPECT_EQ(sample.discontinuity, i == 0);
      EXPECT_TRUE(sample.sync);
      // Each payload is filled with the packet's index, which lets the seek test below tell which
      // packet it received.
      EXPECT_EQ(sample.bytes, std::vector<BYTE>(100, static_cast<BYTE>(i)));
    }
  }
  LONGLONG current = 0;
  FilterSeeking()->GetPositions(&current, nullptr);
  EXPECT_EQ(current, 19 * kSpacing);  // the absolute start of the last packet handed over
}

// The first pass seeks to packet 20 while paused, the second to packet 30 while running. In both,
// each sink must see the flush begin and end, then the new segment, then samples.
TEST_F(SplitterGraphTest, SeekingWhilePausedOrRunningRestartsWithNewSegments) {
  Build({0, 1}, 50 * kSpacing, EvenRecords(2, 50, 10));
  for (const bool running : {false, true}) {
    ASSERT_EQ(running ? control->Run() : control->Pause(), S_OK);
    ASSERT_TRUE(AllEnded());
    // Drops the events of the first playthrough, so that index 0 below is the first event caused
    // by the seek.
    ClearAll();
    LONGLONG target = (running ? 30 : 20) * kSpacing;
    ASSERT_EQ(FilterSeeking()->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_TRUE(AllEnded());
    for (RecordingSink* sink : sinks) {
      const std::vector<SinkEvent> events = sink->Events();
      ASSERT_GE(events.size(), 4u);
      EXPECT_EQ(events[0].kind, SinkEvent::kBeginFlush);
      EXPECT_EQ(events[1].kind, SinkEvent::kEndFlush);
      ASSERT_EQ(events[2].kind, SinkEvent::kSegment);
      EXPECT_EQ(events[2].start, target);
      const std::vector<SinkEvent> samples = sink->Samples();
      // What remains from the target to the end: 50 - 20 = 30 samples in the first pass and 50 -
      // 30 = 20 in the second.
      ASSERT_EQ(samples.size(), 50u - target / kSpacing);
      EXPECT_EQ(samples[0].start, 0);  // relative to the new segment
      EXPECT_TRUE(samples[0].discontinuity);
      EXPECT_FALSE(samples[1].discontinuity);
      // Sample times restart at 0 with the segment, so the payload index is what proves that
      // delivery began at the target packet.
      EXPECT_EQ(samples[0].bytes[0], static_cast<BYTE>(target / kSpacing));
    }
    // Returns the graph to stopped, so the second pass starts from the same state, and discards
    // anything the sinks recorded on the way.
    ASSERT_EQ(control->Stop(), S_OK);
    ClearAll();
  }
}

TEST_F(SplitterGraphTest, OneSeekForwardedByEveryPinAndTheFilterIsDoneOnce) {
  Build({0, 1, 2}, 50 * kSpacing, EvenRecords(3, 50, 10));
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_TRUE(AllEnded());
  // Starting the graph already counts as one seek, so the expected counts below begin at 1.
  ASSERT_EQ(splitter->Seeks().size(), 1u);
  // 26 packets of 10 bytes in the first 1.04 s: 2000 bit/s.
  EXPECT_NEAR(splitter->Output(0)->GetRecentBitRate(), 2000, 1);
  EXPECT_NEAR(splitter->Output(0)->GetAverageBitRate(), 2000, 1);

  // The current position and stop: nothing to do.
  LONGLONG current = 0;
  LONGLONG stop = 0;
  FilterSeeking()->GetPositions(&current, &stop);
  EXPECT_EQ(
      FilterSeeking()->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
      S_OK);
  EXPECT_EQ(splitter->Seeks().size(), 1u);

  LONGLONG target = 10 * kSpacing;
  ClearAll();
  // The same target arrives four times, from three pins and the filter. The first request seeks,
  // taking the count from 1 to 2; the other three must be recognised as repeats, although packets
  // may already be flowing again by then.
  for (IMediaSeeking* requester : {PinSeeking(0), PinSeeking(1), PinSeeking(2), FilterSeeking()}) {
    ASSERT_EQ(requester->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  }
  ASSERT_EQ(splitter->Seeks().size(), 2u);
  ASSERT_TRUE(AllEnded());
  for (RecordingSink* sink : sinks) {
    const auto flushes = Kinds(sink->Events());
    // Each sink is flushed once, not once per request.
    EXPECT_EQ(std::count(flushes.begin(), flushes.end(), SinkEvent::kBeginFlush), 1);
  }

  // The same requester again after packets moved the position on: a new seek.
  ClearAll();
  ASSERT_EQ(PinSeeking(0)->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_EQ(splitter->Seeks().size(), 3u);
  ASSERT_TRUE(AllEnded());

  // Past the last packet nothing is handed over: the same seek again is ignored.
  LONGLONG beyond = 60 * kSpacing;
  ASSERT_EQ(PinSeeking(0)->SetPositions(&beyond, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_EQ(splitter->Seeks().size(), 4u);
  ASSERT_EQ(PinSeeking(0)->SetPositions(&beyond, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(splitter->Seeks().size(), 4u);
  LONGLONG duration = 0;
  FilterSeeking()->GetStopPosition(&duration);
  // Asking for a position past the end leaves the stop at the duration of 50 packets.
  EXPECT_EQ(duration, 50 * kSpacing);
}

// While paused the call is refused and changes nothing: the input and both outputs remain, still
// connected. Once stopped it removes the outputs, disconnects their sinks and clears what was
// known about the file.
TEST_F(SplitterGraphTest, OutputsRetireOnlyWhenStopped) {
  Build({0, 1}, 10 * kSpacing, EvenRecords(2, 10, 10));
  ASSERT_EQ(control->Pause(), S_OK);
  EXPECT_EQ(splitter->RetireOutputs(), VFW_E_NOT_STOPPED);
  EXPECT_EQ(splitter->GetPinCount(), 3);
  EXPECT_TRUE(splitter->Output(0)->IsConnected());
  ASSERT_EQ(control->Stop(), S_OK);
  // Set just before retiring, so that the failing get_Title below shows the text was removed and
  // not merely absent.
  splitter->SetPropertyText(L"TITL", L"clip");
  EXPECT_EQ(splitter->RetireOutputs(), S_OK);
  EXPECT_EQ(splitter->GetPinCount(), 1);
  CComPtr<IPin> connected;
  EXPECT_EQ(sinks[0]->Input()->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
  BSTR title = nullptr;
  EXPECT_EQ(splitter->get_Title(&title), E_FAIL);  // the bags are emptied
  // Starts at -1, so the 0 below must have been written by the call.
  LONGLONG duration = -1;
  FilterSeeking()->GetDuration(&duration);
  EXPECT_EQ(duration, 0);
}

TEST_F(SplitterGraphTest, AFailingPinStopsAloneAndDeliversAgainAfterAFlush) {
  Build({0, 1}, 30 * kSpacing, EvenRecords(2, 30, 10));
  sinks[0]->FailFrom(3, E_FAIL);
  ASSERT_EQ(control->Pause(), S_OK);
  // Only the healthy sink is awaited. The failing one gets no end of stream, so AllEnded would not
  // succeed here.
  ASSERT_TRUE(sinks[1]->WaitForEndOfStream());
  EXPECT_EQ(sinks[1]->Samples().size(), 30u);
  // The failing pin got its three samples and nothing after the failure.
  ASSERT_TRUE(orvatest::WaitUntil([&] { return splitter->Seeks().size() == 1 && sinks[0]->Samples().size() == 3; }));
  const auto kinds = Kinds(sinks[0]->Events());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), SinkEvent::kEndOfStream), 0);

  // A threshold that is not reached in practice, so the sink accepts samples again.
  sinks[0]->FailFrom(SIZE_MAX, S_OK);
  ClearAll();
  LONGLONG target = 25 * kSpacing;
  ASSERT_EQ(FilterSeeking()->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_TRUE(AllEnded());
  // Packets 25 to 29 also reach the pin that had failed, so the flush of the seek cleared its
  // error.
  EXPECT_EQ(sinks[0]->Samples().size(), 5u);
}

// Five records become three samples: the preroll one, the one with payload 2, and records 3 and 4
// joined together. The empty record takes a place in the queue but is not delivered.
TEST_F(SplitterGraphTest, RatePrerollEmptyPayloadsAndMergedContinuations) {
  std::vector<splittertest::Record> records(5);
  records[0] = {0, splittertest::kSync, -kSpacing, 0, {1}};                         // before the segment: preroll
  records[1] = {0, splittertest::kSync, 20000000, 40000000, {2}};                   // rate 2.0 halves the times
  records[2] = {0, splittertest::kSync, 40000000, 50000000, {}};                    // empty: never delivered
  records[3] = {0, splittertest::kAppendable, 50000000, 60000000, {3}};             // timed: a packet of its own
  records[4] = {0, splittertest::kAppendable | splittertest::kUntimed, 0, 0, {4}};  // continues the last
  Build({0}, 60000000, records);
  // Set before Pause so that the very first segment carries the rate. The refused 0 on the next
  // line must leave 2.0 in force, which the segment's rate confirms.
  ASSERT_EQ(FilterSeeking()->SetRate(2.0), S_OK);
  EXPECT_EQ(FilterSeeking()->SetRate(0), E_INVALIDARG);
  // The first sample stays in Receive until everything else is queued, so the continuation finds its packet.
  sinks[0]->Block(true);
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    int packets = 0;
    int bytes = 0;
    splitter->GetQueueStatus(0, &packets, &bytes);
    return sinks[0]->IsBlockedInReceive() && packets == 4;  // 2, the empty one, 3+4, end of stream
  }));
  sinks[0]->Block(false);
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream());
  const std::vector<SinkEvent> events = sinks[0]->Events();
  ASSERT_EQ(events[0].kind, SinkEvent::kSegment);
  EXPECT_EQ(events[0].rate, 2.0);
  const std::vector<SinkEvent> samples = sinks[0]->Samples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_TRUE(samples[0].preroll);
  // Times are divided by the rate even before the segment starts: -400000 becomes -200000.
  EXPECT_EQ(samples[0].start, -kSpacing / 2);
  EXPECT_FALSE(samples[1].preroll);
  EXPECT_EQ(samples[1].start, 10000000);
  EXPECT_EQ(samples[1].stop, 20000000);
  EXPECT_EQ(samples[2].bytes, (std::vector<BYTE>{3, 4}));
  // The merged sample keeps the time of its timed record, 50000000 / 2; the untimed continuation
  // adds only its byte.
  EXPECT_EQ(samples[2].start, 25000000);
}

// The third payload of 2000 bytes is larger than anything before it, so the buffers must grow in
// mid-stream. Samples already sent on must survive that, hence the check that no flush occurred.
TEST_F(SplitterGraphTest, LargePacketsGrowTheBuffersWithoutFlushingDownstream) {
  std::vector<splittertest::Record> records(3);
  records[0] = {0, splittertest::kSync, 0, 1, std::vector<BYTE>(1000, 1)};
  records[1] = {0, splittertest::kSync, 1, 2, std::vector<BYTE>(500, 2)};
  records[2] = {0, splittertest::kSync, 2, 3, std::vector<BYTE>(2000, 3)};
  Build({0}, 3, records);
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_TRUE(sinks[0]->WaitForEndOfStream());
  const auto samples = sinks[0]->Samples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].bytes, std::vector<BYTE>(1000, 1));
  EXPECT_EQ(samples[2].bytes, std::vector<BYTE>(2000, 3));
  const auto kinds = Kinds(sinks[0]->Events());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), SinkEvent::kBeginFlush), 0);
  CComPtr<IMemInputPin> input;
  ASSERT_EQ(sinks[0]->Input()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
  CComPtr<IMemAllocator> allocator;
  ASSERT_EQ(input->GetAllocator(&allocator), S_OK);
  ALLOCATOR_PROPERTIES properties{};
  allocator->GetProperties(&properties);
  EXPECT_EQ(properties.cbBuffer, 3000);  // 1.5 times the largest payload
}

// The hook holds the demux thread at the third packet, so Stop meets a thread that cannot answer.
// Stop must still return S_OK, and the thread must be able to finish after it has been let go.
TEST_F(SplitterGraphTest, AStuckDemultiplexerIsAbandonedAndStopReturns) {
  Build({0}, 5 * kSpacing, EvenRecords(1, 5, 10));
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  std::atomic<bool> stuck{false};
  std::atomic<bool> left{false};
  splitter->SetBeforeDeliver([&](const Packet& packet) {
    if (packet.start != 2 * kSpacing) return;
    stuck = true;
    std::unique_lock guard(lock);
    // The predicate covers spurious wake-ups as well as a release that was set before the wait
    // began.
    changed.wait(guard, [&] { return release; });
    left = true;
  });
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return stuck.load(); }));
  // The demux thread does not answer: Stop gives up on it after its bound.
  EXPECT_EQ(control->Stop(), S_OK);
  {
    // Set under the mutex, so the change cannot fall between the hook's check of the flag and its
    // going to sleep, where the notification would be lost.
    std::lock_guard guard(lock);
    release = true;
  }
  changed.notify_all();
  // The abandoned thread runs on and ends by itself, holding the filter until then.
  ASSERT_TRUE(orvatest::WaitUntil([&] { return left.load(); }));
}

// Context switches of the splitter's own threads (named at their start).
long SplitterThreadSwitches() {
  long switches = 0;
  // Linux lists one directory per thread of the process here. If the listing cannot be opened the
  // result is -1, which the caller tells apart from a count of zero.
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + task->d_name;
    std::string name;
    std::getline(std::ifstream(base + "/comm"), name);
    // A prefix test on the thread name. A thread that ended since the listing leaves the name
    // empty and is skipped as well.
    if (name.rfind("Splitter", 0) != 0) continue;
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
      // Matches both the voluntary and the nonvoluntary line of the status file, so the sum covers
      // both kinds of switch.
      if (line.find("ctxt_switches:") != std::string::npos) switches += std::stol(line.substr(line.find(':') + 1));
    }
  }
  closedir(tasks);
  return switches;
}

// With all sinks blocked, the delivery threads and the demux thread have nothing to do. The test
// fills the queues, counts context switches over one second, and then stops the graph while the
// sinks are still blocked.
TEST_F(SplitterGraphTest, UnderFullBackPressureThreadsSleepAndStopReturns) {
  // 3 tracks of 4000 packets: more than the 10000 packets the queues may hold.
  Build({0, 1, 2}, 4000 * kSpacing, EvenRecords(3, 4000, 8));
  for (RecordingSink* sink : sinks) sink->Block(true);
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    int total = 0;
    for (int i = 0; i < 3; ++i) {
      int packets = 0;
      int bytes = 0;
      splitter->GetQueueStatus(i, &packets, &bytes);
      total += packets;
    }
    // The limit applies to the three queues together, so their packets are added up. 9990 leaves a
    // margin of ten below the 10000 that may be queued, out of 12000 in the file.
    return total >= 9990 && sinks[0]->IsBlockedInReceive();
  }));
  // A paused graph: one delivery blocked downstream on each pin, the demultiplexer waiting for room.
  const long before = SplitterThreadSwitches();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the measuring window
  const long after = SplitterThreadSwitches();
  ASSERT_GE(before, 0);
  RecordProperty("splitter_thread_switches_per_second", static_cast<int>(after - before));
  // Separates sleeping from polling: one thread waking every 10 ms would alone add about 100
  // switches in this window.
  EXPECT_LT(after - before, 50);
  // The sinks have not been unblocked, so stopping itself has to get the deliveries out of
  // Receive, which the next line checks for each sink.
  EXPECT_EQ(control->Stop(), S_OK);
  for (RecordingSink* sink : sinks) EXPECT_FALSE(sink->IsBlockedInReceive());
}

}  // namespace
