#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "common/event_handle.h"
#include "recording_sink.h"
#include "support/wait_until.h"

namespace BS {
namespace {

using std::chrono::milliseconds;

MediaPacket* Unit(LONGLONG time) {
  MediaPacket* packet = NewMediaPacket(16, time, time, kNoTime);
  std::memset(packet->data, 0x5A, 16);
  return packet;
}

// An open RecordingSink with a video track 0 and an audio track 1, both
// pass-through.
std::unique_ptr<RecordingSink> OpenTwoTrackSink() {
  auto sink = std::make_unique<RecordingSink>();
  EXPECT_TRUE(sink->Open(nullptr));
  TrackFormat video;
  video.kind = kTrackVideo;
  video.codec_id = kCodecH264;
  TrackFormat audio;
  audio.kind = kTrackAudio;
  audio.codec_id = kCodecAac;
  sink->Lock();
  EXPECT_TRUE(sink->AddTrack(video, kTrackVideo, nullptr));
  EXPECT_TRUE(sink->AddTrack(audio, kTrackAudio, nullptr));
  sink->Unlock();
  return sink;
}

class BaseSinkTest : public ::testing::Test {
 protected:
  bool Put(int track, LONGLONG time) { return sink->PutData(Unit(time), track, true); }

  std::unique_ptr<RecordingSink> sink = OpenTwoTrackSink();
};

TEST_F(BaseSinkTest, MultiplexThreadInterleavesByTimeAndFinalFlushWritesTheRest) {
  sink->paced = true;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Put(0, i * 40));  // 0 .. 360
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Put(1, i * 21));  // 0 .. 399
  // The thread writes while both tracks have units: everything up to the last
  // video unit (10 video, 18 audio); audio 378 and 399 wait for more video.
  ASSERT_TRUE(sink->WaitForWritten(28));
  EXPECT_EQ(sink->GetQueuedCount(1), 2);

  ASSERT_TRUE(sink->Flush(true, true));
  const std::vector<WrittenUnit> written = sink->Written();
  ASSERT_EQ(written.size(), 30u);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end(),
                             [](const WrittenUnit& a, const WrittenUnit& b) { return a.dts < b.dts; }));
  EXPECT_EQ(std::count_if(written.begin(), written.end(), [](const WrittenUnit& u) { return u.track == 0; }), 10);
}

// A parser's last units are queued when its stream ends, not at the final
// flush: a track whose queue looked empty while its parser held them would
// let the other tracks' later units go first.
TEST(BaseSinkEndOfStream, TheParsersLastUnitsAreQueuedWhenTheStreamEnds) {
  RecordingSink sink;
  ASSERT_TRUE(sink.Open(nullptr));
  TrackFormat pcm;
  pcm.kind = kTrackAudio;
  pcm.codec_id = kCodecPcm;
  pcm.audio.sample_rate = 48000;
  pcm.audio.channels = 2;
  pcm.audio.bits_per_sample = 16;
  sink.Lock();
  ASSERT_TRUE(sink.AddTrack(pcm, kTrackAudio, nullptr));
  sink.Unlock();
  MediaPacket* samples = NewMediaPacket(1000, 100000, 100000, kNoTime);
  std::memset(samples->data, 0, 1000);
  ASSERT_TRUE(sink.PutData(samples, 0, true));
  EXPECT_EQ(sink.GetQueuedCount(0), 0);  // less than one unit: the parser holds it
  ASSERT_TRUE(sink.SetEndOfStream(0));
  // Queued, or already written by the multiplex thread.
  EXPECT_EQ(sink.GetQueuedCount(0) + static_cast<int>(sink.WrittenCount()), 1);
  sink.Close();
}

// A draining flush writes at once, unless the output must keep the stream's
// pace to its end (UDP). Only lower bounds: a busy machine adds time.
TEST_F(BaseSinkTest, ADrainingFlushKeepsThePaceOnlyWhereTheSinkAsks) {
  sink->paced = true;
  sink->paced_while_draining = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Put(0, 300 + i * 200));
    ASSERT_TRUE(Put(1, 300 + i * 200));
  }
  ASSERT_TRUE(sink->Flush(true, false));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(650));
  EXPECT_EQ(sink->WrittenCount(), 6u);

  sink->paced_while_draining = false;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Put(i, 4000));
  ASSERT_TRUE(sink->Flush(true, false));
  EXPECT_EQ(sink->WrittenCount(), 8u);  // 3 s ahead of the clock, yet written
}

