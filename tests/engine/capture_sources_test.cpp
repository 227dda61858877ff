// The engine's sources: capture device enumeration
// with a scriptable device backend and with the synthetic devices, format
// negotiation tables, the capability query, crossbar routing, device checks,
// source modes, audio source selection, and a graph built by the engine's
// source steps delivering the configured format at sample grabbers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "../platform/dshow/test_filters.h"
#include "capture/synthetic_devices.h"
#include "common/event_handle.h"
#include "engine/pipeline/capture_format.h"
#include "engine/pipeline/graph_utils.h"
#include "engine_fixture.h"
#include "fake_capture.h"
#include "strmbase/render_interfaces.h"
#include "support/grabber_callback.h"

namespace enginetest {
namespace {

using engine::CGraphBuilder;
using engine::GraphKind;

// Intervals are in units of 100 ns, so frames per second are 10,000,000 divided by the value:
// 333333 is 30, 400000 is 25 and 666666 is 15.
std::vector<REFERENCE_TIME> Intervals(std::initializer_list<REFERENCE_TIME> list) { return list; }

// Describes one fixed size, unlike the capabilities built from a SizeRange, which cover many
// sizes.
capture::Capability Video(const GUID& subtype, LONG width, LONG height, std::vector<REFERENCE_TIME> intervals) {
  return capture::VideoCapability(subtype, SIZE{width, height}, std::move(intervals));
}

// Returns a factory and not a stream: the lambda keeps its own copy of the capabilities and makes
// a new stream at each call, so one moniker can be bound repeatedly. `start` is handed to the
// stream; with kBusy there, the busy test reports the device as busy.
std::function<std::unique_ptr<capture::Stream>()> Camera(std::vector<capture::Capability> caps, HRESULT start = S_OK) {
  return [caps, start] { return std::make_unique<FakeCameraStream>(caps, start); };
}

// Starts with the synthetic devices listed. A test that needs scripted ones calls UseDevices,
// fills the fake's lists and then calls Enumerate, in that order, because the engine's lists are
// replaced by what the fake holds at that moment.
class SourcesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseSyntheticDevices();
    ASSERT_LT(pattern_, static_cast<int>(engine_->VideoDeviceNames().size()));
    ASSERT_LT(tone_, static_cast<int>(engine_->AudioDeviceNames().size()));
  }
  // Writes each setting that the negotiation tests vary, defaults included. This matters in loops:
  // a negotiation can write the size it found back into the settings, and the next case must not
  // inherit it.
  void Request(int width, int height, double rate, int allowClosest = 0, int ntsc = 0) {
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_videoWidth[0] = width;
      s.m_videoHeight[0] = height;
      s.m_videoFrameRate[0] = rate;
      s.m_allowClosestMediaTypeForAllGuids = allowClosest;
      s.m_forceNtscRate = ntsc;
      // The value is an index into the colour format list of the source; -1 selects no entry, so
      // the search keeps its own order of subtypes.
      s.m_colorspace[0] = -1;
    });
  }
  // Replaces the engine's device lists by the fake backend's.
  void UseDevices(FakeDeviceEnumerator*& devices) {
    // `enumerator_` holds the reference that keeps the fake alive. The raw pointer given to the
    // test is only for filling the lists and setting failures.
    enumerator_ = FakeDeviceEnumerator::Make(&devices);
    fake_ = devices;
  }
  void Enumerate() { engine_->EnumerateCaptureDevices(enumerator_); }

  CComPtr<ICreateDevEnum> enumerator_;
  FakeDeviceEnumerator* fake_ = nullptr;
};

// ---- enumeration

TEST_F(SourcesTest, EnumerationNamesHardwareFlagAndPreselection) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  // The two display names differ in their prefix, `@device:pnp:` against `@device:sw:`. The
  // expected preselection depends on this: "Soft Cam" is passed over because of its path.
  const std::wstring hw = L"@device:pnp:\\\\?\\usb#vid_046d";
  const std::wstring sw = L"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Soft";
  devices->video = {
      FakeMoniker::Make({{L"Description", L"Described Cam"}, {L"FriendlyName", L"Other"}}, hw),  // never hardware
      FakeMoniker::Make({{L"FriendlyName", L"Soft Cam"}}, sw),
      FakeMoniker::Make({{L"FriendlyName", L"ManyCam Virtual Webcam"}}, hw),  // never preselected
      FakeMoniker::Make({{L"DevicePath", L"\\\\?\\usb#x"}}, hw),              // no name
      FakeMoniker::Make({{L"FriendlyName", L"No bag"}}, hw, nullptr, false),  // skipped
      FakeMoniker::Make({{L"FriendlyName", L"Blackmagic WDM Capture"}}, hw),
  };
  devices->audio = {FakeMoniker::Make({{L"FriendlyName", L"Mikrofon (ManyCam Virtual Micro"}}, hw),
                    FakeMoniker::Make({{L"FriendlyName", L"Line In"}}, hw)};
  Enumerate();
  EXPECT_EQ(engine_->VideoDeviceNames(),
            (std::vector<std::wstring>{L"Described Cam", L"Soft Cam", L"ManyCam Virtual Webcam", L"UnknownDevice",
                                       L"Blackmagic WDM Capture"}));
  // The capture card's fake audio device comes first, ahead of the audio inputs.
  EXPECT_EQ(engine_->AudioDeviceNames(), (std::vector<std::wstring>{L"Blackmagic WDM Capture",
                                                                    L"Mikrofon (ManyCam Virtual Micro", L"Line In"}));
  // Index 3 is the first entry that qualifies: 0 is named by its Description, 1 has a software
  // path and 2 is the virtual webcam. The card at 4 has the hardware path too but comes later. It
  // is at 4 and not 5 because the device without a property bag gets no index.
  EXPECT_EQ(engine_->Settings().m_videoSource[0], 3);
  // The card's added entry takes index 0 and moves the real inputs up by one. The virtual
  // microphone at 1 is passed over, which leaves "Line In" at 2.
  EXPECT_EQ(engine_->Settings().m_audioSource, 2);
  const std::string log = LogText();
  EXPECT_TRUE(InOrder(log, {"Get Video Capture Devices", "found video device 0: Described Cam",
                            "found video device 3: UnknownDevice", "preselecting video device 3: UnknownDevice",
                            "detected Blackmagic WDM Capture: adding fake audio device", "Get Audio Capture Devices",
                            "preselecting audio device 2: Line In"}));
  EXPECT_NE(log.find("Get description FAILED, get Friendly Name FAILED too :("), std::string::npos);
  EXPECT_NE(log.find("Can't bind to property bag"), std::string::npos);
}

TEST_F(SourcesTest, EmptyAndFailingCategoriesKeepTheSelection) {
  // 7 is a marker that no enumeration of an empty list could produce, so finding it afterwards
  // shows that the selection was not touched.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_videoSource[0] = 7; });
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  // Only the audio category fails; the video list is just left empty. The two cases end in
  // different log lines but both give an empty name list.
  devices->audioFailure = E_OUTOFMEMORY;
  Enumerate();
  EXPECT_TRUE(engine_->VideoDeviceNames().empty());
  EXPECT_TRUE(engine_->AudioDeviceNames().empty());
  EXPECT_EQ(engine_->Settings().m_videoSource[0], 7);
  EXPECT_NE(LogText().find("No Video Devices ?"), std::string::npos);
  EXPECT_NE(LogText().find("Can't create ClassEnumerator object for category {33D9A762-90C8-11D0-BD43-0A0C911CE86}"),
            std::string::npos);
}

