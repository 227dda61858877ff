// Graph events: parameters that point into the raising filter are copied
// when the event is raised, the queue signals its handle and posts the
// host's message, and FreeEventParams frees the copies.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "graph_fixture.h"
#include "test_filters.h"
#include "winbase/message.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

namespace dshowtest {
namespace {

// Raise passes the code and both parameters on as plain numbers, so the code alone tells the graph
// which parameter is a pointer and what it points to. In the first test, kWriterStatistics carries
// two pointers, while kOutputFailed carries a value and then a pointer.
constexpr LONG kWriterStatistics = 0x80B3;
constexpr LONG kWriterStatus = 0x80B5;
constexpr LONG kMuxStatus = 0x80BF;
constexpr LONG kClipEnded = 1127;
constexpr LONG kOutputFailed = 1129;
constexpr UINT kNotifyMessage = WM_APP + 1234;

// Memory of the filters and of the engine that their events point into.
struct WriterMemory {
  // The test compares all 16 elements of the copy, so a copy that stops short is noticed.
  std::int32_t statistics[16];
  std::int32_t status;
  char sinkId[32];
  wchar_t fileName[32];
  std::int32_t clipBehaviour;  // the engine's end-of-clip behaviour
};

// Joins one EventRaiser to the graph, so that whatever a test raises through it arrives in the
// queue read through events.
class GraphEventsTest : public GraphTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first because Add needs the graph that it creates.
    GraphTest::SetUp();
    ASSERT_EQ(Add(raiser.ref, L"Writer"), S_OK);
  }

  struct Taken {
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
  };
  // Waits up to the time-out for the next event and hands its parameters to the caller, who then
  // has to free them. A failed GetEvent is recorded without ending the test, so callers assert the
  // code before they follow a parameter as a pointer.
  Taken Take(LONG milliseconds = 1000) {
    Taken event;
    EXPECT_EQ(events->GetEvent(&event.code, &event.param1, &event.param2, milliseconds), S_OK);
    return event;
  }

  // TearDown drops the test's graph pointers before this member is destroyed, so the filter is
  // still alive while the graph lets go of it.
  Owned<EventRaiser> raiser{new EventRaiser()};
};

TEST_F(GraphEventsTest, PointedToParametersAreCopiedWhenTheEventIsRaised) {
  WriterMemory memory{};
  // The values run from 100 to 115, so a shifted or shortened copy cannot compare equal.
  for (int i = 0; i < 16; ++i) memory.statistics[i] = 100 + i;
  memory.status = 2;
  std::strcpy(memory.sinkId, "rtmp://127.0.0.1/live+key");
  std::wcscpy(memory.fileName, L"segment_0001.mp4");
  ASSERT_EQ(raiser->Raise(kWriterStatistics, reinterpret_cast<LONG_PTR>(memory.statistics),
                          reinterpret_cast<LONG_PTR>(memory.sinkId)),
            S_OK);
  ASSERT_EQ(raiser->Raise(kWriterStatus, reinterpret_cast<LONG_PTR>(&memory.status),
                          reinterpret_cast<LONG_PTR>(memory.sinkId)),
            S_OK);
  ASSERT_EQ(raiser->Raise(kMuxStatus, reinterpret_cast<LONG_PTR>(&memory.status),
                          reinterpret_cast<LONG_PTR>(memory.fileName)),
            S_OK);
  // The same code without a name: a null pointer has to come through as 0, not be followed as a
  // string.
  ASSERT_EQ(raiser->Raise(kMuxStatus, reinterpret_cast<LONG_PTR>(&memory.status), 0), S_OK);
  memory.clipBehaviour = 3;
  ASSERT_EQ(raiser->Raise(kClipEnded, reinterpret_cast<LONG_PTR>(&memory.clipBehaviour), 0), S_OK);
  // The first parameter is the number 2 itself. Treated as a pointer, it would be read as an
  // address.
  ASSERT_EQ(raiser->Raise(kOutputFailed, 2, reinterpret_cast<LONG_PTR>(memory.fileName)), S_OK);
  // The filter's memory changes (or goes) before the host reads the events.
  std::memset(&memory, 0x5A, sizeof memory);

  // Events come out in the order they were raised, so the checks below follow the Raise calls one
  // by one.
  Taken statistics = Take();
  ASSERT_EQ(statistics.code, kWriterStatistics);
  // Had the event kept the filter's pointer, each element would now read 0x5A5A5A5A after the
  // memset instead of 100 + i.
  const auto* record = reinterpret_cast<const std::int32_t*>(statistics.param1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(record[i], 100 + i);
  EXPECT_STREQ(reinterpret_cast<const char*>(statistics.param2), "rtmp://127.0.0.1/live+key");

  Taken status = Take();
  ASSERT_EQ(status.code, kWriterStatus);
  EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(status.param1), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(status.param2), "rtmp://127.0.0.1/live+key");

  Taken finished = Take();
  ASSERT_EQ(finished.code, kMuxStatus);
  EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(finished.param1), 2);
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(finished.param2), L"segment_0001.mp4");

  Taken withoutName = Take();
  ASSERT_EQ(withoutName.code, kMuxStatus);
  EXPECT_EQ(withoutName.param2, 0);

  Taken clipEnded = Take();
  ASSERT_EQ(clipEnded.code, kClipEnded);
  EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(clipEnded.param1), 3);
  EXPECT_EQ(clipEnded.param2, 0);

  // The engine's failed output: its index as a value, the reason copied.
  Taken failed = Take();
  ASSERT_EQ(failed.code, kOutputFailed);
  EXPECT_EQ(failed.param1, 2);
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(failed.param2), L"segment_0001.mp4");

  // Freeing comes last because it ends the life of the copies that the checks above read. It has
  // to succeed for parameters that were never copied too, such as the 0 of withoutName and the 2
  // of failed.
  for (const Taken& event : {statistics, status, finished, withoutName, clipEnded, failed}) {
    EXPECT_EQ(events->FreeEventParams(event.code, event.param1, event.param2), S_OK);
  }
}