TEST_F(BaseSinkTest, WaitForTrackHoldsWhileTheQueueSpansMoreThan3000Ms) {
  CEventHandle flush(true);
  // Track 1 stays empty, so nothing is written and track 0's queue stays.
  ASSERT_TRUE(Put(0, 0));
  ASSERT_TRUE(Put(0, 3000));
  EXPECT_TRUE(sink->WaitForTrack(0, &flush));  // exactly 3000 ms: not held

  ASSERT_TRUE(Put(0, 3001));
  auto held = std::async(std::launch::async, [&] { return sink->WaitForTrack(0, &flush); });
  EXPECT_EQ(held.wait_for(milliseconds(200)), std::future_status::timeout);
  flush.Set();  // the pin flushes: released
  ASSERT_EQ(held.wait_for(milliseconds(10000)), std::future_status::ready);
  flush.Reset();

  held = std::async(std::launch::async, [&] { return sink->WaitForTrack(0, &flush); });
  EXPECT_EQ(held.wait_for(milliseconds(200)), std::future_status::timeout);
  // Audio arrives: the thread writes video 0, so the span shrinks to 3000..3001
  // and the wait ends (video 3000 may still be queued at that moment).
  ASSERT_TRUE(Put(1, 3000));
  ASSERT_EQ(held.wait_for(milliseconds(10000)), std::future_status::ready);
  EXPECT_LE(sink->GetQueuedCount(0), 2);
}

// A queue whose oldest unit has no time never holds the producer; one whose
// newest unit has none holds it until the pin flushes.
TEST_F(BaseSinkTest, WaitForTrackWithUntimedUnits) {
  struct Case {
    std::vector<LONGLONG> times;
    bool held;
  };
  const Case cases[] = {
      {{kNoTime}, false},
      {{kNoTime, 5000}, false},
      {{kNoTime, kNoTime}, false},
      {{0, kNoTime}, true},
      {{4000, 4100, kNoTime}, true},
  };
  // Track 1 stays empty, so nothing is written and track 0's queue stays as set.
  CEventHandle flush(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first time " << c.times.front() << ", " << c.times.size() << " units");
    {
      COwnedLockGuard guard(sink->sink_lock_);
      ClearPacketQueue(sink->tracks_[0]->queue);
      for (LONGLONG time : c.times) sink->tracks_[0]->queue.push_back(Unit(time));
    }
    // WaitForTrack reads the queue as a pass of the multiplex thread leaves it;
    // a flush that neither drains nor resets publishes it at once.
    ASSERT_TRUE(sink->Flush(false, false));
    auto wait = std::async(std::launch::async, [&] { return sink->WaitForTrack(0, &flush); });
    if (c.held) {
      EXPECT_EQ(wait.wait_for(milliseconds(200)), std::future_status::timeout);
      flush.Set();
    }
    EXPECT_EQ(wait.wait_for(milliseconds(10000)), std::future_status::ready);
    flush.Reset();
  }
}

// A caller without an event of its own, held on a long queue, is let go as
// soon as the multiplex thread takes units off that queue, or when the sink
// closes: nothing but the sink wakes it.
TEST(BaseSinkWaitForTrack, AHeldCallerIsLetGoWhenTheQueueDrainsOrTheSinkCloses) {
  for (const bool drain : {true, false}) {
    SCOPED_TRACE(drain ? "queue drains" : "sink closes");
    std::unique_ptr<RecordingSink> sink = OpenTwoTrackSink();
    const std::shared_ptr<TrackRoom> room = sink->tracks_[0]->room;
    // Under the sink lock the multiplex thread takes nothing yet, so the
    // caller is surely held before the queue can drain.
    sink->Lock();
    ASSERT_TRUE(sink->PutData(Unit(0), 0, true));
    ASSERT_TRUE(sink->PutData(Unit(3001), 0, true));
    // Audio lets the thread write video 0, which ends the long span.
    if (drain) {
      ASSERT_TRUE(sink->PutData(Unit(3001), 1, true));
    }
    auto wait = std::async(std::launch::async, [&] { return sink->WaitForTrack(0, nullptr); });
    const bool counted = orvatest::WaitUntil([&] { return room->waiters > 0; });
    sink->Unlock();
    ASSERT_TRUE(counted);
    if (!drain) {
      EXPECT_TRUE(sink->Close());
    }
    ASSERT_EQ(wait.wait_for(orvatest::kEventually), std::future_status::ready);
    EXPECT_TRUE(wait.get());
    if (drain) {
      EXPECT_GE(sink->WrittenCount(), 1u);
    }
  }
}