TEST_F(SourcesTest, TheSyntheticDevicesAreListedAsSoftwareDevices) {
  EXPECT_EQ(pattern_, static_cast<int>(engine_->VideoDeviceNames().size()) - 2);  // listed last, then the quadrants
  EXPECT_EQ(IndexOf(engine_->VideoDeviceNames(), capture::kQuadrantsName), pattern_ + 1);
  EXPECT_EQ(tone_, static_cast<int>(engine_->AudioDeviceNames().size()) - 1);
  EXPECT_NE(LogText().find("found video device " + std::to_string(pattern_) + ": Test Pattern"), std::string::npos);
  // Being listed is not enough to be chosen: the synthetic devices count as software, so
  // enumeration must not select the pattern by itself.
  EXPECT_EQ(LogText().find("preselecting video device " + std::to_string(pattern_)), std::string::npos);
}

TEST_F(SourcesTest, BindingByIndexAndTheDeviceName) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  // The second device has no stream factory. It can be listed by name, but binding it fails, as
  // with a device pulled out after the enumeration.
  devices->video = {FakeMoniker::Make({{L"FriendlyName", L"Cam A"}}, L"@device:pnp:a",
                                      Camera({Video(MEDIASUBTYPE_YUY2, 640, 480, Intervals({333333}))})),
                    FakeMoniker::Make({{L"FriendlyName", L"Gone"}}, L"@device:pnp:b")};
  Enumerate();
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(engine_->GetCaptureDevice(true, 0, &filter), S_OK);
  EXPECT_TRUE(filter);
  // The pointer must be empty before it is used as an out parameter again, or the reference it
  // holds would be overwritten and leaked.
  filter.Release();
  EXPECT_TRUE(FAILED(engine_->GetCaptureDevice(true, 1, &filter)));  // unplugged
  EXPECT_NE(LogText().find("GetCaptureDevice - Failed to create capture filter (Moniker->BindToObject)"),
            std::string::npos);
  std::wstring name;
  // GetDeviceName prefers Description to FriendlyName. With neither it still succeeds and gives
  // "Unknown", while the enumeration lists such a device as "UnknownDevice". Only a property bag
  // that can't be bound makes it fail.
  CComPtr<IMoniker> described = FakeMoniker::Make({{L"Description", L"D"}, {L"FriendlyName", L"F"}}, L"x");
  EXPECT_EQ(CGraphBuilder::GetDeviceName(described, &name), S_OK);
  EXPECT_EQ(name, L"D");
  CComPtr<IMoniker> nameless = FakeMoniker::Make({}, L"x");
  EXPECT_EQ(CGraphBuilder::GetDeviceName(nameless, &name), S_OK);
  EXPECT_EQ(name, L"Unknown");
  CComPtr<IMoniker> unbound = FakeMoniker::Make({}, L"x", nullptr, false);
  EXPECT_EQ(CGraphBuilder::GetDeviceName(unbound, &name), E_FAIL);
}

// ---- format negotiation

struct Negotiated {
  HRESULT result;
  // What the engine holds as the capture format after the call, whether or not the call succeeded.
  engine::CaptureFormat actual;
  // The types the fake was asked to set, in order. The tests use it to tell how many attempts were
  // made and which subtype came first.
  std::vector<CMediaType> asked;
};

// Runs the engine's format search against a fake stream configuration, with no device or graph
// involved. Settings have to be in place before Negotiate is called.
class NegotiationTest : public SourcesTest {
 protected:
  Negotiated Negotiate(std::vector<capture::Capability> caps, SIZE reported = {0, 0}) {
    FakeStreamConfig* raw = nullptr;
    CComPtr<IAMStreamConfig> config = FakeStreamConfig::Make(std::move(caps), &raw);
    // The default of 0x0 leaves the fake's answer alone. Another size makes it report that size
    // whatever was set, which imitates a device that accepts a format and ignores it.
    raw->reportedSize = reported;
    // The members of a braced initializer are evaluated from left to right, so the actual format
    // is read after SetAppropriateFormat has run. Swapping the first two members of Negotiated
    // would break this.
    Negotiated n{engine_->SetAppropriateFormat(config, 0), engine_->ActualCaptureFormat(), {}};
    // Copied here because `raw` is valid only as long as `config` holds the object, which ends
    // with this method.
    n.asked = raw->asked;
    return n;
  }
};

// Unpacks size and interval so that a media type can be compared field by field; the other members
// of the candidate keep their defaults.
engine::FormatCandidate HeaderOf(const AM_MEDIA_TYPE& type) {
  engine::FormatCandidate c;
  engine::GetBitmapHeader(type, &c.width, &c.height, &c.interval);
  return c;
}