TEST_F(GraphEventsTest, CodecStatisticsAreCopiedAndTheSendingFilterStaysAValue) {
  constexpr LONG kCodecStatistics = 0x80C9;
  std::int64_t report[8] = {1000, 700, 250, 50, 25, 24, 1, 0};
  // The cast fixes which base's address is sent. The test only compares this address and never
  // follows it.
  const LONG_PTR sender = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(raiser.object));
  ASSERT_EQ(raiser->Raise(kCodecStatistics, reinterpret_cast<LONG_PTR>(report), sender), S_OK);
  std::memset(report, 0x5A, sizeof report);
  Taken statistics = Take();
  ASSERT_EQ(statistics.code, kCodecStatistics);
  const auto* copy = reinterpret_cast<const std::int64_t*>(statistics.param1);
  // Checking the first and the last element shows that the copy spans all 8 * 8 = 64 bytes of the
  // report.
  EXPECT_EQ(copy[0], 1000);
  EXPECT_EQ(copy[7], 0);
  EXPECT_EQ(statistics.param2, sender);
  EXPECT_EQ(events->FreeEventParams(statistics.code, statistics.param1, statistics.param2), S_OK);
}

TEST_F(GraphEventsTest, OtherEventsKeepTheirValues) {
  // The inner cast makes the code a negative 32-bit HRESULT before it is widened to LONG_PTR. The
  // check below narrows it again, so it holds whether LONG_PTR has 32 or 64 bits.
  ASSERT_EQ(raiser->Raise(EC_ERRORABORT, static_cast<LONG_PTR>(static_cast<HRESULT>(0x80040701)), 0), S_OK);
  ASSERT_EQ(raiser->Raise(EC_LOADSTATUS, AM_LOADSTATUS_CONNECTING, 0), S_OK);
  Taken abort = Take();
  EXPECT_EQ(abort.code, EC_ERRORABORT);
  EXPECT_EQ(static_cast<HRESULT>(abort.param1), static_cast<HRESULT>(0x80040701));
  Taken load = Take();
  EXPECT_EQ(load.code, EC_LOADSTATUS);
  EXPECT_EQ(load.param1, AM_LOADSTATUS_CONNECTING);
  events->FreeEventParams(abort.code, abort.param1, abort.param2);
  events->FreeEventParams(load.code, load.param1, load.param2);
}

TEST_F(GraphEventsTest, TheEventHandleIsSignalledWhileEventsWait) {
  OAEVENT handle = 0;
  ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
  const HANDLE waitable = reinterpret_cast<HANDLE>(handle);
  // A time-out of 0 only polls the handle: with nothing queued it must not be signalled.
  EXPECT_EQ(WaitForSingleObject(waitable, 0), WAIT_TIMEOUT);
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // On an empty queue GetEvent waits out its 10 ms and gives up with E_ABORT.
  EXPECT_EQ(events->GetEvent(&code, &param1, &param2, 10), E_ABORT);

  // Raised on another thread while this one may already be waiting, as a filter's worker would do
  // it. The 60-second limit only keeps a lost signal from hanging the test.
  std::thread filterThread([&] { raiser->Raise(EC_USER + 1, 1, 2); });
  EXPECT_EQ(WaitForSingleObject(waitable, 60000), WAIT_OBJECT_0);
  filterThread.join();
  // This takes the only event, after which the handle must no longer be signalled.
  EXPECT_EQ(NextEventCode(0), EC_USER + 1);
  EXPECT_EQ(WaitForSingleObject(waitable, 0), WAIT_TIMEOUT);
}