// The multiplex thread holds the sink lock while it writes a unit (a file
// write may take long): a streaming thread hands its units over and checks
// its queue's span without waiting for it, and the units are written once
// the lock is free again.
TEST_F(BaseSinkTest, StreamingCallsDoNotWaitForAWriteInProgress) {
  CEventHandle release(true);
  std::promise<void> held;
  std::thread writer([&] {
    COwnedLockGuard guard(sink->sink_lock_);
    held.set_value();
    release.Wait(INFINITE);
  });
  held.get_future().wait();
  auto streaming = std::async(std::launch::async, [&] {
    bool queued = true;
    for (LONGLONG time : {0, 40, 80}) queued = Put(0, time) && Put(1, time) && queued;
    CEventHandle flush(true);
    return queued && sink->WaitForTrack(0, &flush);
  });
  const bool returned = streaming.wait_for(orvatest::kEventually) == std::future_status::ready;
  release.Set();
  writer.join();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(streaming.get());
  EXPECT_TRUE(orvatest::WaitUntil([&] { return sink->WrittenCount() >= 4; }));
}

TEST_F(BaseSinkTest, FlushDropsWithoutDrainingAndWritesWhenDraining) {
  for (LONGLONG time : {0, 40, 80}) ASSERT_TRUE(Put(0, time));
  ASSERT_TRUE(sink->Flush(false, true));
  EXPECT_EQ(sink->WrittenCount(), 0u);
  EXPECT_EQ(sink->GetQueuedCount(0), 0);

  for (LONGLONG time : {120, 160}) ASSERT_TRUE(Put(0, time));
  ASSERT_TRUE(sink->Flush(true, true));
  const std::vector<WrittenUnit> written = sink->Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].dts, 120);
  EXPECT_EQ(written[1].dts, 160);
}

// Draining without a reset writes what waits for other tracks and keeps the
// parsers' state: a later chunk without a time continues from the last time.
TEST_F(BaseSinkTest, FlushDrainingWithoutResetKeepsTheParsers) {
  for (LONGLONG time : {0, 40, 80}) ASSERT_TRUE(Put(0, time));
  ASSERT_TRUE(sink->Flush(true, false));
  EXPECT_EQ(sink->WrittenCount(), 3u);
  EXPECT_EQ(sink->GetQueuedCount(0), 0);

  ASSERT_TRUE(Put(0, kNoTime));
  ASSERT_TRUE(sink->Flush(true, true));
  const std::vector<WrittenUnit> written = sink->Written();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[3].dts, 80);
}

// Units of the other tracks wait for a track without data until it ends.
TEST_F(BaseSinkTest, EndOfStreamOfOneTrackLetsTheOthersBeWritten) {
  for (LONGLONG time : {0, 40}) ASSERT_TRUE(Put(0, time));
  EXPECT_EQ(sink->GetQueuedCount(0), 2);
  EXPECT_EQ(sink->WrittenCount(), 0u);
  EXPECT_TRUE(sink->SetEndOfStream(7));  // no such track: nothing changes
  ASSERT_TRUE(sink->SetEndOfStream(1));
  ASSERT_TRUE(sink->WaitForWritten(2));
  EXPECT_EQ(sink->GetQueuedCount(0), 0);
}

TEST_F(BaseSinkTest, OutputThatIsNotReadyDropsUnitsAndReportsIt) {
  sink->output_ready = false;
  EXPECT_EQ(sink->GetNetworkStatus(), 1);
  ASSERT_TRUE(Put(0, 0));
  ASSERT_TRUE(Put(1, 0));
  ASSERT_TRUE(sink->Flush(true, true));
  EXPECT_EQ(sink->WrittenCount(), 0u);
  EXPECT_EQ(sink->GetQueuedCount(0) + sink->GetQueuedCount(1), 0);
}