TEST_F(NegotiationTest, ExactSizeRateAndColourFormat) {
  Request(1280, 720, 30);
  // MJPG is offered first and matches size and rate too, yet YUY2 is taken: the engine's order of
  // subtypes decides, not the device's. HDYC, UYVY and YVYU are tried before it and find nothing,
  // so the device is asked to set a format just once.
  const Negotiated n = Negotiate({Video(MEDIASUBTYPE_MJPG, 1280, 720, Intervals({333333, 666666})),
                                  Video(MEDIASUBTYPE_YUY2, 1280, 720, Intervals({333333, 400000, 666666}))});
  ASSERT_EQ(n.result, S_OK);
  ASSERT_EQ(n.asked.size(), 1u);
  EXPECT_EQ(n.asked[0].subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(n.actual.width, 1280);
  EXPECT_EQ(n.actual.height, 720);
  EXPECT_EQ(n.actual.interval, 333333);
  EXPECT_TRUE(InOrder(LogText(), {"FindSuitableMediaType: HDYC", "FindSuitableMediaType: UYVY",
                                  "FindSuitableMediaType: YVYU", "FindSuitableMediaType: YUY2",
                                  "Found exact matching media type"}));
}

TEST_F(NegotiationTest, TheWildcardTakesTheClosestSize) {
  // With allowClosest at 0 a named subtype has to match the size exactly, so each of them fails
  // for 1920x1080. The wildcard pass at the end accepts the nearest size, and 1280x720 is nearer
  // than 640x480.
  Request(1920, 1080, 30, /*allowClosest=*/0);
  const Negotiated n = Negotiate({Video(MEDIASUBTYPE_YUY2, 640, 480, Intervals({333333})),
                                  Video(MEDIASUBTYPE_YUY2, 1280, 720, Intervals({333333}))});
  ASSERT_EQ(n.result, S_OK);
  EXPECT_EQ(n.actual.width, 1280);
  EXPECT_EQ(n.actual.height, 720);
  // The size found replaces the requested one in the settings, so later readers see what the
  // device really delivers.
  EXPECT_EQ(engine_->Settings().m_videoWidth[0], 1280);
  EXPECT_EQ(engine_->Settings().m_videoHeight[0], 720);
  EXPECT_NE(LogText().find("Using closest mediatype: 1280x720"), std::string::npos);
  EXPECT_NE(LogText().find("Find suitable media type params 3 failed"), std::string::npos);  // YUY2 itself
}

TEST_F(NegotiationTest, TableOfSizesRatesAndFlags) {
  // Smallest size, largest size and step. A width of 1000 lies between the steps 992 (160 + 52 *
  // 16) and 1008 and goes down to 992; a height of 562 goes down to 560 (120 + 55 * 8).
  const capture::SizeRange range{{160, 120}, {1920, 1080}, {16, 8}};
  const struct {
    int width, height;
    double rate;
    int ntsc;
    std::vector<capture::Capability> caps;
    int setWidth, setHeight;
    // Derived from the rate: 25 gives 10,000,000 / 25 = 400000. The NTSC flag turns 30 into
    // 30000/1001, which is 333667 after rounding. 120 would be 83333, shorter than the device's
    // shortest interval, and is raised to 333333. In the first two cases the value is not listed
    // by the device but lies between its limits, which is enough.
    REFERENCE_TIME interval;
  } cases[] = {
      // granularity 16: 1000 -> 992 (and 8: 562 -> 560)
      {1000, 562, 25, 0, {capture::VideoCapability(MEDIASUBTYPE_YUY2, range, {333333, 1000000})}, 992, 560, 400000},
      // NTSC: 30 frame/s asks 333667
      {640, 480, 30, 1, {Video(MEDIASUBTYPE_YUY2, 640, 480, Intervals({166666, 1000000}))}, 640, 480, 333667},
      // a rate outside the device's range is clamped (closest accepted for every subtype)
      {640, 480, 120, 0, {Video(MEDIASUBTYPE_UYVY, 640, 480, Intervals({333333, 666666}))}, 640, 480, 333333},
  };
  for (const auto& c : cases) {
    Request(c.width, c.height, c.rate, /*allowClosest=*/1, c.ntsc);
    const Negotiated n = Negotiate(c.caps);
    ASSERT_EQ(n.result, S_OK) << c.width;
    EXPECT_EQ(n.actual.width, c.setWidth) << c.width;
    EXPECT_EQ(n.actual.height, c.setHeight) << c.width;
    EXPECT_EQ(n.actual.interval, c.interval) << c.width;
    ASSERT_FALSE(n.asked.empty());
    // Checks the type the device received as well, so that the engine's own record can't agree
    // with the table while the device was asked for something else.
    EXPECT_EQ(HeaderOf(n.asked.back()).interval, c.interval);
  }
}

TEST_F(NegotiationTest, FrameRateZeroBecomesTwentyFiveAndStays) {
  // A rate of 0 has no interval, as it would mean dividing by zero. The engine puts 25 in its
  // place, giving 400000, and stores it in the settings with a warning to the host.
  Request(640, 480, 0);
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(engine_->GetCaptureDevice(true, pattern_, &filter), S_OK);
  EXPECT_EQ(engine_->ConfigureVideoCaptureDevice(filter, 0), S_OK);
  EXPECT_EQ(engine_->Settings().m_videoFrameRate[0], 25.0);
  EXPECT_EQ(engine_->ActualCaptureFormat().interval, 400000);
  EXPECT_NE(LogText().find("OnEvent(warning)=the video frame rate 0 is below 1: capturing at 25 frames/s"),
            std::string::npos);
}

TEST_F(NegotiationTest, TheHostsColourFormatComesFirst) {
  // The order matters: QueryCap fills the store for slot 0, and CollectColorSpaces builds from it
  // the list that m_colorspace indexes. Without both, index 1 would have no I420 to point to.
  engine_->QueryCap(pattern_, 0);
  ASSERT_EQ(engine_->CollectColorSpaces(320, 240, 0), 3);
  const std::vector<std::wstring> formats = engine_->ColorSpaceList(0);
  EXPECT_EQ(formats, (std::vector<std::wstring>{L"YUY2", L"I420", L"RGB24"}));
  Request(320, 240, 30);
  // Set after Request, which resets the colour format to -1.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_colorspace[0] = 1; });  // I420
  const Negotiated n = Negotiate({Video(MEDIASUBTYPE_YUY2, 320, 240, Intervals({333333, 1000000})),
                                  Video(MEDIASUBTYPE_I420, 320, 240, Intervals({333333, 1000000}))});
  ASSERT_EQ(n.result, S_OK);
  ASSERT_EQ(n.asked.size(), 1u);
  EXPECT_EQ(n.asked[0].subtype, MEDIASUBTYPE_I420);
  const std::string log = LogText();
  const std::size_t first = log.find("FindSuitableMediaType: ");
  ASSERT_NE(first, std::string::npos);
  // 27 characters are the 23 of the prefix, with its space, and the four of the subtype name.
  EXPECT_EQ(log.substr(first, 27), "FindSuitableMediaType: I420");  // tried before HDYC
}

TEST_F(NegotiationTest, ARateTheQueryDidNotListSnapsToTheNearestListedOne) {
  // The rates used for snapping come from this query of the pattern device, not from the fake
  // configuration passed to Negotiate, whose wide interval range would accept 24.4 as it is.
  engine_->QueryCap(pattern_, 0);  // 1 to 60 frame/s listed for every size
  // The distances are 6830 to the interval of 24 frames/s and 9836 to that of 25, so 24 is chosen.
  Request(320, 240, 24.4);  // 409836: nearer 24 (416666) than 25 (400000)
  const Negotiated n = Negotiate({Video(MEDIASUBTYPE_YUY2, 320, 240, Intervals({166666, 10000000}))});
  ASSERT_EQ(n.result, S_OK);
  EXPECT_NEAR(static_cast<double>(n.actual.interval), 416666.0, 1.0);  // 24 frame/s
  EXPECT_NE(LogText().find("CheckIfFramerateIsActuallySupportedByCamera: setting interval to"), std::string::npos);
  EXPECT_EQ(engine_->Settings().m_videoFrameRate[0], 24.4);  // the host's rate stays
}

TEST_F(NegotiationTest, ADeviceThatIgnoresTheSizeIsReportedAndTheNextFormatTried) {
  Request(1280, 720, 30);
  // Both formats match the request exactly, so the search has no reason of its own to fail. Only
  // the 640x480 read back afterwards makes the engine reject each attempt and go on.
  const Negotiated n = Negotiate({Video(MEDIASUBTYPE_YUY2, 1280, 720, Intervals({333333})),
                                  Video(MEDIASUBTYPE_I420, 1280, 720, Intervals({333333}))},
                                 SIZE{640, 480});
  EXPECT_EQ(n.result, E_FAIL);
  EXPECT_GE(n.asked.size(), 2u);  // YUY2, then I420, then the wildcard
  // The return value is a plain E_FAIL; the specific code and the advice for the user are kept in
  // the engine's last error.
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040501));
  EXPECT_NE(engine_->LastErrorMessage().find(L"It is advised to choose following resolution: 640x480"),
            std::wstring::npos);
  // A size that was refused must not reach the settings, in contrast to the wildcard case, where
  // the closest size was accepted by the device and written back.
  EXPECT_EQ(engine_->Settings().m_videoWidth[0], 1280);  // unchanged
}

TEST_F(NegotiationTest, NoFormatAtAllIsReportedToo) {
  Request(640, 480, 30);
  std::vector<capture::Capability> none;
  none.push_back(Video(MEDIASUBTYPE_YUY2, 320, 240, Intervals({333333})));
  // The size would not match either, but the closest one could still be taken. Changing the format
  // type removes the entry from the search entirely, so the device is never asked to set anything.
  none.back().type.SetFormatType(&FORMAT_None);  // not a video format the search considers
  const Negotiated n = Negotiate(none);
  EXPECT_EQ(n.result, E_FAIL);
  EXPECT_TRUE(n.asked.empty());
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040501));
  EXPECT_NE(engine_->LastErrorMessage().find(L"It is advised to choose following resolution: "),
            std::wstring::npos);
  EXPECT_NE(LogText().find("no suitable video format found!"), std::string::npos);
}

