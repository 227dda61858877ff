// The encoder base with a scripted core in a graph: held frames drained at
// the end, times and sync points, frame skipping, refused short samples,
// discontinuities, an encoding failure raised to the graph, a start without
// a usable input, output types rebuilt only when the size changes, the
// bit rate handed to the core, and the statistics event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/plugins/decoders/videofilter/codec_statistics.h"
#include "fake_encoder_filter.h"
#include "strmbase/evcode.h"
#include "support/video_test_filters.h"

namespace encodertest {
namespace {

using videotest::Frame;
using videotest::FrameSource;
using videotest::SampleSink;
using videotest::VideoGraph;

constexpr int kWidth = 16;
constexpr int kHeight = 16;
constexpr REFERENCE_TIME k30Fps = 333333;

std::vector<Frame> Frames(int count, REFERENCE_TIME duration = k30Fps) {
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i) {
    Frame frame;
    frame.bytes.assign(kWidth * kHeight * 3 / 2, static_cast<BYTE>(16 + i));
    frame.start = i * duration;
    frame.stop = frame.start + duration;
    frames.push_back(frame);
  }
  return frames;
}

int NumberOf(const videotest::Received& sample) {
  int number = -1;
  std::memcpy(&number, sample.bytes.data(), sizeof number);
  return number;
}

struct EncodeRun {
  HRESULT result = E_FAIL;
  std::vector<videotest::Received> samples;
  std::vector<LONG> events;
  std::vector<CodecStatisticsReport> statistics;
  CMediaType type;  // the encoder's output connection at the end
};

// source -> encoder -> sink, run to its end.
EncodeRun Encode(FakeEncoderFilter* encoder, std::vector<Frame> frames,
                 const CMediaType& type = videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight, false, k30Fps)) {
  CComPtr<IBaseFilter> encoderRef(encoder);
  auto* source = new FrameSource(type, std::move(frames));
  CComPtr<IBaseFilter> sourceRef(source);
  auto* sink = new SampleSink([](const CMediaType&) { return true; });
  CComPtr<IBaseFilter> sinkRef(sink);
  VideoGraph graph;
  graph.Add(sourceRef, L"source");
  graph.Add(encoderRef, L"encoder");
  graph.Add(sinkRef, L"sink");
  EncodeRun run;
  if (FAILED(graph.Connect(source->Output(), encoder->Input(), &type)) ||
      FAILED(graph.Connect(encoder->Output(), sink->Input()))) {
    return run;
  }
  run.result = graph.RunToEnd(20000, [&](LONG code, LONG_PTR p1, LONG_PTR) {
    run.events.push_back(code);
    if (code == EC_CODEC_STATISTICS) run.statistics.push_back(*reinterpret_cast<CodecStatisticsReport*>(p1));
  });
  run.samples = sink->Samples();
  run.type = sink->ConnectionType();
  return run;
}

TEST(BaseVideoEncoderTest, EveryHeldFrameIsDrainedWithItsTimeAndAStopOneFrameLater) {
  const EncodeRun run = Encode(new FakeEncoderFilter({.delay = 40}, false), Frames(50));
  ASSERT_EQ(run.result, S_OK);
  ASSERT_EQ(run.samples.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    const videotest::Received& sample = run.samples[i];
    EXPECT_EQ(NumberOf(sample), i);
    // Start: the picture time to the 100 ns; stop: one frame (1/30 s) later.
    EXPECT_EQ(sample.start, i * k30Fps) << i;
    EXPECT_EQ(sample.stop - sample.start, k30Fps) << i;
    EXPECT_EQ(sample.sync, i % 4 == 0) << i;
  }
}