TEST_F(GraphEventsTest, QueuedEventsPostTheHostsMessageToItsWindow) {
  struct Seen {
    int messages = 0;
    LPARAM lastInstanceData = 0;
  } seen;
  // A lambda has to be free of captures to convert to a WNDPROC, so the record is reached through
  // the window's user data instead.
  const WNDPROC procedure = [](HWND window, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
    // Other messages return before the user data is read, so they neither count nor depend on the
    // record being set.
    if (message != kNotifyMessage) return 0;
    auto* record = reinterpret_cast<Seen*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    ++record->messages;
    record->lastInstanceData = lParam;
    return 0;
  };
  const HWND window = winbase::CreateMessageWindow(procedure, &seen);
  ASSERT_NE(window, nullptr);
  // The 77 is the host's own value and has to come back as the message's lParam.
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kNotifyMessage, 77), S_OK);

  // status and sinkId live on this thread's stack and are gone after the join, yet the event is
  // read later, so the queue must hold copies by then.
  std::thread filterThread([&] {
    std::int32_t status = 0;
    char sinkId[] = "sink";
    raiser->Raise(kWriterStatus, reinterpret_cast<LONG_PTR>(&status), reinterpret_cast<LONG_PTR>(sinkId));
  });
  filterThread.join();
  EXPECT_EQ(seen.messages, 0);  // handled on the host's thread, not in the filter's call
  MSG message{};
  // Peeking removes the message without calling the window procedure, so the count rises only with
  // the DispatchMessageW below.
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, kNotifyMessage);
  EXPECT_EQ(message.wParam, 0u);
  DispatchMessageW(&message);
  EXPECT_EQ(seen.messages, 1);
  EXPECT_EQ(seen.lastInstanceData, 77);
  EXPECT_EQ(NextEventCode(0), kWriterStatus);

  // A null window ends the posting but not the queueing: the EC_USER raised next posts nothing and
  // is still there to be read further down.
  ASSERT_EQ(events->SetNotifyWindow(0, 0, 0), S_OK);
  raiser->Raise(EC_USER, 0, 0);
  EXPECT_FALSE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  // Binding a window while events wait tells it at once.
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kNotifyMessage, 78), S_OK);
  // The lParam of 78 instead of 77 proves that this message comes from the new binding.
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.lParam, 78);
  EXPECT_EQ(NextEventCode(0), EC_USER);
  // Unbound before the window is destroyed, so that the graph is not left with a dead window
  // handle.
  events->SetNotifyWindow(0, 0, 0);
  DestroyWindow(window);
}

TEST_F(GraphEventsTest, NoEventsAreQueuedWhileNotificationIsOff) {
  ASSERT_EQ(events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
  LONG flags = 0;
  ASSERT_EQ(events->GetNotifyFlags(&flags), S_OK);
  EXPECT_EQ(flags, AM_MEDIAEVENT_NONOTIFY);
  std::int32_t status = 1;
  char sinkId[] = "sink";
  raiser->Raise(kWriterStatus, reinterpret_cast<LONG_PTR>(&status), reinterpret_cast<LONG_PTR>(sinkId));
  // The event is dropped, not held back: once notification is on again, the first code read is
  // EC_USER, not kWriterStatus.
  EXPECT_EQ(NextEventCode(0), 0);

  ASSERT_EQ(events->SetNotifyFlags(0), S_OK);
  // An unknown flag is refused and leaves the setting as it was, since the event raised next is
  // queued.
  EXPECT_EQ(events->SetNotifyFlags(0x10), E_INVALIDARG);
  raiser->Raise(EC_USER, 0, 0);
  EXPECT_EQ(NextEventCode(0), EC_USER);
}

TEST_F(GraphEventsTest, EventsLeftInTheQueueAreFreedWithTheGraph) {
  std::int32_t statistics[16] = {};
  char sinkId[] = "sink";
  for (int i = 0; i < 3; ++i) {
    raiser->Raise(kWriterStatistics, reinterpret_cast<LONG_PTR>(statistics), reinterpret_cast<LONG_PTR>(sinkId));
  }
  // The leak checker of the sanitizer build sees the copies freed when the graph goes.
  graph.Release();
  // Each of these pointers holds a reference to the graph, so it can go only when all of them have
  // let go. TearDown releases them again, which does nothing on an empty pointer.
  control.Release();
  events.Release();
  FILTER_INFO info{};
  // The raiser outlives the graph through the test's own reference. A graph pointer still set here
  // would dangle.
  ASSERT_EQ(raiser.ref->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.pGraph, nullptr);
}

}  // namespace
}  // namespace dshowtest
