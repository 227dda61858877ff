// The demux source and the null renderer in a filter graph.
#include "dshow/filters/demux_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "clip_fixture.h"
#include "com/cocreate.h"
#include "com/comptr.h"
#include "dshow/filters/platform_filters.h"
#include "dshow/graph_topology.h"
#include "strmbase/evcode.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/render_interfaces.h"
#include "support/grabber_callback.h"
#include "support/temp_dir.h"
#include "winbase/text.h"

namespace {

using orvatest::MakeClip;
using orvatest::TempDir;

// Limits each single GetEvent call, not the wait as a whole: any event that arrives starts a fresh
// 20 s, and a silent graph ends the wait instead of hanging the test.
constexpr LONG kEventWaitMs = 20000;

// QueryInterface adds a reference that the returned pointer owns, so a chained call such as
// Query<IMediaControl>(graph_)->Run() keeps the interface until the end of the full expression and
// then releases it.
template <class Interface>
CComPtr<Interface> Query(IUnknown* object) {
  CComPtr<Interface> result;
  object->QueryInterface(com::IidOf<Interface>(), reinterpret_cast<void**>(&result));
  return result;
}

// Uses EXPECT_EQ because the fatal ASSERT macros return without a value and can't be used in a
// function that returns one. A failed creation is recorded and the pointer still goes back to the
// caller.
CComPtr<IBaseFilter> Create(REFCLSID clsid) {
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
            S_OK);
  return filter;
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo hands out a counted reference to the owning filter; without this Release the
  // filter would never be freed.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

// The next EC_COMPLETE or EC_ERRORABORT of the graph (0 when none came in time).
LONG WaitForEnd(IUnknown* graph) {
  CComPtr<IMediaEvent> events = Query<IMediaEvent>(graph);
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // Other events are freed and skipped. When the timeout passes without an event, GetEvent returns
  // something other than S_OK and the loop ends with 0, which no caller takes for EC_COMPLETE.
  while (events->GetEvent(&code, &param1, &param2, kEventWaitMs) == S_OK) {
    // Event parameters can own strings or references, so each event fetched is freed, including
    // the one about to be returned; the code itself stays valid.
    events->FreeEventParams(code, param1, param2);
    if (code == EC_COMPLETE || code == EC_ERRORABORT) return code;
  }
  return 0;
}

struct PinCounts {
  LONGLONG samples = 0;
  BOOL ended = FALSE;
};

// The statistics come from the renderer's input pin rather than from the filter, which gives one
// sample count and one end-of-stream flag per connected stream. The byte total has to be fetched
// with them but is not used.
PinCounts CountsOf(IPin* pin) {
  PinCounts counts;
  LONGLONG bytes = 0;
  EXPECT_EQ(Query<IRendererPinStatistics>(pin)->GetStatistics(&counts.samples, &bytes, &counts.ended), S_OK);
  return counts;
}

// Notes each sample's start time and media time (the decode time) as a
// sample grabber shows them.
class TimesRecorder final : public orvatest::GrabberCallback {
 public:
  struct Times {
    REFERENCE_TIME start = 0;
    // Empty when the sample has no media time, so that a missing decode time can't pass for a
    // decode time of 0.
    std::optional<REFERENCE_TIME> decode;
  };

  // The times are copied out because the sample is only lent for the length of the call. The lock
  // covers the list, which streaming threads fill while the test thread may read it.
  HRESULT SampleCB(double, IMediaSample* sample) override {
    Times times;
    REFERENCE_TIME stop = 0;
    sample->GetTime(&times.start, &stop);
    REFERENCE_TIME decode = 0;
    if (sample->GetMediaTime(&decode, &stop) == S_OK) times.decode = decode;
    std::lock_guard guard(lock_);
    times_.push_back(times);
    return S_OK;
  }
  // Not expected to be called: BuildGraph passes 0 to SetCallback, which selects SampleCB.
  HRESULT BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  // Returns a copy made under the lock, so the caller can walk it without holding anything.
  std::vector<Times> Samples() {
    std::lock_guard guard(lock_);
    return times_;
  }

 private:
  std::mutex lock_;
  std::vector<Times> times_;
};

// The clip and its packet counts are made once and shared by the suite, while each test builds its
// own filters. The usual order in a test is BuildGraph, then a run, then Stop.
class DemuxSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // The result is only stored here; SetUp asserts it, so a failed ffmpeg run shows as a failure
    // in each test. One second at 25 fps gives 25 video frames, and -bf 2 allows the B pictures
    // that the decode time test depends on.
    made_ = MakeClip(
        "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -c:v libx264 -bf 2 -c:a aac -t 1",
        *dir_ / "clip.mp4");
    counts_ = orvatest::ProbePacketCounts(*dir_ / "clip.mp4");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(made_);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  void TearDown() override { CoUninitialize(); }