TEST(BaseVideoEncoderTest, EveryOtherFrameIsEncodedWithFrameSkipTwoAndLastsTwoFrames) {
  auto* encoder = new FakeEncoderFilter({}, false);
  CComPtr<IBaseFilter> kept(encoder);
  encoder->SetFrameSkipNumber(2);
  std::vector<Frame> frames = Frames(6);
  frames.insert(frames.begin() + 3, frames[2]);  // a repeated start is never skipped
  const EncodeRun run = Encode(encoder, frames);
  ASSERT_EQ(run.result, S_OK);
  std::vector<REFERENCE_TIME> starts;
  for (const auto& sample : run.samples) starts.push_back(sample.start);
  // Counted, the repeat included.
  EXPECT_EQ(starts, (std::vector<REFERENCE_TIME>{0, 2 * k30Fps, 2 * k30Fps, 3 * k30Fps, 5 * k30Fps}));
  EXPECT_EQ(run.samples[0].stop - run.samples[0].start, 2 * k30Fps);
  EXPECT_DOUBLE_EQ(encoder->Core()->initialised.frameRate, 15.0);
}

TEST(BaseVideoEncoderTest, AShortSampleIsRefusedAndTheStreamGoesOn) {
  std::vector<Frame> frames = Frames(5);
  frames[2].bytes.resize(kWidth * kHeight);  // the luma plane only
  const EncodeRun run = Encode(new FakeEncoderFilter({}, false), frames);
  ASSERT_EQ(run.result, S_OK);
  ASSERT_EQ(run.samples.size(), 4u);
  EXPECT_EQ(run.samples[2].start, 3 * k30Fps);  // the fourth picture
}

TEST(BaseVideoEncoderTest, ADiscontinuityResetsTheCoreOnlyInDiscontinuityMode) {
  for (int mode : {0, 1}) {
    auto* encoder = new FakeEncoderFilter({}, false);
    CComPtr<IBaseFilter> kept(encoder);
    encoder->SetDiscontinuityMode(mode);
    std::vector<Frame> frames = Frames(4);
    frames[3].start = frames[1].start;  // back in time
    ASSERT_EQ(Encode(encoder, frames).result, S_OK);
    // Stopping resets the core once more.
    EXPECT_EQ(encoder->Core()->resets, mode == 1 ? 2 : 1) << mode;
  }
}

TEST(BaseVideoEncoderTest, AnEncodingFailureStopsTheStreamWithAnErrorAbort) {
  const EncodeRun run = Encode(new FakeEncoderFilter({.failAt = 3}, false), Frames(10));
  EXPECT_EQ(run.result, E_FAIL);
  EXPECT_EQ(run.samples.size(), 3u);
}

// Pictures without a time follow the previous one by a frame; time 0 is a
// time, also where the times start again (a discontinuity).
TEST(BaseVideoEncoderTest, PicturesWithoutATimeOrAtZeroKeepTheirPlace) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Frame>*)> change;
    std::vector<REFERENCE_TIME> starts;
  };
  const Case cases[] = {
      {"untimed", [](std::vector<Frame>* f) { for (Frame& frame : *f) frame.timed = false; },
       {0, k30Fps, 2 * k30Fps, 3 * k30Fps}},
      {"untimed after timed", [](std::vector<Frame>* f) { (*f)[2].timed = (*f)[3].timed = false; },
       {0, k30Fps, 2 * k30Fps, 3 * k30Fps}},
      {"restart at 0", [](std::vector<Frame>* f) {
         (*f)[2].start = 0;
         (*f)[3].start = k30Fps;
         (*f)[2].discontinuity = true;
       },
       {0, k30Fps, 0, k30Fps}},
  };
  for (const Case& c : cases) {
    std::vector<Frame> frames = Frames(4);
    c.change(&frames);
    const EncodeRun run = Encode(new FakeEncoderFilter({}, false), frames);
    ASSERT_EQ(run.result, S_OK) << c.name;
    std::vector<REFERENCE_TIME> starts;
    for (const auto& sample : run.samples) starts.push_back(sample.start);
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

// A coded frame larger than an output sample is lost: the graph hears of it
// as an error, whether it comes while streaming or from the drain at the end,
// and the stream never ends as complete.
TEST(BaseVideoEncoderTest, AFrameThatDoesNotFitTheSampleAbortsTheRun) {
  for (int delay : {0, 8}) {
    // 4.5 MiB: within the core's buffer, beyond the 4 MiB output samples.
    const EncodeRun run = Encode(new FakeEncoderFilter({.delay = delay, .frameBytes = 4718592}, false), Frames(8));
    EXPECT_EQ(run.result, E_FAIL) << delay;
    EXPECT_TRUE(run.samples.empty()) << delay;
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), EC_COMPLETE), 0) << delay;
  }
}