TEST_F(BaseSinkTest, RefusedDataIsFreedWhenOwnedAndTracksWithoutParserAreNotAdded) {
  EXPECT_FALSE(sink->PutData(nullptr, 0, true));
  EXPECT_FALSE(Put(2, 0));  // no such track
  sink->refused_codec = kCodecMp3;
  TrackFormat mp3;
  mp3.kind = kTrackAudio;
  mp3.codec_id = kCodecMp3;
  sink->Lock();
  EXPECT_FALSE(sink->AddTrack(mp3, kTrackAudio, new CBaseTrackData()));
  sink->Unlock();
  EXPECT_FALSE(sink->IsValidTrack(2));
  ASSERT_TRUE(sink->Close());
  EXPECT_FALSE(Put(0, 0));  // closed
}

TEST_F(BaseSinkTest, OpenOnAnOpenSinkStartsOverWithoutTracks) {
  ASSERT_TRUE(Put(0, 0));
  ASSERT_EQ(sink->GetQueuedCount(0), 1);
  ASSERT_TRUE(sink->Open(nullptr));
  EXPECT_TRUE(sink->IsInited());
  EXPECT_FALSE(sink->IsValidTrack(0));
  EXPECT_FALSE(Put(0, 0));

  sink->open_result = false;
  EXPECT_FALSE(sink->Open(nullptr));
  EXPECT_FALSE(sink->IsInited());
}

TEST_F(BaseSinkTest, TimeDisorderLooksAtTheFirstFiveTimedUnits) {
  struct Case {
    std::vector<LONGLONG> times;
    bool disorder;
  };
  const Case cases[] = {
      {{40, 80, 60}, true},
      {{40, kNoTime, 20}, false},  // a unit without time starts the comparison anew
      {{40, 80, 120}, false},
      {{0, 10, 20, 30, 40, 5}, false},  // the sixth unit is not looked at
  };
  sink->paced = true;  // units have times only when paced
  for (const Case& c : cases) {
    {
      COwnedLockGuard guard(sink->sink_lock_);
      ClearPacketQueue(sink->tracks_[0]->queue);
      for (LONGLONG time : c.times) sink->tracks_[0]->queue.push_back(Unit(time));
    }
    // WaitForTrack reads the queue as a pass of the multiplex thread leaves it;
    // a flush that neither drains nor resets publishes it at once.
    ASSERT_TRUE(sink->Flush(false, false));
    EXPECT_EQ(sink->HasTimeDisorder(), c.disorder) << "first time " << c.times.front();
  }
}

TEST_F(BaseSinkTest, WaitForTimeWaitsForTheClockUnlessTheTimeIsFiveSecondsAhead) {
  const LONGLONG now = sink->timer_.GetTime();
  sink->WaitForTime(now + 50);
  EXPECT_GE(sink->timer_.GetTime(), now + 50);

  // Far beyond the five seconds, so a busy machine's delay before the wait
  // cannot bring the time back under them: it returns without waiting.
  const LONGLONG start = sink->timer_.GetTime();
  sink->WaitForTime(start + 10000);
  EXPECT_LT(sink->timer_.GetTime(), start + 10000);
}

TEST(BaseSinkClose, ClosesWhileTheMultiplexThreadAndAFeederRun) {
  for (int round = 0; round < 20; ++round) {
    std::unique_ptr<RecordingSink> sink = OpenTwoTrackSink();
    // Paced rounds close while the thread waits for the clock, the others
    // while it is between choosing a track and packetizing it.
    sink->paced = round % 2 == 0;
    sink->packetize_delay_ms = round % 2 == 0 ? 0 : 5;
    CEventHandle flush(true);
    std::atomic<bool> closed{false};
    std::thread feeder([&] {
      // Times run far ahead of the sink clock, so the feeder is held by the
      // back-pressure: Close ends it.
      for (LONGLONG time = 0; time < 100000 && !closed; time += 20) {
        const int track = static_cast<int>(time / 20 % 2);
        if (!sink->PutData(Unit(time), track, true)) break;
        sink->WaitForTrack(track, &flush);
      }
    });
    std::this_thread::sleep_for(milliseconds(round % 5 * 10));
    EXPECT_TRUE(sink->Close());
    closed = true;
    feeder.join();
    EXPECT_FALSE(sink->IsInited());
    EXPECT_EQ(sink->GetQueuedCount(0), 0);
  }
}

}  // namespace
}  // namespace BS