  static std::wstring Clip() { return winbase::ToWide((*dir_ / "clip.mp4").string()); }

  // A graph with the clip's source connected, pin by pin, to one null
  // renderer; with `callbacks`, output pin i goes through a sample grabber
  // that shows each sample to callbacks[i].
  void BuildGraph(bool live = false, const std::vector<ISampleGrabberCB*>& callbacks = {}) {
    // Lets go of an earlier graph before the address of graph_ is passed on as a raw out
    // parameter.
    graph_ = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    source_ = Create(CLSID_DemuxSource);
    renderer_ = Create(CLSID_NullRenderer);
    ASSERT_EQ(graph_->AddFilter(source_, L"source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_, L"renderer"), S_OK);
    // Load has to come before the pins are listed, since the output pins follow from the file's
    // streams. SetLive also belongs here, while the graph is stopped: a running source refuses it.
    ASSERT_EQ(Query<IFileSourceFilter>(source_)->Load(Clip().c_str(), nullptr), S_OK);
    ASSERT_EQ(Query<IDemuxSourceSettings>(source_)->SetLive(live), S_OK);
    const auto outputs = dshow::PinsOf(source_, PINDIR_OUTPUT);
    for (size_t i = 0; i < outputs.size(); ++i) {
      CComPtr<IPin> output = outputs[i];
      if (i < callbacks.size()) {
        CComPtr<IBaseFilter> grabber = Create(CLSID_SampleGrabber);
        ASSERT_EQ(graph_->AddFilter(grabber, (L"grabber " + std::to_wstring(i)).c_str()), S_OK);
        // The 0 selects SampleCB, which gets the sample itself and so can read its media time;
        // BufferCB would get only the bytes.
        ASSERT_EQ(Query<ISampleGrabber>(grabber)->SetCallback(callbacks[i], 0), S_OK);
        ASSERT_EQ(graph_->Connect(output, dshow::PinsOf(grabber, PINDIR_INPUT).front()), S_OK);
        // From here on the grabber's output stands in for the source's pin, so the Connect below
        // completes the chain of source, grabber and renderer.
        output = dshow::PinsOf(grabber, PINDIR_OUTPUT).front();
      }
      // The free pin is looked up anew for each output, because the renderer adds another free
      // input once one is taken. Two streams therefore leave three inputs.
      ASSERT_EQ(graph_->Connect(output, dshow::FreePinsOf(renderer_, PINDIR_INPUT).front()), S_OK);
    }
  }

  // Runs the graph to its EC_COMPLETE and checks that every packet arrived.
  void RunToCompletion() {
    ASSERT_EQ(Query<IMediaControl>(graph_)->Run(), S_OK);
    ASSERT_EQ(WaitForEnd(graph_), EC_COMPLETE);
    const auto inputs = dshow::PinsOf(renderer_, PINDIR_INPUT);
    ASSERT_EQ(inputs.size(), 3u);  // two streams and the free pin
    // BuildGraph connects the outputs in order, so input i carries stream i, the key that counts_
    // uses too. The third input is unconnected and is left out.
    for (int i = 0; i < 2; ++i) {
      const PinCounts counts = CountsOf(inputs[i]);
      EXPECT_EQ(counts.samples, counts_.at(i)) << i;
      EXPECT_TRUE(counts.ended) << i;
    }
  }

  static TempDir* dir_;
  static bool made_;
  // Packets per stream index of the clip, where 0 is video and 1 is audio.
  static std::map<int, int> counts_;
  TimesRecorder recorders_[2];  // outlive the graph, whose grabbers hold them
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IBaseFilter> source_;
  CComPtr<IBaseFilter> renderer_;
};
TempDir* DemuxSourceTest::dir_ = nullptr;
bool DemuxSourceTest::made_ = false;
std::map<int, int> DemuxSourceTest::counts_;

TEST_F(DemuxSourceTest, OffersOnePinPerStreamWithItsMediaTypes) {
  CComPtr<IBaseFilter> source = Create(CLSID_DemuxSource);
  ASSERT_EQ(Query<IFileSourceFilter>(source)->Load(Clip().c_str(), nullptr), S_OK);
  const auto pins = dshow::PinsOf(source, PINDIR_OUTPUT);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(PinName(pins[0]), L"Video");
  EXPECT_EQ(PinName(pins[1]), L"Audio");

  // Each row lists the subtypes in the order the pin must offer them, and GUID_NULL stands for the
  // end of the list. Video is asked for H264 and then AVC1 but not for a third type; audio must
  // give AAC and then S_FALSE.
  const GUID expected[2][2] = {{MEDIASUBTYPE_H264, MEDIASUBTYPE_AVC1}, {MEDIASUBTYPE_AAC, GUID_NULL}};
  for (int i = 0; i < 2; ++i) {
    CComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pins[i]->EnumMediaTypes(&types), S_OK);
    for (const GUID& subtype : expected[i]) {
      AM_MEDIA_TYPE* type = nullptr;
      ULONG fetched = 0;
      if (subtype == GUID_NULL) {
        EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
        break;
      }
      ASSERT_EQ(types->Next(1, &type, &fetched), S_OK);
      EXPECT_EQ(type->subtype, subtype);
      EXPECT_EQ(pins[i]->QueryAccept(type), S_OK);
      // Next passes ownership of the media type to the caller, and DeleteMediaType frees its
      // format block along with the structure.
      DeleteMediaType(type);
    }
  }

  LPOLESTR name = nullptr;
  ASSERT_EQ(Query<IFileSourceFilter>(source)->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), Clip());
  // GetCurFile returns a string from the COM task allocator, which the caller must free.
  CoTaskMemFree(name);
}