TEST(BaseVideoEncoderTest, AStartWithoutAUsableInputFormatFailsTheRun) {
  CMediaType type = videotest::VideoType(MEDIASUBTYPE_YUY2, kWidth, kHeight, true);
  type.SetFormatType(&FORMAT_MPEG2Video);  // connects, but is no format the encoder reads
  const EncodeRun run = Encode(new FakeEncoderFilter({}, false), Frames(3), type);
  EXPECT_EQ(run.result, VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_TRUE(run.samples.empty());
}

TEST(BaseVideoEncoderTest, OutputTypesAreRebuiltOnlyWhenTheCodedSizeChanges) {
  for (bool stream : {false, true}) {
    auto* encoder = new FakeEncoderFilter({}, stream);
    CComPtr<IBaseFilter> kept(encoder);
    ASSERT_EQ(Encode(encoder, Frames(8)).result, S_OK);
    EXPECT_EQ(encoder->outputTypeUpdates, 0) << stream;
  }
}

// A core coding another size than the connection's type tells: the new type
// goes downstream with the next sample, once. (Reconnecting from the
// streaming thread took the graph's lock under the receive lock, which a
// state change takes the other way round, and failed on the running pins.)
TEST(BaseVideoEncoderTest, ACodedSizeTheTypeDoesNotTellGoesDownstreamWithTheNextSample) {
  auto* encoder = new FakeEncoderFilter({}, false);
  CComPtr<IBaseFilter> kept(encoder);
  encoder->Settings()->codingWidth = kWidth / 2;
  encoder->Settings()->codingHeight = kHeight / 2;
  const EncodeRun run = Encode(encoder, Frames(8));
  ASSERT_EQ(run.result, S_OK);
  EXPECT_EQ(run.samples.size(), 8u);
  EXPECT_EQ(encoder->outputTypeUpdates, 1);
  ASSERT_EQ(run.type.formattype, FORMAT_VideoInfo);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(run.type.pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, kWidth / 2);
  EXPECT_EQ(info->bmiHeader.biHeight, kHeight / 2);
}

TEST(BaseVideoEncoderTest, ANewBitRateReachesTheSettingsAndTheCore) {
  auto* encoder = new FakeEncoderFilter({}, false);
  CComPtr<IBaseFilter> ref(encoder);
  CComPtr<IOrvaCodecOpts2> options;
  ASSERT_EQ(ref->QueryInterface(IID_IOrvaCodecOpts2, reinterpret_cast<void**>(&options)), S_OK);
  const int kbps = 400;
  EXPECT_EQ(options->SetBitrate(&kbps, 30), S_OK);
  EXPECT_EQ(encoder->Core()->bitrate, 400000);
  EXPECT_EQ(encoder->Settings()->bitrateKbps, 400);
  EXPECT_EQ(options->SetBitrate(nullptr, 30), E_POINTER);
  EXPECT_EQ(options->SetBitrate(&kbps, 29), E_INVALIDARG);
  const int zero = 0;
  EXPECT_EQ(options->SetBitrate(&zero, 30), E_INVALIDARG);
  int version = 0;
  EXPECT_EQ(options->GetVersion(&version), S_OK);
  EXPECT_EQ(version, 30);
}

TEST(BaseVideoEncoderTest, StatisticsOfTheRunReachTheGraph) {
  auto* encoder = new FakeEncoderFilter({.delay = 2}, false);
  encoder->SetStatisticsMode(1, 60);
  const EncodeRun run = Encode(encoder, Frames(6));
  ASSERT_EQ(run.result, S_OK);
  // Within a minute's interval only the report forced when streaming stops comes.
  ASSERT_EQ(run.statistics.size(), 1u);
  EXPECT_EQ(run.statistics[0].In, 6);
  EXPECT_EQ(run.statistics[0].Out, 6);
  EXPECT_EQ(run.statistics[0].Fail, 0);
}

}  // namespace
}  // namespace encodertest