TEST(CaptureFormatHelpers, SubtypeNamesAndBitmapHeaders) {
  EXPECT_EQ(engine::GetSubtypeName(MEDIASUBTYPE_YUY2), L"YUY2");
  EXPECT_EQ(engine::GetSubtypeName(MEDIASUBTYPE_MJPG), L"MJPG");
  EXPECT_EQ(engine::GetSubtypeName(MEDIASUBTYPE_RGB24), L"RGB24");
  EXPECT_EQ(engine::GetSubtypeName(MEDIASUBTYPE_RGB565), L"RGB565");
  // A format type GUID is not a subtype, so the lookup finds no name and returns the fallback
  // text.
  EXPECT_EQ(engine::GetSubtypeName(FORMAT_VideoInfo), L"UNKNOWN");
  // 10,000,000 / 29.97 is 333667 after rounding, the same interval that 30 frames/s gets with the
  // NTSC flag.
  EXPECT_EQ(engine::IntervalOfRate(29.97), 333667);
  EXPECT_EQ(engine::IntervalOfRate(25), 400000);
  capture::Capability cap = Video(MEDIASUBTYPE_YUY2, 640, 480, Intervals({333333}));
  ASSERT_TRUE(engine::SetBitmapHeader(cap.type, 320, 240, 400000, 16));
  // The sample size follows from the new header: 320 * 240 pixels at 16 bits, or 2 bytes, are
  // 153600 bytes. The old 640x480 value must not remain.
  EXPECT_EQ(cap.type.lSampleSize, 320u * 240 * 2);
  const engine::FormatCandidate c = HeaderOf(cap.type);
  EXPECT_EQ(c.width, 320);
  EXPECT_EQ(c.height, 240);
  EXPECT_EQ(c.interval, 400000);
}

// ---- capability query

TEST_F(SourcesTest, TheQueryListsTheSyntheticDevicesSizesFormatsAndRates) {
  // The second argument is the slot that keeps the result. Each Collect call then builds a list
  // from that slot and returns its length, and the matching List call reads it, so Collect has to
  // come first.
  engine_->QueryCap(pattern_, 0);
  ASSERT_EQ(engine_->CollectResolutions(0), 13);
  EXPECT_EQ(engine_->ResolutionList(0).front(), std::make_pair(160, 120));
  EXPECT_EQ(engine_->ResolutionList(0).back(), std::make_pair(1920, 1080));
  ASSERT_EQ(engine_->CollectColorSpaces(1280, 720, 0), 3);
  EXPECT_EQ(engine_->ColorSpaceList(0), (std::vector<std::wstring>{L"YUY2", L"I420", L"RGB24"}));
  ASSERT_EQ(engine_->CollectFrameRates(1280, 720, L"I420", 0), 10);
  const std::vector<double> rates = engine_->FrameRateList(0);
  EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
  EXPECT_NEAR(rates.front(), 1.0, 1e-3);
  EXPECT_NEAR(rates.back(), 60.0, 1e-3);
  EXPECT_EQ(engine_->ColorSpaceGuids().at(L"I420"), MEDIASUBTYPE_I420);
  EXPECT_NE(LogText().find("QueryCap: using IAMVideoControl"), std::string::npos);
  // Nothing was queried into slot 2, so it gives an empty list and not the data of slot 0.
  EXPECT_EQ(engine_->CollectResolutions(2), 0);
}

TEST_F(SourcesTest, TheQueryListsAFakeCamerasCapabilities) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  devices->video = {FakeMoniker::Make(
      {{L"FriendlyName", L"Webcam"}}, L"@device:pnp:webcam",
      Camera({Video(MEDIASUBTYPE_YUY2, 1280, 720, Intervals({333333, 666666})),
              Video(MEDIASUBTYPE_YUY2, 640, 480, Intervals({333333, 400000, 666666})),
              Video(MEDIASUBTYPE_MJPG, 640, 480, Intervals({166666, 333333})),
              Video(MEDIASUBTYPE_MJPG, 1280, 720, Intervals({333333}))}))};
  Enumerate();
  engine_->QueryCap(0, 1);
  ASSERT_EQ(engine_->CollectResolutions(1), 2);
  // The camera names 1280x720 first, but the list is in ascending order. Each size appears once
  // although two subtypes offer it.
  EXPECT_EQ(engine_->ResolutionList(1)[0], std::make_pair(640, 480));
  ASSERT_EQ(engine_->CollectColorSpaces(640, 480, 1), 2);
  EXPECT_EQ(engine_->ColorSpaceList(1), (std::vector<std::wstring>{L"YUY2", L"MJPG"}));
  // Rates belong to one size and one subtype. MJPG offers 60 frames/s at 640x480 (166666), and a
  // list merged over the subtypes would have four entries.
  ASSERT_EQ(engine_->CollectFrameRates(640, 480, L"YUY2", 1), 3);
  const std::vector<double> rates = engine_->FrameRateList(1);
  EXPECT_NEAR(rates[0], 15.0, 1e-3);
  EXPECT_NEAR(rates[1], 25.0, 1e-3);
  EXPECT_NEAR(rates[2], 30.0, 1e-3);
  // "SkipDriverQuery": the store keeps the previous device's data
  engine_->SetConfig(L"SkipDriverQuery", L"1");
  engine_->QueryCap(0, 1);
  EXPECT_EQ(engine_->CollectResolutions(1), 2);
  EXPECT_NE(LogText().find("SkipDriverQuery  - QueryCap exit"), std::string::npos);
}

// The query reads formats from a second filter of the device and never opens the device.
TEST_F(SourcesTest, TheQueryNeverStartsTheDevice) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  // The counter is shared by each stream that the factory makes, so a start is counted whichever
  // filter instance of the device caused it. It is atomic because a stream may be started on
  // another thread.
  auto starts = std::make_shared<std::atomic<int>>(0);
  const std::vector<capture::Capability> caps = {Video(MEDIASUBTYPE_YUY2, 320, 240, Intervals({333333}))};
  devices->video = {FakeMoniker::Make({{L"FriendlyName", L"Cam"}}, L"@device:pnp:cam", [caps, starts] {
    return std::make_unique<FakeCameraStream>(caps, S_OK, starts);
  })};
  Enumerate();
  engine_->QueryCap(0, 0);
  EXPECT_EQ(engine_->CollectResolutions(0), 1);
  EXPECT_EQ(starts->load(), 0);
  EXPECT_GE(engine_->CheckIfDeviceIsBusy(true, 0), 0);  // the busy test does open it
  EXPECT_EQ(starts->load(), 1);
}

TEST_F(SourcesTest, ACaptureCardRangeOffersTheStandardSizesOfItsFirstCapability) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  const capture::SizeRange range{{32, 32}, {1920, 1080}, {2, 2}};
  devices->video = {FakeMoniker::Make({{L"FriendlyName", L"Card"}}, L"@device:pnp:card",
                                      Camera({capture::VideoCapability(MEDIASUBTYPE_UYVY, range, {333333}),
                                              capture::VideoCapability(MEDIASUBTYPE_YUY2, range, {333333})}))};
  Enumerate();
  engine_->QueryCap(0, 0);
  engine_->CollectResolutions(0);
  const std::vector<std::pair<int, int>> sizes = engine_->ResolutionList(0);
  // Asking for exactly one match also rules out duplicates, which could arise because both
  // capabilities cover the same range.
  auto has = [&](int w, int h) { return std::count(sizes.begin(), sizes.end(), std::make_pair(w, h)) == 1; };
  EXPECT_TRUE(has(32, 32));
  EXPECT_TRUE(has(320, 240));
  EXPECT_TRUE(has(1280, 720));
  EXPECT_TRUE(has(1920, 1080));   // through MaxOutputSize
  EXPECT_FALSE(has(1920, 1280));  // above the range
  EXPECT_EQ(engine_->CollectColorSpaces(320, 240, 0), 1);  // only the first capability adds standard sizes
  // The largest size comes from each capability itself, so both UYVY and YUY2 are offered there,
  // while 320x240 was added for UYVY alone.
  EXPECT_EQ(engine_->CollectColorSpaces(1920, 1080, 0), 2);
}

