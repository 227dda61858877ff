// Graphs "demux source -> test writer" with ffmpeg-made clips: the writer
// framework under the platform's graph manager and source filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "com/cocreate.h"
#include "dshow/filters/platform_filters.h"
#include "strmbase/evcode.h"
#include "support/temp_dir.h"
#include "test_filters.h"
#include "winbase/text.h"

namespace BS {
namespace {

using orvatest::RunCommand;
using orvatest::RunCommandOutput;
using orvatest::TempDir;

// The time limit keeps a hanging ffmpeg from blocking the test run: it is told to end after 60
// seconds and killed 5 seconds later. -nostdin stops it from reading the terminal, and -y lets it
// replace an existing file without asking.
bool MakeClip(const std::string& ffmpegArguments, const std::filesystem::path& output) {
  return RunCommand("timeout -k 5 60 ffmpeg -nostdin -v error -y " + ffmpegArguments + " '" + output.string() + "'") ==
         0;
}

// Packets per stream index, as ffprobe counts them.
std::map<int, int> ProbePacketCounts(const std::filesystem::path& file) {
  // The compact form without section names and keys prints lines such as "0|50", meaning stream 0
  // with 50 packets.
  const std::string text = RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -count_packets -show_entries stream=index,nb_read_packets "
      "-of compact=p=0:nk=1 '" +
      file.string() + "'");
  std::map<int, int> counts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    int index = 0;
    int packets = 0;
    // Lines that do not hold two numbers are skipped, so a probe without usable output yields an
    // empty map. The tests must check the size before they look up a stream.
    if (std::sscanf(line.c_str(), "%d|%d", &index, &packets) == 2) counts[index] = packets;
  }
  return counts;
}

// The output pin of `source` whose first offered type has `majorType`.
CComPtr<IPin> OutputOf(IBaseFilter* source, const GUID& majorType) {
  CComPtr<IEnumPins> pins;
  EXPECT_EQ(source->EnumPins(&pins), S_OK);
  IPin* pin = nullptr;
  while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> candidate;
    // Attach takes over the reference that Next returned without adding another, so each pin is
    // released when candidate goes out of scope.
    candidate.Attach(pin);
    CComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* type = nullptr;
    // A pin that offers no type is passed over, not treated as a failure of the search.
    if (FAILED(candidate->EnumMediaTypes(&types)) || types->Next(1, &type, nullptr) != S_OK) continue;
    const bool matches = type->majortype == majorType;
    // The comparison result is saved beforehand because the type is freed here, on the matching
    // path as well as the other.
    DeleteMediaType(type);
    if (matches) return candidate;
  }
  return nullptr;
}

class WriterGraphTest : public GraphFixture {
 protected:
  // Runs once per test suite, not per test, because encoding is slow. AudioFeedStopTest inherits
  // it and is a suite of its own, so the clips are made again in a new directory for it.
  static void SetUpTestSuite() {
    dir_ = new TempDir("writer-graph");
    // The first failed clip stops the chain and leaves made_ false. The short clip has B-frames,
    // so its video packets are not in display order. The other two last 8 seconds, longer than the
    // 1.5 and 3.5 second waits of AudioFeedStopTest together.
    made_ = MakeClip(
                "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 "
                "-c:v libx264 -g 25 -bf 2 -c:a aac",
                *dir_ / "clip.mp4") &&
            MakeClip("-f lavfi -i testsrc=size=160x120:rate=25 -t 8 -c:v libx264 -g 25", *dir_ / "video.mp4") &&
            MakeClip("-f lavfi -i sine=sample_rate=48000 -t 8 -c:a aac", *dir_ / "audio.mp4");
    counts_ = ProbePacketCounts(*dir_ / "clip.mp4");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // Fails here with a clear cause when a clip is missing; a fatal failure in SetUp also keeps
    // the test body from running.
    ASSERT_TRUE(made_);
    GraphFixture::SetUp();
  }

  // A demux source of the clip, in the graph.
  CComPtr<IBaseFilter> AddSource(const std::string& clip, const wchar_t* name, bool live) {
    CComPtr<IBaseFilter> source;
    EXPECT_EQ(CoCreateInstance(CLSID_DemuxSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&source)),
              S_OK);
    if (!source) return nullptr;
    const std::wstring path = winbase::ToWide((*dir_ / clip).string());
    CComQIPtr<IFileSourceFilter> file(static_cast<IBaseFilter*>(source));
    EXPECT_EQ(file->Load(path.c_str(), nullptr), S_OK);
    CComQIPtr<IDemuxSourceSettings> settings(static_cast<IBaseFilter*>(source));
    EXPECT_EQ(settings->SetLive(live), S_OK);
    // The filter joins the graph after the file is loaded and live mode is set, so it is fully
    // configured by then.
    AddFilter(source, name);
    return source;
  }

  static TempDir* dir_;
  static bool made_;
  static std::map<int, int> counts_;
};

