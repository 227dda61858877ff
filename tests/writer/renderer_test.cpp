/*
 * Drives renderer filters with a push source and checks the packets that reach their recording
 * sinks, the HRESULTs returned to the source and the events raised on the graph. Sample times are
 * pushed in 100 ns units and recorded in milliseconds. Tests that compare written units first wait
 * for EC_COMPLETE, because the sink may still be writing when the last push returns. The fixtures
 * connect source pin n to writer pin n, so with every pin connected the track numbers follow the
 * pin numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "strmbase/evcode.h"
#include "support/wait_until.h"
#include "test_filters.h"
#include "winbase/clock.h"

namespace BS {
namespace {

using std::chrono::milliseconds;

constexpr LONGLONG kMs = 10000;  // 100 ns units per millisecond

int CountOnTrack(const std::vector<WrittenUnit>& written, int track) {
  return static_cast<int>(
      std::count_if(written.begin(), written.end(), [&](const WrittenUnit& u) { return u.track == track; }));
}

// A push source with an H.264 and an AAC pin connected to a TestWriter with
// pins "video" and "audio", in a graph.
class RendererTest : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // code below would go on with a graph that was not built.
    if (HasFatalFailure()) return;
    source = new PushSource({H264Type(), AacType()});
    writer = new TestWriter({L"video", L"audio"});
    AddFilter(source, L"source");
    AddFilter(writer, L"writer");
    Connect(source->OutputPin(0), writer->Input(0));
    Connect(source->OutputPin(1), writer->Input(1));
  }

  PushSource* source = nullptr;  // owned by the graph
  TestWriter* writer = nullptr;
};

TEST_F(RendererTest, WritesEveryUnitWithAudioDelayAndCompletesAfterBothEndsOfStream) {
  writer->SetAudioDelayMs(150.9);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(writer->start_count, 1);
  EXPECT_NE(writer->GetStartTime(), kNoTime);
  for (int i = 0; i < 10; ++i) {
    // Sync units fall on i = 0 and 5, at 0 and 200 ms, which is what the check by dts % 200 below
    // relies on.
    ASSERT_EQ(source->Push(0, 1000, i * 40 * kMs, i % 5 == 0), S_OK);
    ASSERT_EQ(source->Push(1, 300, i * 21 * kMs), S_OK);
  }
  ASSERT_EQ(source->PushEndOfStream(0), S_OK);
  // The audio pin has not ended yet, so no completion may come in this time and the sink has to
  // stay open.
  EXPECT_FALSE(WaitForEvent(EC_COMPLETE, 300));
  EXPECT_TRUE(writer->IsSinkOpen());
  ASSERT_EQ(source->PushEndOfStream(1), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
  EXPECT_FALSE(writer->IsSinkOpen());

  const std::vector<WrittenUnit> written = writer->Sink().Written();
  ASSERT_EQ(CountOnTrack(written, 0), 10);
  ASSERT_EQ(CountOnTrack(written, 1), 10);
  for (const WrittenUnit& unit : written) {
    if (unit.track == 1) {
      // Audio times are multiples of 21 plus the delay. A delay of 150 leaves the remainder 3,
      // while 150.9 rounded up to 151 would leave 4, so this also shows that the fraction is cut
      // off.
      EXPECT_EQ(unit.dts % 21, 150 % 21) << "audio delayed by 150 ms";
    } else {
      EXPECT_EQ(unit.frame_type, unit.dts % 200 == 0 ? kFrameSync : kFrameUnknown);
    }
  }

  // A sample after the sink closed is an error.
  EXPECT_EQ(source->Push(0, 100, 0), E_FAIL);
  LONG_PTR error = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 5000, &error));
  EXPECT_EQ(error, E_FAIL);
}

// A sample's media time is the decode time its source knew (a demuxer's):
// the packet carries it as given; without one both times are the start time.
TEST_F(RendererTest, ASamplesMediaTimeBecomesItsGivenDecodeTime) {
  ASSERT_EQ(control->Run(), S_OK);
  // The last argument is the media time: this sample is shown at 80 ms and decoded at -40 ms, so a
  // negative decode time has to pass unchanged.
  ASSERT_EQ(source->Push(0, 100, 80 * kMs, true, -40 * kMs), S_OK);
  ASSERT_EQ(source->Push(0, 100, 120 * kMs), S_OK);
  ASSERT_EQ(source->Push(1, 100, 21 * kMs, true, 21 * kMs), S_OK);
  ASSERT_EQ(source->PushEndOfStream(0), S_OK);
  ASSERT_EQ(source->PushEndOfStream(1), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));

  const std::vector<ReceivedTimes> received = writer->Sink().Received();
  ASSERT_EQ(received.size(), 3u);
  // The last entry has equal times and still counts as given: dts_given tells whether the sample
  // brought a media time, not whether the two times differ.
  const ReceivedTimes expected[] = {{0, -40, 80, 1}, {0, 120, 120, 0}, {1, 21, 21, 1}};
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].track, expected[i].track) << i;
    EXPECT_EQ(received[i].dts, expected[i].dts) << i;
    EXPECT_EQ(received[i].pts, expected[i].pts) << i;
    EXPECT_EQ(received[i].dts_given, expected[i].dts_given) << i;
  }
}

TEST(Renderer, TrackIndicesCountConnectedPinsOnly) {
  TestWriter* three = new TestWriter({L"a", L"b", L"c"});
  // No graph owns these two filters, so the smart pointers keep them alive until the test ends.
  CComPtr<IBaseFilter> hold(three);
  PushSource* other = new PushSource({H264Type(), AacType()});
  CComPtr<IBaseFilter> holdSource(other);
  ASSERT_EQ(other->OutputPin(0)->Connect(three->Input(0), nullptr), S_OK);
  ASSERT_EQ(other->OutputPin(1)->Connect(three->Input(2), nullptr), S_OK);
  EXPECT_EQ(three->GetTrackIndex(0), 0);
  // Pin 1 is not connected and gets no index, so pin 2 moves up to track 1. Pin 3 does not exist
  // and gives -1 as well.
  EXPECT_EQ(three->GetTrackIndex(1), -1);
  EXPECT_EQ(three->GetTrackIndex(2), 1);
  EXPECT_EQ(three->GetTrackIndex(3), -1);
  EXPECT_EQ(three->GetConnectedPinCount(), 2);
  EXPECT_EQ(three->GetFirstAudioPin(), three->Input(2));
  // Disconnect releases only the side it is called on, so both pins of each connection need the
  // call.
  other->OutputPin(0)->Disconnect();
  three->Input(0)->Disconnect();
  other->OutputPin(1)->Disconnect();
  three->Input(2)->Disconnect();
}

TEST_F(RendererTest, LiveModeRestampsVideoByTheTickClockAndKeepsAudioTimes) {
  writer->SetLive(true);
  ASSERT_EQ(control->Run(), S_OK);
  // The restamping happens somewhere inside Push, so tick counts taken before and after each call
  // give the limits for the times checked below.
  const DWORD beforeFirst = GetTickCount();
  ASSERT_EQ(source->Push(0, 100, 3000000, true, 2600000), S_OK);
  const DWORD afterFirst = GetTickCount();
  std::this_thread::sleep_for(milliseconds(200));
  const DWORD beforeSecond = GetTickCount();
  ASSERT_EQ(source->Push(0, 100, 5000000), S_OK);
  const DWORD afterSecond = GetTickCount();
  ASSERT_EQ(source->Push(1, 100, 7000000), S_OK);
  ASSERT_EQ(source->PushEndOfStream(0), S_OK);
  ASSERT_EQ(source->PushEndOfStream(1), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));

  std::vector<WrittenUnit> video;
  for (const WrittenUnit& unit : writer->Sink().Written()) {
    if (unit.track == 1) {
      EXPECT_EQ(unit.dts, 700);
    } else {
      video.push_back(unit);
    }
  }
  ASSERT_EQ(video.size(), 2u);
  // The first sample's start time, 3000000 units or 300 ms, is the base to which elapsed ticks are
  // added.
  EXPECT_GE(video[0].dts, 300);
  EXPECT_LE(video[0].dts, 300 + static_cast<LONGLONG>(afterFirst - beforeFirst));
  // 300 ms plus the ticks between the two arrivals, whatever the sample said.
  EXPECT_GE(video[1].dts, 300 + static_cast<LONGLONG>(beforeSecond - afterFirst));
  // Worked example: if the pushes run from tick 1000 to 1010 and from 1200 to 1215, the ticks
  // between the arrivals lie between 190 and 215, so the second time must lie between 490 and 515
  // ms.
  EXPECT_LE(video[1].dts, 300 + static_cast<LONGLONG>(afterSecond - beforeFirst));
  // The decode time the first sample brought belonged to the replaced times.
  for (const ReceivedTimes& times : writer->Sink().Received()) EXPECT_EQ(times.dts_given, 0) << times.track;
}

TEST_F(RendererTest, PauseRefusesSamplesAndRunningAgainTakesThem) {
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_EQ(source->Push(0, 100, 0), S_OK);
  ASSERT_EQ(control->Pause(), S_OK);
  EXPECT_EQ(source->Push(0, 100, 40 * kMs), S_FALSE);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(source->Push(0, 100, 80 * kMs), S_OK);
  EXPECT_EQ(source->Push(1, 100, 80 * kMs), S_OK);
  // Running again after a pause continues the same recording and does not start the writer a
  // second time.
  EXPECT_EQ(writer->start_count, 1);
  ASSERT_EQ(source->PushEndOfStream(0), S_OK);
  ASSERT_EQ(source->PushEndOfStream(1), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
  EXPECT_EQ(writer->Sink().WrittenCount(), 4u);
}

// An output lost for good (a stream whose reconnection gave up) is one graph
// error; the writer then counts as complete and wants no more data (S_FALSE),
// so upstream ends this branch only and the graph's end of stream still comes.
TEST_F(RendererTest, FailuresOfTheSinkBecomeGraphErrors) {
  writer->Sink().open_result = false;
  // The sink is opened on the way to the paused state, so a failing OpenWriter shows up as the
  // result of Pause.
  EXPECT_EQ(control->Pause(), VFW_E_INVALID_FILE_FORMAT);
  ASSERT_EQ(control->Stop(), S_OK);

  writer->Sink().open_result = true;
  ASSERT_EQ(control->Run(), S_OK);
  // Cleared only after Run, so that the output is lost on a sink that opened normally.
  writer->Sink().output_ready = false;
  EXPECT_EQ(source->Push(0, 100, 0), S_FALSE);
  LONG_PTR error = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 5000, &error));
  EXPECT_EQ(error, E_FAIL);
  // No end of stream was pushed, so this completion comes from the failure alone.
  EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 5000));
  EXPECT_EQ(source->Push(0, 100, 40 * kMs), S_FALSE);
  EXPECT_FALSE(WaitForEvent(EC_ERRORABORT, 100));
}

// A sink that fails while it writes the last units (a full disk at the end)
// has no later Receive to report it: the end of the stream is then an error,
// never a completion.
TEST_F(RendererTest, ASinkThatFailsWritingTheEndAbortsInsteadOfCompleting) {
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_EQ(source->Push(0, 100, 0), S_OK);
  ASSERT_EQ(source->Push(1, 100, 0), S_OK);
  writer->Sink().output_ready = false;
  ASSERT_EQ(source->PushEndOfStream(0), S_OK);
  ASSERT_EQ(source->PushEndOfStream(1), S_OK);
  // Every event up to the abort (bounded), then what is queued behind it.
  std::vector<LONG> codes;
  // Takes one event off the queue and keeps its code. Each event that GetEvent returns needs
  // FreeEventParams, since its parameters can hold resources.
  const auto next = [&](LONG timeoutMs) {
    LONG code = 0;
    LONG_PTR first = 0, second = 0;
    if (events->GetEvent(&code, &first, &second, timeoutMs) != S_OK) return false;
    events->FreeEventParams(code, first, second);
    codes.push_back(code);
    return true;
  };
  // Without events this gives up after 200 polls of 50 ms, about 10 seconds. Any other event uses
  // up a poll too.
  for (int polls = 0; polls < 200 && std::find(codes.begin(), codes.end(), EC_ERRORABORT) == codes.end(); ++polls) {
    next(50);
  }
  ASSERT_EQ(control->Stop(), S_OK);
  // The drain goes on past the abort, because a completion queued behind it must fail the test as
  // well.
  while (next(0)) {
  }
  EXPECT_NE(std::find(codes.begin(), codes.end(), EC_ERRORABORT), codes.end());
  EXPECT_EQ(std::find(codes.begin(), codes.end(), EC_COMPLETE), codes.end());
}

TEST_F(RendererTest, AnIdlePinHasItsTrackMarkedInactiveUntilDataComes) {
  writer->Input(0)->SetTimeoutParams({0, 1, 5000, 200});
  ASSERT_EQ(control->Run(), S_OK);
  // With audio queued the sink writes the video unit: the video queue is empty.
  ASSERT_EQ(source->Push(0, 100, 0), S_OK);
  // Both units have time 0 and the tie goes to track 0, so video is written first. The audio unit
  // then stays queued, because the video queue is empty and has not ended.
  ASSERT_EQ(source->Push(1, 100, 0), S_OK);
  RecordingSink& sink = writer->Sink();
  auto active = [&] {
    // The lock covers the access to tracks_ and is taken anew for each poll, so the sink can work
    // in between.
    COwnedLockGuard guard(sink.sink_lock_);
    return sink.tracks_[0]->active.load();
  };
  EXPECT_TRUE(orvatest::WaitUntil([&] { return !active(); }));
  ASSERT_EQ(source->Push(0, 100, 40 * kMs), S_OK);
  // Checked without waiting: the track has to be active again by the time Push returns.
  EXPECT_TRUE(active());
}

TEST_F(RendererTest, APinWhoseStreamEndedIsNotAStalledPin) {
  // The video loop below lasts 25 times 100 ms, 2.5 seconds, which is more than the 300 ms stop
  // time-out and two cycles of 1000 ms.
  for (int pin : {0, 1}) writer->Input(pin)->SetTimeoutParams({1, 0, 300, 1000});
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_EQ(source->Push(1, 100, 0), S_OK);
  ASSERT_EQ(source->PushEndOfStream(1), S_OK);
  // Video goes on for longer than the stop time-out and two watchdog cycles.
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(source->Push(0, 100, i * 100 * kMs), S_OK);
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_FALSE(WaitForEvent(EC_ERRORABORT, 100));
}

// Which error a pin raises when its data stops, by its name.
class StopTimeoutTest : public GraphFixture,
                        public ::testing::WithParamInterface<std::pair<const wchar_t*, HRESULT>> {};

TEST_P(StopTimeoutTest, RaisesTheErrorOfThePinName) {
  PushSource* source = new PushSource({AacType()});
  TestWriter* writer = new TestWriter({GetParam().first});
  AddFilter(source, L"source");
  AddFilter(writer, L"writer");
  Connect(source->OutputPin(0), writer->Input(0));
  writer->Input(0)->SetTimeoutParams({1, 1, 300, 200});
  ASSERT_EQ(control->Run(), S_OK);
  // One sample starts the data, then nothing follows, not even an end of stream, so the pin counts
  // as stalled.
  ASSERT_EQ(source->Push(0, 100, 0), S_OK);
  LONG_PTR error = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 5000, &error));
  EXPECT_EQ(static_cast<HRESULT>(error), GetParam().second);
}

// "AUDIO" still gives the audio error, so its case does not matter, but "Video 0" is more than the
// bare word and falls back to E_FAIL.
INSTANTIATE_TEST_SUITE_P(PinNames, StopTimeoutTest,
                         ::testing::Values(std::make_pair(L"video", kVideoInputTimedOut),
                                           std::make_pair(L"AUDIO", kAudioInputTimedOut),
                                           std::make_pair(L"Video 0", E_FAIL)));

// CAdvRenderer with one video pin and two PCM audio pins.
class AdvRendererTest : public GraphFixture {
 protected:
  void Build(int audioPins) {
    std::vector<CMediaType> types{H264Type(), PcmType(16, 48000, 2), PcmType(24, 44100, 6)};
    // Keeps the video type and the first audioPins audio types. The list holds two audio types, so
    // a larger count would add empty media types.
    types.resize(1 + audioPins);
    source = new PushSource(types);
    writer = new TestAdvWriter(1, audioPins);
    AddFilter(source, L"source");
    AddFilter(writer, L"writer");
    for (int pin = 0; pin <= audioPins; ++pin) Connect(source->OutputPin(pin), writer->Input(pin));
  }

  PushSource* source = nullptr;
  TestAdvWriter* writer = nullptr;
};

TEST_F(AdvRendererTest, TwoAudioPinsAreMergedThroughTheAudioSink) {
  Build(2);
  // Pausing is enough to open the sinks and settle the merged format, so both can be checked
  // before any data flows.
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_TRUE(writer->IsAudioSplit());
  const TestAdvWriter::AudioSinkOpening& opening = writer->audio_sink_opening;
  // The inputs are 16-bit, 48000 Hz, 2 channels and 24-bit, 44100 Hz, 6 channels. The merged
  // format has the larger depth, the higher rate and the sum of the channels, 2 + 6 = 8.
  EXPECT_EQ(opening.bits_per_sample, 24);
  EXPECT_EQ(opening.sample_rate, 48000);
  EXPECT_EQ(opening.video_tracks, 1);
  EXPECT_EQ(opening.channels, 8);
  {
    RecordingSink& sink = writer->Sink();
    // The guard ends with this block, before Run, because the sink's own methods need the same
    // lock to move data.
    COwnedLockGuard guard(sink.sink_lock_);
    // Three pins make only two tracks here: the video and the merged audio.
    ASSERT_EQ(sink.tracks_.size(), 2u);
    const TrackFormat& merged = sink.tracks_[1]->format;
    EXPECT_EQ(merged.codec_id, kCodecPcm);
    EXPECT_EQ(merged.audio.channels, 8);
    EXPECT_EQ(merged.audio.bits_per_sample, 24);
    EXPECT_EQ(merged.audio.sample_rate, 48000);
  }
  ASSERT_TRUE(writer->AudioSink().IsValidTrack(1));

  ASSERT_EQ(control->Run(), S_OK);
  for (int pin : {1, 2}) ASSERT_EQ(source->Push(pin, 4000, 0), S_OK);
  for (int pin : {0, 1, 2}) ASSERT_EQ(source->PushEndOfStream(pin), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
  const std::vector<WrittenUnit> audio = writer->AudioSink().Written();
  EXPECT_GT(CountOnTrack(audio, 0), 0);
  EXPECT_GT(CountOnTrack(audio, 1), 0);
  // The audio went to the audio sink as its tracks 0 and 1 and no video was pushed, so nothing is
  // left for the main sink to write.
  EXPECT_EQ(writer->Sink().WrittenCount(), 0u);
}

TEST_F(AdvRendererTest, OneAudioPinGoesToTheMainSink) {
  Build(1);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_FALSE(writer->IsAudioSplit());
  EXPECT_FALSE(writer->AudioSink().IsInited());
  ASSERT_EQ(source->Push(0, 100, 0), S_OK);
  ASSERT_EQ(source->Push(1, 4000, 0), S_OK);
  for (int pin : {0, 1}) ASSERT_EQ(source->PushEndOfStream(pin), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
  const std::vector<WrittenUnit> written = writer->Sink().Written();
  EXPECT_EQ(CountOnTrack(written, 0), 1);
  // Only a lower limit is checked, because the PCM parser cuts the 4000 bytes by its unit size:
  // units of 1920 bytes would give 1920, 1920 and 160.
  EXPECT_GT(CountOnTrack(written, 1), 0);
}

TEST_F(AdvRendererTest, AnswersItsInterfacesAndPinsByName) {
  Build(1);
  CComPtr<ISinkMode> mode;
  ASSERT_EQ(writer->QueryInterface(IID_ISinkMode, reinterpret_cast<void**>(&mode)), S_OK);
  EXPECT_EQ(mode->SetLiveMode(TRUE), S_OK);
  EXPECT_TRUE(writer->IsLiveMode());
  CComPtr<IAMFilterMiscFlags> flags;
  ASSERT_EQ(writer->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)), S_OK);
  EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_RENDERER);
  CComPtr<IMediaSeeking> seeking;
  EXPECT_EQ(writer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  CComPtr<IPin> pin;
  // Audio pins are numbered from 0 among themselves, so "Audio 0" is input 1, behind the video
  // pin.
  ASSERT_EQ(writer->FindPin(L"Audio 0", &pin), S_OK);
  EXPECT_EQ(static_cast<IPin*>(pin), static_cast<IPin*>(writer->Input(1)));
  // The pointer must be empty before its address is passed again, or the reference it holds would
  // be lost.
  pin.Release();
  // FindPin compares names with their case, unlike the choice of the time-out error by pin name.
  EXPECT_EQ(writer->FindPin(L"audio 0", &pin), VFW_E_NOT_FOUND);
}

}  // namespace
}  // namespace BS