TEST_F(SourcesTest, TheFormatIsTakenBackFromTheDevice) {
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(engine_->GetCaptureDevice(true, pattern_, &filter), S_OK);
  CComPtr<IPin> pin;
  ASSERT_TRUE(engine::FindCapturePin(filter, L"test", pin));
  CComQIPtr<IAMStreamConfig> config(pin.p);
  capture::Capability cap = Video(MEDIASUBTYPE_YUY2, 1280, 720, Intervals({416666}));
  engine::SetBitmapHeader(cap.type, 1280, 720, 416666, 16);
  // The format is set on the device's own pin and not through the engine, so the settings checked
  // below can only have been read back from the device.
  ASSERT_EQ(config->SetFormat(&cap.type), S_OK);
  // Detach hands over the test's reference without releasing it, so `filter` is empty from here
  // on.
  EXPECT_TRUE(engine_->SetGraphBuilderPropertiesFromVideoDevice(filter.Detach()));
  const EngineSettings s = engine_->Settings();
  EXPECT_EQ(s.m_videoWidth[0], 1280);
  EXPECT_EQ(s.m_videoHeight[0], 720);
  // 10,000,000 / 416666 is slightly more than 24; the exact comparison shows that the engine
  // rounds the rate.
  EXPECT_EQ(s.m_videoFrameRate[0], 24.0);
}

// ---- crossbar

TEST_F(SourcesTest, CrossbarRouting) {
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(engine_->CreateInstanceOfGraphBuilder(&graph), S_OK);
  CComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                             reinterpret_cast<void**>(&builder)),
            S_OK);
  // The capture graph builder needs its graph before SetupCrossbar can use it to search for
  // interfaces.
  builder->SetFiltergraph(graph);
  // The raw pointer is for reading the recorded routes; `filter` owns the object. In the layout
  // that is logged, output 0 is the video decoder, input 1 is S-Video and input 2 is an audio
  // line, so output 0 can go to input 1 but not to 2.
  auto* crossbar = new FakeCrossbar({12, 4105}, {2, 3, 4097});
  CComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(crossbar));
  // "CrossbarIn" left unset: the layout, then the refusal
  EXPECT_EQ(engine_->SetupCrossbar(filter, builder), 0);
  EXPECT_TRUE(InOrder(LogText(), {"Output pin 0: Video Decoder", "Switching Matrix", "0-Yes", "2-No",
                                  "Input pin 1 - S-Video", "Input pin 2 - Audio Line",
                                  "Can't route crossbar! CrossbarIn and CrossbarOut have to be set!"}));
  EXPECT_TRUE(crossbar->routes.empty());
  engine_->SetConfig(L"CrossbarOut", L"0");
  engine_->SetConfig(L"CrossbarIn", L"1");
  EXPECT_EQ(engine_->SetupCrossbar(filter, builder), S_OK);
  // Each recorded route is a pair of output and input, in that order.
  EXPECT_EQ(crossbar->routes, (std::vector<std::pair<LONG, LONG>>{{0, 1}}));
  EXPECT_NE(LogText().find("Routing crossbar 0 - 1"), std::string::npos);
  engine_->SetConfig(L"CrossbarIn", L"2");
  // A refused route gives S_FALSE, which passes SUCCEEDED; a caller has to compare with S_OK to
  // notice it. The earlier route stays the only one.
  EXPECT_EQ(engine_->SetupCrossbar(filter, builder), S_FALSE);
  EXPECT_NE(LogText().find("Routing crossbar from 0 to 2 is not allowed"), std::string::npos);
  EXPECT_EQ(crossbar->routes.size(), 1u);
  // a webcam without a crossbar
  CComPtr<IBaseFilter> webcam;
  ASSERT_EQ(engine_->GetCaptureDevice(true, pattern_, &webcam), S_OK);
  EXPECT_EQ(engine_->SetupCrossbar(webcam, builder), 0);
}

TEST_F(SourcesTest, WithoutUseCrossbarConfiguringADeviceNeverSearchesIt) {
  engine_->SetConfig(L"UseCrossbar", L"0");
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(engine_->GetCaptureDevice(true, pattern_, &filter), S_OK);
  CComPtr<ICaptureGraphBuilder2> builder;
  CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                   reinterpret_cast<void**>(&builder));
  engine_->SetConfig(L"CrossbarOut", L"0");
  auto* crossbar = new FakeCrossbar({12}, {2});
  CComPtr<IBaseFilter> held(static_cast<IBaseFilter*>(crossbar));
  Request(320, 240, 30);
  // no pins: the builder's search for a stream configuration is the last step, and fails
  EXPECT_EQ(engine_->ConfigureVideoCaptureDevice(held, 0, builder), E_NOINTERFACE);
  EXPECT_NE(LogText().find("ConfigureVideoCaptureDevice: interface IAMStreamConfig NOT FOUND"), std::string::npos);
  // This has to be checked before the switch is turned on, because the log accumulates. The second
  // call then shows that the same filter does produce the line when the search is allowed, so its
  // absence here means something.
  EXPECT_EQ(LogText().find("Found crossbar interface"), std::string::npos);
  engine_->SetConfig(L"UseCrossbar", L"1");
  engine_->ConfigureVideoCaptureDevice(held, 0, builder);
  EXPECT_NE(LogText().find("Found crossbar interface"), std::string::npos);
}

// ---- device checks

TEST_F(SourcesTest, TheBusyTestFindsABusyDevice) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  const std::vector<capture::Capability> caps = {Video(MEDIASUBTYPE_YUY2, 320, 240, Intervals({333333}))};
  // The two devices differ only in name, path and the result of starting them, so nothing but the
  // failed start can separate the answers.
  devices->video = {FakeMoniker::Make({{L"FriendlyName", L"Free"}}, L"@device:pnp:free", Camera(caps)),
                    FakeMoniker::Make({{L"FriendlyName", L"Busy"}}, L"@device:pnp:busy", Camera(caps, kBusy))};
  Enumerate();
  EXPECT_GE(engine_->CheckIfDeviceIsBusy(true, 0), 0);
  EXPECT_LT(engine_->CheckIfDeviceIsBusy(true, 1), 0);
  EXPECT_FALSE(engine_->Graph());
}

// With the check asked for, a busy device ends the build before anything is added.
TEST_F(SourcesTest, ABusyDeviceEndsTheBuildWhenTheDevicesAreChecked) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  devices->video = {FakeMoniker::Make({{L"FriendlyName", L"Busy"}}, L"@device:pnp:busy",
                                      Camera({Video(MEDIASUBTYPE_YUY2, 320, 240, Intervals({333333}))}, kBusy))};
  Enumerate();
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_videoSource[0] = 0;
    // No audio device is selected, which leaves the busy camera as the only reason for the build
    // to fail.
    s.m_audioSource = -1;
    s.m_checkBusyDevices = 1;
  });
  EXPECT_LT(engine_->BuildGraph(GraphKind::kPreview, nullptr), 0);
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040502));
  EXPECT_EQ(engine_->LastErrorMessage(), L"A Capture Device is busy. Maybe used in another program?");
  EXPECT_TRUE(engine_->KnownFilterNames().empty());
  engine_->DestroyGraph();
}