TempDir* WriterGraphTest::dir_ = nullptr;
bool WriterGraphTest::made_ = false;
std::map<int, int> WriterGraphTest::counts_;

// Compares the units that reach the sink with the packet counts of ffprobe, so a lost or doubled
// unit at the start, the end or in between shows up as a difference.
TEST_F(WriterGraphTest, WritesEveryUnitOfTheClipAndCompletes) {
  // Guards the at() lookups below, which throw for a missing stream.
  ASSERT_EQ(counts_.size(), 2u);
  CComPtr<IBaseFilter> source = AddSource("clip.mp4", L"source", false);
  TestWriter* writer = new TestWriter({L"video", L"audio"});
  AddFilter(writer, L"writer");
  Connect(OutputOf(source, MEDIATYPE_Video), writer->Input(0));
  Connect(OutputOf(source, MEDIATYPE_Audio), writer->Input(1));

  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 60000));
  int written[2] = {0, 0};
  // Track numbers follow the writer's inputs, 0 for video and 1 for audio, which is also the
  // stream order in the clip. This is why both can be compared by index.
  for (const WrittenUnit& unit : writer->Sink().Written()) ++written[unit.track];
  EXPECT_EQ(written[0], counts_.at(0));
  EXPECT_EQ(written[1], counts_.at(1));
}

// A writer whose audio feed stops (its source filter is stopped while the
// graph runs, so no end of stream comes) raises the error of its audio pin.
class AudioFeedStopTest : public WriterGraphTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AudioFeedStopTest, RaisesTheAudioTimeOutWithinTheStopTimeOut) {
  // The parameter picks the writer: false for TestWriter, true for TestAdvWriter. Both have video
  // on pin 0 and audio on pin 1, so the remaining steps are shared through CBaseRenderer.
  const bool advanced = GetParam();
  CComPtr<IBaseFilter> video = AddSource("video.mp4", L"video source", true);
  CComPtr<IBaseFilter> audio = AddSource("audio.mp4", L"audio source", true);
  CBaseRenderer* writer = nullptr;
  if (advanced) {
    auto* adv = new TestAdvWriter(1, 1);  // pins "Video 0" and "Audio 0"
    writer = adv;
    AddFilter(adv, L"writer");
  } else {
    writer = new TestWriter({L"video", L"audio"});
    AddFilter(writer, L"writer");
  }
  Connect(OutputOf(video, MEDIATYPE_Video), static_cast<CInputPin*>(writer->GetPin(0)));
  Connect(OutputOf(audio, MEDIATYPE_Audio), static_cast<CInputPin*>(writer->GetPin(1)));
  constexpr LONG kStopTimeoutMs = 1000;
  for (int pin : {0, 1}) static_cast<CInputPin*>(writer->GetPin(pin))->SetTimeoutParams({1, 0, kStopTimeoutMs, 0});

  ASSERT_EQ(control->Run(), S_OK);
  // Both feeds run for a while without an error.
  EXPECT_FALSE(WaitForEvent(EC_ERRORABORT, 1500));
  // Stops this one filter and not the graph, so the video feed and the writer keep running.
  ASSERT_EQ(audio->Stop(), S_OK);
  // The watchdog looks once a second: the error comes within the stop
  // time-out and two of its cycles.
  LONG_PTR error = 0;
  // 1000 ms of time-out plus two watchdog cycles of a second make 3000 ms; the other 500 ms allow
  // for a slow machine.
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, kStopTimeoutMs + 2500, &error));
  // The two writers report the same event with different codes, so the expected value depends on
  // the parameter.
  EXPECT_EQ(static_cast<HRESULT>(error), advanced ? E_FAIL : kAudioInputTimedOut);
}

INSTANTIATE_TEST_SUITE_P(Writers, AudioFeedStopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Replaces the default numeric suffix in the test name with the writer
                           // and pin under test.
                           return info.param ? "AdvRendererPinAudio0" : "BaseRendererPinAudio";
                         });

}  // namespace
}  // namespace BS