TEST_F(DemuxSourceTest, RefusesFilesItCannotDeliver) {
  {
    // The inner scope closes the stream, so the text is on disk before the filter opens the file.
    std::ofstream text(*dir_ / "notes.txt");
    text << "not a media file\n";
  }
  struct Case {
    std::filesystem::path path;
    HRESULT expected;
  };
  const Case cases[] = {
      {*dir_ / "missing.mp4", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {*dir_ / "notes.txt", VFW_E_INVALID_FILE_FORMAT},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh filter, as a filter takes one file only. The refused load must also
    // leave it without output pins.
    CComPtr<IBaseFilter> source = Create(CLSID_DemuxSource);
    EXPECT_EQ(Query<IFileSourceFilter>(source)->Load(winbase::ToWide(c.path.string()).c_str(), nullptr), c.expected);
    EXPECT_TRUE(dshow::PinsOf(source, PINDIR_OUTPUT).empty());
  }
  // One file per filter.
  CComPtr<IBaseFilter> source = Create(CLSID_DemuxSource);
  ASSERT_EQ(Query<IFileSourceFilter>(source)->Load(Clip().c_str(), nullptr), S_OK);
  EXPECT_EQ(Query<IFileSourceFilter>(source)->Load(Clip().c_str(), nullptr), E_UNEXPECTED);
  // The refused second load must not disturb the pins made by the first.
  EXPECT_EQ(dshow::PinsOf(source, PINDIR_OUTPUT).size(), 2u);
}

TEST_F(DemuxSourceTest, DeliversEveryUnitAndCompletesAgainAfterAStop) {
  BuildGraph();
  // Both runs are checked against the same counts_, so the renderer's statistics must start again
  // from zero with the second run; a running total would show twice the packets.
  RunToCompletion();
  ASSERT_EQ(Query<IMediaControl>(graph_)->Stop(), S_OK);
  // Stopping rewinds: the second run delivers the whole file again.
  RunToCompletion();
  ASSERT_EQ(Query<IMediaControl>(graph_)->Stop(), S_OK);
  // EC_COMPLETE came once per run.
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // The timeout of 0 only drains what is already queued. Each RunToCompletion took one EC_COMPLETE
  // off the queue, so one found here would be a surplus.
  while (Query<IMediaEvent>(graph_)->GetEvent(&code, &param1, &param2, 0) == S_OK) {
    EXPECT_NE(code, EC_COMPLETE);
    Query<IMediaEvent>(graph_)->FreeEventParams(code, param1, param2);
  }
}

TEST_F(DemuxSourceTest, LiveSourceKeepsToTheStreamTimeAndTakesSettingsOnlyWhenStopped) {
  BuildGraph(/*live=*/true);
  // Taken before Run, so start-up time can only lengthen the measured span. Frame 24 of the clip,
  // counted from 0, is due at 24 * 40 = 960 ms, and the bound of 900 ms leaves 60 ms of slack.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Query<IMediaControl>(graph_)->Run(), S_OK);
  EXPECT_EQ(Query<IDemuxSourceSettings>(source_)->SetLive(FALSE), VFW_E_NOT_STOPPED);
  ASSERT_EQ(WaitForEnd(graph_), EC_COMPLETE);
  // The last video frame of the one-second clip is due at 0.96 s.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // Pacing must not cost samples: the video count has to equal the file's.
  EXPECT_EQ(CountsOf(dshow::PinsOf(renderer_, PINDIR_INPUT)[0]).samples, counts_.at(0));
  ASSERT_EQ(Query<IMediaControl>(graph_)->Stop(), S_OK);
}

// Paused, a live source has no stream time and waits for its samples on the
// request event: the commands that come meanwhile end the wait.
TEST_F(DemuxSourceTest, LiveSourceWaitingWhilePausedAnswersCommands) {
  BuildGraph(/*live=*/true);
  ASSERT_EQ(Query<IMediaControl>(graph_)->Pause(), S_OK);
  // Stop has to end the source's wait; if it didn't, the test would hang here. The run that
  // follows shows that the interrupted wait lost no video sample.
  ASSERT_EQ(Query<IMediaControl>(graph_)->Stop(), S_OK);
  ASSERT_EQ(Query<IMediaControl>(graph_)->Run(), S_OK);
  ASSERT_EQ(WaitForEnd(graph_), EC_COMPLETE);
  EXPECT_EQ(CountsOf(dshow::PinsOf(renderer_, PINDIR_INPUT)[0]).samples, counts_.at(0));
  ASSERT_EQ(Query<IMediaControl>(graph_)->Stop(), S_OK);
}

// Each sample carries the file's decode time as its media time: B pictures
// make video's presentation run ahead of it by the file's own offsets; AAC
// is decoded when it is presented.
TEST_F(DemuxSourceTest, SamplesCarryTheFilesDecodeTimesAsMediaTimes) {
  // Output 0 is video and output 1 is audio, so the recorders are indexed by stream.
  BuildGraph(false, {&recorders_[0], &recorders_[1]});
  ASSERT_EQ(Query<IMediaControl>(graph_)->Run(), S_OK);
  ASSERT_EQ(WaitForEnd(graph_), EC_COMPLETE);
  ASSERT_EQ(Query<IMediaControl>(graph_)->Stop(), S_OK);

  const std::vector<double> videoOffsets = orvatest::ProbeReorderOffsetsMs(*dir_ / "clip.mp4", 0);
  const auto video = recorders_[0].Samples();
  // Samples and offsets are paired by position, which works because both follow the order of the
  // file's packets. Equal sizes also keep the index below in range.
  ASSERT_EQ(video.size(), videoOffsets.size());
  bool reordered = false;
  for (size_t i = 0; i < video.size(); ++i) {
    ASSERT_TRUE(video[i].decode.has_value()) << i;
    // Reference times count 100 ns units, 10000 to the millisecond: a start of 800000 with a
    // decode time of 0 gives 80 ms. The tolerance of 0.01 ms is 100 units.
    EXPECT_NEAR(static_cast<double>(video[i].start - *video[i].decode) / 10000.0, videoOffsets[i], 0.01) << i;
    // Without at least one positive offset, a source that simply copied the start time into the
    // media time would pass as well.
    reordered = reordered || videoOffsets[i] > 0;
  }
  EXPECT_TRUE(reordered) << "the clip has B pictures";
  const auto audio = recorders_[1].Samples();
  ASSERT_EQ(static_cast<int>(audio.size()), counts_.at(1));
  // Comparing optionals makes a sample without a media time fail too, instead of reading an empty
  // value.
  for (const TimesRecorder::Times& times : audio) EXPECT_EQ(times.decode, std::optional(times.start));
}

TEST(NullRenderer, IsARendererThatAlwaysKeepsAFreeInputPin) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    // The inner scope releases the renderer before CoUninitialize runs.
    CComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
    EXPECT_EQ(Query<IAMFilterMiscFlags>(renderer)->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_RENDERER);
    EXPECT_EQ(dshow::PinsOf(renderer, PINDIR_INPUT).size(), 1u);
    EXPECT_TRUE(dshow::PinsOf(renderer, PINDIR_OUTPUT).empty());
    // Any type is accepted.
    CMediaType anything(&MEDIATYPE_Text);
    // The type names a major type and nothing more, with no subtype or format for the pin to go
    // by.
    EXPECT_EQ(dshow::PinsOf(renderer, PINDIR_INPUT)[0]->QueryAccept(&anything), S_OK);
  }
  CoUninitialize();
}

}  // namespace