TEST_F(SourcesTest, MediaKindsOfTheSyntheticDevices) {
  CComPtr<IBaseFilter> pattern, tone;
  ASSERT_EQ(engine_->GetCaptureDevice(true, pattern_, &pattern), S_OK);
  ASSERT_EQ(engine_->GetCaptureDevice(false, tone_, &tone), S_OK);
  // The pattern gives 2 for video and the tone 1 for audio. A null filter is allowed and gives 0.
  EXPECT_EQ(engine_->GetSourceMediaKinds(pattern), 2);
  EXPECT_EQ(engine_->GetSourceMediaKinds(tone), 1);
  EXPECT_EQ(engine_->GetSourceMediaKinds(nullptr), 0);
  EXPECT_FALSE(engine_->SourceAudioIsAC3());
}

TEST(SourceNumbers, FileAndNetworkModesAreNoCaptureDevices) {
  // The numbers are the edges of the excluded range: 100 and 109 lie just outside 101 to 108.
  // Numbers above it count as devices again, so 111 is looked up in the device list, as the next
  // test sees.
  for (int n : {0, 99, 100, 109, 110, 111}) EXPECT_TRUE(engine::IsCaptureDeviceSource(n)) << n;
  for (int n = 101; n <= 108; ++n) EXPECT_FALSE(engine::IsCaptureDeviceSource(n)) << n;
}

TEST_F(SourcesTest, CheckVideoFormatTriesTheFormatUnlessAGraphExists) {
  Request(640, 480, 30);
  engine_->UpdateSettings([&](EngineSettings& s) { s.m_videoSource[0] = pattern_; });
  // No graph exists yet, so the format is really negotiated with the pattern device. The filter
  // used for it leaves no graph behind.
  EXPECT_EQ(engine_->CheckVideoFormat(), S_OK);
  EXPECT_EQ(engine_->ActualCaptureFormat().width, 640);
  EXPECT_NE(LogText().find("Check video format"), std::string::npos);
  EXPECT_FALSE(engine_->Graph());
  engine_->UpdateSettings([&](EngineSettings& s) { s.m_videoSource[0] = 111; });
  EXPECT_EQ(engine_->CheckVideoFormat(), S_FALSE);
  EXPECT_NE(LogText().find("CheckFormat: 0 Can't get capture filter 111 from list"), std::string::npos);
  // An empty recipe is enough, since the check depends only on a graph being there. The source is
  // still 111, which gave S_FALSE a moment ago, so S_OK can only come from the early exit.
  UseRecipe([](CGraphBuilder&, GraphKind) { return S_OK; });
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  EXPECT_EQ(engine_->CheckVideoFormat(), S_OK);
  EXPECT_NE(LogText().find("Check video format aborted, because preview or streaming is running"), std::string::npos);
  engine_->DestroyGraph();
}

// ---- source modes

TEST(SourceModesBeforeInit, SourceNumberBeforeTheEngineIsInitialised) {
  // COM is initialised by hand because this test has no fixture. The inner block destroys the
  // engine before CoUninitialize, as COM objects must not outlive it.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    std::shared_ptr<CGraphBuilder> engine = CGraphBuilder::Create();
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(engine->CreateSourceFilter(true, 100, &filter), -1);
    // Before initialisation the call returns -1 without touching the out pointer or the last
    // error. The marker value shows this; it is never dereferenced.
    EXPECT_EQ(filter, reinterpret_cast<IBaseFilter*>(1));
    EXPECT_EQ(engine->GetLastError(), 0);
  }
  CoUninitialize();
}

TEST_F(SourcesTest, ModesWithoutTheirModuleTakeTheNotFoundPath) {
  for (int mode : {100, 102, 104, 105, 106, 107, 108, 109, 110, 111}) {
    // Declared inside the loop so that each mode starts with an empty pointer and can't pass or
    // fail on what the previous one left.
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(engine_->CreateSourceFilter(true, mode, &filter), E_FAIL) << mode;
    EXPECT_FALSE(filter);
    EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040401)) << mode;
    EXPECT_EQ(engine_->LastErrorMessage(), L"Source filter not found.");
  }
  EXPECT_NE(LogText().find("CreateSourceFilter VSOURCE_SPECIALMODE_STREAM_UDP "), std::string::npos);
  EXPECT_NE(LogText().find("CreateSourceFilter VSOURCE_SPECIALMODE_DESKGRAB"), std::string::npos);
}

TEST_F(SourcesTest, AVideoSourceThatCannotBeCreatedFailsTheSourceStep) {
  engine_->UpdateSettings([](EngineSettings& s) { s.m_videoSource[0] = 105; });
  HRESULT added = S_OK;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    bool video = true;
    std::wstring name;
    CComPtr<IBaseFilter> tail;
    // On failure the tail stays empty, and the recipe passes the result on, which is how a failed
    // source step ends the whole build.
    added = engine.AddVideoCaptureSource(video, name, tail);
    EXPECT_FALSE(tail);
    return added;
  });
  EXPECT_TRUE(FAILED(engine_->BuildGraph(GraphKind::kPreview, nullptr)));
  EXPECT_EQ(added, E_FAIL);
  EXPECT_NE(LogText().find("Can't create video capture filter"), std::string::npos);
  engine_->DestroyGraph();
}

TEST_F(SourcesTest, TheMixerSourcesFailWithoutAMixer) {
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    std::wstring name;
    CComPtr<IBaseFilter> tail;
    // AddMixerSources takes the mixer from the graph interfaces and does not fall back to a single
    // source: without one it fails and leaves no tail.
    const HRESULT hr = engine.AddMixerSources(name, tail);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(tail);
    return hr;
  });
  EXPECT_TRUE(FAILED(engine_->BuildGraph(GraphKind::kPreview, nullptr)));
  EXPECT_NE(LogText().find("Could not add filter Video Mixer to graph!"), std::string::npos);
  engine_->DestroyGraph();
}

// A null renderer stands in for the video mixer (not built yet).
TEST_F(SourcesTest, TheMixerNeverOpensOneDeviceTwice) {
  engine_->UpdateSettings([&](EngineSettings& s) {
    s.m_videoSource[0] = pattern_;
    // Both mixer inputs name the same device, with equal sizes, so only the check for a repeated
    // device can keep the second one out.
    s.m_videoSource[1] = pattern_;
    s.m_videoWidth[0] = s.m_videoWidth[1] = 320;
    s.m_videoHeight[0] = s.m_videoHeight[1] = 240;
  });
  // Starts as a failure so that a recipe that never ran can't be mistaken for success.
  HRESULT hr = E_UNEXPECTED;
  std::wstring name;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    CComPtr<IBaseFilter> mixer;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&mixer));
    // The mixer has to be in place before AddMixerSources, which connects the sources to it and
    // returns it as the tail. A null renderer has a single input pin, which is enough because only
    // source 0 gets connected.
    engine.GraphInterfaces().m_pVideoMixer = mixer;
    CComPtr<IBaseFilter> tail;
    hr = engine.AddMixerSources(name, tail);
    EXPECT_EQ(tail, mixer);
    EXPECT_FALSE(engine.GraphInterfaces().m_pVideoSourceFilter[1]);
    return hr;
  });
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(name, L"VideoMixer");
  const std::string log = LogText();
  // One occurrence means that the device was added for source 0 and not opened again for source 1.
  EXPECT_EQ(Count(log, "Video Capture Test Pattern"), 1);
  EXPECT_NE(log.find("connect video source 0 to videomixer filter"), std::string::npos);
  EXPECT_EQ(log.find("connect video source 1 to videomixer filter"), std::string::npos);
  engine_->DestroyGraph();
}

TEST_F(SourcesTest, AFileNameChoosesItsSplitterByItsLastFourLetters) {
  const struct {
    const wchar_t* name;
    bool splitterAsked;
  } cases[] = {{L"a", false}, {L"clip.MP4", true}, {L"x.mp4", true}, {L".mp4", false}};
  // The cases mark the limits of the rule: "a" is too short to have four last letters, ".mp4"
  // consists of nothing else and does not count, and "x.mp4" is the shortest that does. "clip.MP4"
  // shows that case is ignored.
  for (const auto& c : cases) {
    engine_->SetSourceFileName(0, c.name);
    UseRecipe([&](CGraphBuilder& engine, GraphKind) {
      CComPtr<IBaseFilter> none;
      // The result is dropped because the files need not exist; the test only looks at whether the
      // splitter was asked for.
      engine.LoadFileSource(none, 0, true);
      return S_OK;
    });
    // The log accumulates over the cases, so only the text added by this build is searched.
    // Otherwise the splitter line of an earlier case would be found again for ".mp4".
    const std::size_t before = LogText().size();
    engine_->BuildGraph(GraphKind::kPreview, nullptr);
    const std::string after = LogText().substr(before);
    EXPECT_EQ(after.find("orvantis MP4 Splitter") != std::string::npos, c.splitterAsked) << c.splitterAsked;
    engine_->DestroyGraph();
  }
}

// ---- audio source

TEST_F(SourcesTest, BlackmagicSameDeviceRule) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  devices->video = {FakeMoniker::Make({{L"FriendlyName", L"Blackmagic WDM Capture"}}, L"@device:pnp:bm")};
  devices->audio = {FakeMoniker::Make({{L"FriendlyName", L"Blackmagic WDM Capture 2"}}, L"@device:pnp:bm2")};
  Enumerate();
  // Audio index 0 is the entry that enumeration adds for the video card, with the same name, so
  // one filter serves both. The listed input has moved to index 1, and its name differs by the
  // final "2", so it counts as another device although it contains the card's name.
  const struct {
    int audio;
    const char* line;
  } cases[] = {{0, "blackmagic wdm capture: video and audio will be received from the same capture filter"},
               {1, "blackmagic wdm capture 2: video and audio will not be received from the same capture filter"}};
  for (const auto& c : cases) {
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_videoSource[0] = 0;
      s.m_audioSource = c.audio;
    });
    UseRecipe([&](CGraphBuilder& engine, GraphKind) {
      bool audio = true;
      int kinds = -1;
      return engine.DetermineAudioSource(true, audio, kinds, false);
    });
    engine_->BuildGraph(GraphKind::kPreview, nullptr);
    EXPECT_NE(LogText().find(c.line), std::string::npos) << c.line;
    engine_->DestroyGraph();
  }
}

TEST_F(SourcesTest, ANetworkSourceWithoutDemultiplexerHasNoAudio) {
  engine_->UpdateSettings([](EngineSettings& s) { s.m_videoSource[0] = 105; });
  HRESULT hr = E_UNEXPECTED;
  bool hasAudio = true;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    bool audio = true;
    int kinds = -1;
    hr = engine.DetermineAudioSource(true, audio, kinds, true);
    // Read inside the recipe, right after the call. A source without audio is no failure: the
    // result is S_OK, so callers have to look at the filter pointer to know whether there is any.
    hasAudio = engine.GraphInterfaces().m_pAudioSourceFilter != nullptr;
    return S_OK;
  });
  engine_->BuildGraph(GraphKind::kPreview, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(hasAudio);
  EXPECT_NE(LogText().find("Can't get demuxer with audio pin from video_source[0]"), std::string::npos);
  engine_->DestroyGraph();
}

TEST_F(SourcesTest, AnAudioIndexOutsideTheListLeavesTheGraphWithoutAudio) {
  // Far beyond the length of the audio list. The engine logs the index and carries on without
  // audio, so a wrong audio setting does not cost the user the video.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_audioSource = 57; });
  HRESULT hr = E_UNEXPECTED;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    bool audio = true;
    int kinds = -1;
    hr = engine.DetermineAudioSource(true, audio, kinds, true);
    return S_OK;
  });
  engine_->BuildGraph(GraphKind::kPreview, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(LogText().find("Can't get audio capture filter: index 57"), std::string::npos);
  engine_->DestroyGraph();
}

TEST_F(SourcesTest, EchoCancellationWithAnAudioIndexOutsideTheList) {
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_audioSource = 57;
    s.m_acousticEchoCancelation = 1;
  });
  // Passed by reference and cleared by the engine when the filter can't be added, which tells the
  // following steps not to build an audio branch. It lives outside the recipe so that it can be
  // checked after the build.
  bool audio = true;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    int kinds = -1;
    engine.DetermineAudioSource(true, audio, kinds, true);
    return S_OK;
  });
  engine_->BuildGraph(GraphKind::kPreview, nullptr);
  EXPECT_EQ(audio, 0);  // the voice capture module is not here: the filter is not added
  EXPECT_NE(LogText().find("Adding AEC/AcousticEchoCancelation/VoiceCapture Filter / ID 57 "), std::string::npos);
  EXPECT_NE(LogText().find("Can't create acoustic echo cancelation filter"), std::string::npos);
  engine_->DestroyGraph();
}

// The format check waits for a start that holds the graph lock, then finds its graph.
TEST_F(SourcesTest, CheckVideoFormatWaitsForABuildingStart) {
  engine_->UpdateSettings([&](EngineSettings& s) { s.m_videoSource[0] = pattern_; });
  CEventHandle building{true}, release{true};
  UseRecipe([&](CGraphBuilder&, GraphKind) {
    // From here the starting thread stays inside the recipe, with the graph lock held, until the
    // test releases it. The wait has a limit so that a failing test ends and does not hang.
    building.Set();
    release.Wait(kFailingTestBound);
    return S_OK;
  });
  std::thread start([&] { engine_->StartPreview(nullptr); });
  // Makes sure that the start already holds the lock before the check begins; otherwise the check
  // could go first and find no graph.
  ASSERT_TRUE(building.Wait(kFailingTestBound));
  std::atomic<bool> checked{false};
  HRESULT result = E_UNEXPECTED;
  std::thread check([&] {
    result = engine_->CheckVideoFormat();
    checked = true;
  });
  // Gives the check time to return wrongly. A slow machine can't cause a false failure here,
  // because a check that has not finished yet is what the next line expects.
  Sleep(200);
  EXPECT_FALSE(checked.load());
  release.Set();
  // Joining both threads makes it valid to read `result`, which is not atomic. The check can
  // finish only after the start has let go of the lock.
  start.join();
  check.join();
  EXPECT_EQ(result, S_OK);
  EXPECT_NE(LogText().find("Check video format aborted, because preview or streaming is running"), std::string::npos);
  engine_->StopPreview();
  engine_->DestroyGraph();
}

TEST_F(SourcesTest, ADVDeviceWithoutADVSplitterHasNoAudio) {
  FakeDeviceEnumerator* devices = nullptr;
  UseDevices(devices);
  // The format matches the request below exactly, 720x576 at 25 frames/s (400000), so the
  // negotiation succeeds and the test reaches the DV step.
  const GUID dvsd = FourCCGuid(MAKEFOURCC('d', 'v', 's', 'd'));
  devices->video = {FakeMoniker::Make({{L"FriendlyName", L"DV Camcorder"}}, L"@device:pnp:dv",
                                      Camera({Video(dvsd, 720, 576, Intervals({400000}))}))};
  Enumerate();
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_videoSource[0] = 0;
    s.m_videoWidth[0] = 720;
    s.m_videoHeight[0] = 576;
    s.m_videoFrameRate[0] = 25;
  });
  bool audio = true;
  bool video = true;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    std::wstring name;
    CComPtr<IBaseFilter> tail;
    // Has to run before DetermineAudioSource: it opens the device and notes that its output is DV.
    // The audio step then expects the sound in the DV stream, and without a splitter to extract
    // it, it clears `audio` and still returns S_OK.
    engine.AddVideoCaptureSource(video, name, tail);  // the DV step finds no DV Splitter here
    EXPECT_TRUE(engine.CaptureOutputIsDV());
    int kinds = -1;
    EXPECT_EQ(engine.DetermineAudioSource(video, audio, kinds, false), S_OK);
    return S_OK;
  });
  engine_->BuildGraph(GraphKind::kPreview, nullptr);
  EXPECT_EQ(audio, 0);
  EXPECT_NE(LogText().find("Can't create DV Splitter"), std::string::npos);
  engine_->DestroyGraph();
}

// ---- the source steps build a running graph of the synthetic devices

class CountingCallback final : public orvatest::GrabberCallback {
 public:
  // Called on the graph's streaming thread while the test polls from its own, hence the lock. It
  // only stores the time and returns at once, so that it does not hold up the stream.
  HRESULT SampleCB(double time, IMediaSample*) override {
    std::lock_guard guard(lock_);
    times.push_back(time);
    return S_OK;
  }
  // Not used here: SetCallback is given 0, which selects SampleCB. The interface still requires
  // the method.
  HRESULT BufferCB(double, BYTE*, LONG) override { return S_OK; }
  std::size_t Count() {
    std::lock_guard guard(lock_);
    return times.size();
  }
  // Returns a copy made under the lock, so the caller can go through it while samples still
  // arrive.
  std::vector<double> Times() {
    std::lock_guard guard(lock_);
    return times;
  }

 private:
  std::mutex lock_;
  std::vector<double> times;
};

TEST_F(SourcesTest, TheSourceStepsDeliverTheConfiguredFormat) {
  // The query and the colour list come first because m_colorspace below is an index into that
  // list; index 1 is I420 only after it has been built.
  engine_->QueryCap(pattern_, 0);
  engine_->CollectColorSpaces(640, 480, 0);
  engine_->UpdateSettings([&](EngineSettings& s) {
    s.m_videoSource[0] = pattern_;
    s.m_audioSource = tone_;
    s.m_videoWidth[0] = 640;
    s.m_videoHeight[0] = 480;
    s.m_videoFrameRate[0] = 25;
    s.m_colorspace[0] = 1;  // the second colour format of 640x480: I420
    s.m_audioSampleRate = 48000;
  });
  CountingCallback videoCount, audioCount;  // outlive the grabbers, which hold them
  // Declared outside the recipe so that the connected formats can be read from the grabbers after
  // the build.
  CComPtr<IBaseFilter> videoGrabber, audioGrabber;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    bool video = true;
    std::wstring name;
    CComPtr<IBaseFilter> tail;
    HRESULT hr = engine.AddVideoCaptureSource(video, name, tail);
    if (FAILED(hr)) return hr;
    EXPECT_EQ(name, L"Capture Source Filter 0");
    EXPECT_TRUE(video);
    CComPtr<IBaseFilter> videoRenderer, audioRenderer;
    auto make = [](REFCLSID clsid) {
      CComPtr<IBaseFilter> filter;
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
      return filter;
    };
    videoGrabber = make(CLSID_SampleGrabber);
    audioGrabber = make(CLSID_SampleGrabber);
    videoRenderer = make(CLSID_NullRenderer);
    audioRenderer = make(CLSID_NullRenderer);
    // Filters have to be in the graph before they can be connected, so all four are added first.
    // Each failure is returned at once and shows up as the result of BuildGraph.
    if (FAILED(hr = engine.AddFilter(videoGrabber, L"Video Grabber"))) return hr;
    if (FAILED(hr = engine.AddFilter(videoRenderer, L"Video Renderer"))) return hr;
    if (FAILED(hr = engine.AddFilter(audioGrabber, L"Audio Grabber"))) return hr;
    if (FAILED(hr = engine.AddFilter(audioRenderer, L"Audio Renderer"))) return hr;
    CComQIPtr<ISampleGrabber>(videoGrabber.p)->SetCallback(&videoCount, 0);
    CComQIPtr<ISampleGrabber>(audioGrabber.p)->SetCallback(&audioCount, 0);
    if (FAILED(hr = engine.ConnectFilters(tail, videoGrabber, true, L"connect %s -> grabber", name.c_str()))) return hr;
    if (FAILED(hr = engine.ConnectFilters(videoGrabber, videoRenderer, false, L"connect grabber -> renderer"))) {
      return hr;
    }
    bool audio = true;
    int kinds = -1;
    // Runs after the video branch because the choice of audio source takes into account whether
    // there is video.
    if (FAILED(hr = engine.DetermineAudioSource(video, audio, kinds, true))) return hr;
    EXPECT_EQ(audio, 1);
    CComPtr<IBaseFilter> audioSource = engine.GraphInterfaces().m_pAudioSourceFilter;
    // DetermineAudioSource also returns S_OK when there is no audio, so the pointer needs its own
    // check before it is connected.
    if (!audioSource) return E_FAIL;
    if (FAILED(hr = engine.ConnectFilters(audioSource, audioGrabber, true, L"connect audio -> grabber"))) return hr;
    return engine.ConnectFilters(audioGrabber, audioRenderer, false, L"connect audio grabber -> renderer");
  });
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  ASSERT_EQ(engine_->MediaControl()->Run(), S_OK);
  // Waits for a number of samples and not for a fixed time, so the speed of the machine matters
  // little. Ten video samples are more than the two needed for the interval below.
  EXPECT_TRUE(WaitUntil([&] { return videoCount.Count() >= 10 && audioCount.Count() >= 5; }));
  engine_->MediaControl()->Stop();

  AM_MEDIA_TYPE type{};
  // This is the type agreed on by the connected pins, so it shows what really flows and not just
  // what the engine recorded.
  ASSERT_EQ(CComQIPtr<ISampleGrabber>(videoGrabber.p)->GetConnectedMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_I420);
  const engine::FormatCandidate video = HeaderOf(type);
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 480);
  EXPECT_EQ(video.interval, 400000);
  // The caller owns the format block. It has to be freed before `type` is filled again for the
  // audio grabber.
  FreeMediaType(type);
  const std::vector<double> times = videoCount.Times();
  ASSERT_GE(times.size(), 2u);
  // 400000 units of 100 ns are 0.04 s, so the time stamps follow the configured rate and not the
  // moment of arrival.
  EXPECT_NEAR(times[1] - times[0], 0.04, 1e-6);  // 25 frame/s

  ASSERT_EQ(CComQIPtr<ISampleGrabber>(audioGrabber.p)->GetConnectedMediaType(&type), S_OK);
  // The cast below is valid only for this format type, so a mismatch has to end the test here.
  ASSERT_EQ(type.formattype, FORMAT_WaveFormatEx);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nSamplesPerSec, 48000u);
  FreeMediaType(type);
  const engine::CaptureFormat actual = engine_->ActualCaptureFormat();
  EXPECT_EQ(actual.width, 640);
  EXPECT_EQ(actual.interval, 400000);
  // The callbacks are local objects, so the grabbers are told to forget them before the graph is
  // destroyed and this function returns.
  CComQIPtr<ISampleGrabber>(videoGrabber.p)->SetCallback(nullptr, 0);
  CComQIPtr<ISampleGrabber>(audioGrabber.p)->SetCallback(nullptr, 0);
  engine_->DestroyGraph();
}

}  // namespace
}  // namespace enginetest
