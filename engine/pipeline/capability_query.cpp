// Device capability query: the sizes, colour formats and frame
// rates of a video capture device, kept per video source slot, and the lists
// the host reads from them.
// The query binds a second filter of the device into a private graph that is
// never paused or run, so a device that a running graph uses keeps streaming
// undisturbed (only its formats are read). Runs on the caller's thread; the
// store is under m_settingsLock, never held while the device is asked.
#include <cmath>
#include <set>
#include <tuple>

#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/capture_format.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

// Candidates only: QueryCap takes a size from here when it lies inside a device's output range and
// on its step grid.
constexpr std::pair<int, int> kStandardSizes[] = {
    {160, 120},  {176, 144},  {320, 240},  {352, 288},  {480, 270},  {480, 360},   {640, 360},   {640, 480},
    {720, 480},  {720, 576},  {800, 600},  {960, 720},  {1024, 768}, {1280, 720},  {1280, 960},  {1280, 1024},
    {1440, 720}, {1440, 900}, {1440, 1080}, {1600, 1200}, {1920, 1080}, {1920, 1280}};

// The rates of one capability by trying intervals on its media type (no IAMVideoControl list).
std::set<double> RatesByIntervalTest(const VIDEO_STREAM_CONFIG_CAPS& caps, AM_MEDIA_TYPE& type) {
  // This range stands when the capability gives no usable interval limits.
  double low = 10.0, high = 100.0;
  if (caps.MinFrameInterval > 0 && caps.MaxFrameInterval > 0) {
    // Intervals are in 100 ns units, so the shortest one gives the highest rate. Limits of 333333
    // and 2000000 become 30.00003 and 5.0; a longest interval of 20000000 would give 0.5 and is
    // raised to 1.0.
    high = 10000000.0 / static_cast<double>(caps.MinFrameInterval);
    low = 10000000.0 / static_cast<double>(caps.MaxFrameInterval);
    if (low < 1.0) low = 1.0;
    if (high > 120.0) high = 120.0;
  }
  orvaDbgLog(TRACE, 2, L"QueryCap: Testing interval of framerates: from %f to %f", low, high);
  std::vector<std::int64_t> candidates;
  if (low == high) {
    candidates.push_back(IntervalOfRate(high));
  } else {
    // Steps of one frame per second from the low end: for 5.0 to 30.00003, d runs from 0 to 25 and
    // the rates tried are 5 to 30.
    for (int d = 0; d < high - low; ++d) candidates.push_back(IntervalOfRate(low + d));
  }
  std::set<double> rates;
  for (std::int64_t candidate : candidates) {
    int width = 0, height = 0;
    std::int64_t interval = 0;
    // A type that can't take the size and interval ends the search, and the rates found so far are
    // still returned.
    if (!SetBitmapHeader(type, caps.InputSize.cx, caps.InputSize.cy, candidate, 0)) break;
    // The rate is worked out from the interval read back from the type, not from the candidate, so
    // candidates that end at the same interval count once in the set. The zero test guards the
    // division.
    if (GetBitmapHeader(type, &width, &height, &interval) && interval != 0) {
      rates.insert(10000000.0 / static_cast<double>(interval));
    }
  }
  return rates;
}

}  // namespace

// Fills m_captureFormats (size to format name) and m_capFrameRates (size and name to rate) for one
// slot; the Collect methods then pick the host's lists out of them. The slot is emptied before the
// device is opened, so a failure leaves it empty, whereas a skipped query keeps the earlier
// results.
void CGraphBuilder::QueryCap(int device, int slot) {
  if (slot < 0 || slot > 1) return;
  if (InternalConfig(L"SkipDriverQuery", 0)) {
    orvaDbgLog(TRACE, 1, L"SkipDriverQuery  - QueryCap exit");
    return;
  }
  orvaDbgLog(TRACE, 1, L"QueryCap VideoDevice %d", device);
  {
    std::lock_guard guard(m_settingsLock);
    m_captureFormats[slot].clear();
    m_capFrameRates[slot].clear();
  }
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CreateInstanceOfGraphBuilder(&graph)) || !graph) return;
  CComPtr<ICaptureGraphBuilder2> builder;
  if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                              reinterpret_cast<void**>(&builder))) ||
      !builder || FAILED(builder->SetFiltergraph(graph))) {
    return;
  }
  CComPtr<IBaseFilter> filter;
  if (FAILED(CreateSourceFilter(true, device, &filter)) || !filter) {
    orvaDbgLog(TRACE, 1, L"QueryCap: CreateSourceFilter failed");
    return;
  }
  if (FAILED(graph->AddFilter(filter, L"Capture"))) {
    orvaDbgLog(TRACE, 1, L"QueryCap: Error: could not add Capture Filter to graph");
    return;
  }
  CComPtr<IAMStreamConfig> config;
  CComPtr<IPin> capturePin;
  // The stream configuration is taken from the capture pin itself where possible; the graph
  // builder's search below is the second way to get it.
  if (FindCapturePin(filter, L"QueryCap", capturePin)) config = CComQIPtr<IAMStreamConfig>(capturePin.p);
  if (!config) {
    orvaDbgLog(TRACE, 1, L"QueryCap: didn't find interface IKsPropertySet, trying IAMStreamConfig");
    if (SUCCEEDED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter, IID_IAMStreamConfig,
                                         reinterpret_cast<void**>(&config))) &&
        config) {
      orvaDbgLog(TRACE, 1, L"QueryCap: found interface IAMStreamConfig");
    }
  }
  if (!config) {
    // The filter is in the private graph by now, so each return from here on empties the graph
    // first.
    RemoveAllFilters(graph);
    return;
  }
  CComPtr<IAMVideoControl> videoControl;
  CComPtr<IPin> videoPin;
  builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter, IID_IAMVideoControl,
                         reinterpret_cast<void**>(&videoControl));
  if (videoControl) builder->FindPin(filter, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, FALSE, 0, &videoPin);
  // GetFrameRateList is asked per pin, so the control is of use only together with its pin.
  const bool useVideoControl = videoControl && videoPin;
  orvaDbgLog(TRACE, 1, useVideoControl ? L"QueryCap: using IAMVideoControl" : L"QueryCap: NOT using IAMVideoControl");
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) {
    RemoveAllFilters(graph);
    return;
  }
  orvaDbgLog(TRACE, 1, L"QueryCap: pStreamConfig->GetNumberOfCapabilities (2): %i", count);
  // GetStreamCaps writes a structure of the reported size into caps, so another size must not
  // reach the loop. A zero count skips the loop and still runs the cleanup at the end.
  if (size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) count = 0;  // not video capabilities
  // Set by the first capability with a full output range, even if its step sizes turn out
  // unusable; later capabilities add just their own input, smallest and largest sizes.
  bool standardSizesTaken = false;
  // The size and format combinations met in this query. It tells a new combination from one that a
  // later capability repeats.
  std::set<std::tuple<int, int, std::wstring>> seen;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    const HRESULT hr = config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps));
    if (FAILED(hr) || !type) {
      orvaDbgLog(TRACE, 1, L"QueryCap: GetStreamCaps failed: 0x%X", static_cast<unsigned>(hr));
      continue;
    }
    // A set, because the input, smallest and largest output sizes are often the same and must be
    // stored once.
    std::set<std::pair<int, int>> sizes{{caps.InputSize.cx, caps.InputSize.cy}};
    const bool outputSizes =
        caps.MinOutputSize.cx > 0 && caps.MinOutputSize.cy > 0 && caps.MaxOutputSize.cx > 0 && caps.MaxOutputSize.cy > 0;
    if (outputSizes) {
      sizes.insert({caps.MinOutputSize.cx, caps.MinOutputSize.cy});
      sizes.insert({caps.MaxOutputSize.cx, caps.MaxOutputSize.cy});
      if (!standardSizesTaken) {
        standardSizesTaken = true;
        // The steps are divisors below, so zero must be ruled out.
        if (caps.OutputGranularityX > 0 && caps.OutputGranularityY > 0) {
          for (const auto& [w, h] : kStandardSizes) {
            const int dw = w - caps.MinOutputSize.cx, dh = h - caps.MinOutputSize.cy;
            // The ends are already in the set, so only sizes strictly between them are tested.
            // From 160x120 in steps of 16 and 8, 640x360 is 480 and 240 away and fits; 480x270 is
            // 150 away in height, which leaves 6, and is dropped.
            if (w < caps.MaxOutputSize.cx && h < caps.MaxOutputSize.cy && dw > 0 && dh > 0 &&
                dw % caps.OutputGranularityX == 0 && dh % caps.OutputGranularityY == 0) {
              sizes.insert({w, h});
            }
          }
        }
      }
    }
    std::set<double> rates;
    bool listed = false;
    if (useVideoControl) {
      LONG listCount = 0;
      LONGLONG* intervals = nullptr;
      if (SUCCEEDED(videoControl->GetFrameRateList(videoPin, i, caps.InputSize, &listCount, &intervals)) && intervals &&
          listCount > 0) {
        // The driver's own list settles the matter: the interval test is then skipped, even if no
        // interval in the list was above zero.
        listed = true;
        for (LONG k = 0; k < listCount; ++k) {
          if (intervals[k] > 0) rates.insert(10000000.0 / static_cast<double>(intervals[k]));
        }
      } else {
        orvaDbgLog(TRACE, 1, L"Could not get device FrameRates (2) %x %d %d", 0u, static_cast<int>(caps.InputSize.cx),
                   static_cast<int>(caps.InputSize.cy));
      }
      // The array is allocated by the driver and freed here whichever branch was taken.
      if (intervals) CoTaskMemFree(intervals);
    }
    // This may rewrite the format block of the type; the code below reads only its subtype.
    if (!listed) rates = RatesByIntervalTest(caps, *type);
    const std::wstring name = GetSubtypeName(type->subtype);
    std::wstring rateText;
    for (double rate : rates) {
      wchar_t one[32];
      swprintf(one, 32, L"%.2f ", rate);
      rateText += one;
    }
    orvaDbgLog(TRACE, 1, L"QueryCap: GetStreamCaps: %i x %i, cs: %s, Framerates: %s",
               static_cast<int>(caps.InputSize.cx), static_cast<int>(caps.InputSize.cy), name.c_str(),
               rateText.c_str());
    // The rates were asked for the input size, but are stored for each size of this capability.
    for (const auto& [w, h] : sizes) {
      const std::tuple<int, int, std::wstring> key{w, h, name};
      std::lock_guard guard(m_settingsLock);
      // The first time a combination is met, its format and all its rates go in. The check also
      // keeps a format name from appearing twice under one size.
      if (seen.insert(key).second) {
        wchar_t head[128];
        swprintf(head, 128, L"Colorspace \"%ls\" - Res %ix%i", name.c_str(), w, h);
        std::wstring text = head;
        m_captureFormats[slot].emplace(std::make_pair(w, h), name);
        for (double rate : rates) m_capFrameRates[slot].emplace(key, rate);
        // The name-to-GUID map is shared by both slots and not emptied by a query, so a name keeps
        // the GUID it was first stored with.
        if (!m_colorSpaceGuids.count(name)) {
          m_colorSpaceGuids.emplace(name, type->subtype);
          m_colorSpaceList[slot].push_back(name);
          text += L" saving " + name;
        }
        orvaDbgLog(TRACE, 2, L"QueryCap: %s", text.c_str());
      } else {
        // The store accepts equal entries, so a repeated combination adds just the rates it lacks:
        // with 25 and 30 stored, a capability offering 30 and 60 adds 60. Equal intervals give
        // identical doubles, which makes the exact comparison work.
        const auto [from, to] = m_capFrameRates[slot].equal_range(key);
        std::set<double> stored;
        for (auto it = from; it != to; ++it) stored.insert(it->second);
        for (double rate : rates) {
          if (!stored.count(rate)) m_capFrameRates[slot].emplace(key, rate);
        }
      }
    }
    // GetStreamCaps hands over ownership of the type. It is freed only here because the loop above
    // still reads its subtype.
    DeleteMediaType(type);
  }
  RemoveAllFilters(graph);
}

// Rebuilds the slot's resolution list from the last query and returns its length; ResolutionList
// then hands out the result.
int CGraphBuilder::CollectResolutions(int slot) {
  if (slot < 0 || slot > 1) return 0;
  std::lock_guard guard(m_settingsLock);
  m_resolutionList[slot].clear();
  for (const auto& [size, name] : m_captureFormats[slot]) {
    // The formats are ordered by size, so equal sizes are neighbours and a look at the last entry
    // is enough: 640x480 in two colour formats is listed once.
    if (m_resolutionList[slot].empty() || m_resolutionList[slot].back() != size) m_resolutionList[slot].push_back(size);
  }
  return static_cast<int>(m_resolutionList[slot].size());
}

// Lists the formats stored for exactly this size, replacing the names QueryCap left in the same
// list. An unknown size gives an empty list and 0.
int CGraphBuilder::CollectColorSpaces(int width, int height, int slot) {
  if (slot < 0 || slot > 1) return 0;
  std::lock_guard guard(m_settingsLock);
  m_colorSpaceList[slot].clear();
  const auto [from, to] = m_captureFormats[slot].equal_range({width, height});
  for (auto it = from; it != to; ++it) m_colorSpaceList[slot].push_back(it->second);
  return static_cast<int>(m_colorSpaceList[slot].size());
}

// The name must be spelled as QueryCap stored it, which is how ColorSpaceList returns it.
int CGraphBuilder::CollectFrameRates(int width, int height, const std::wstring& name, int slot) {
  if (slot < 0 || slot > 1) return 0;
  std::lock_guard guard(m_settingsLock);
  m_frameRateList[slot].clear();
  const auto [from, to] = m_capFrameRates[slot].equal_range({width, height, name});
  // Equal keys keep their insertion order, so the rates ascend within one capability, and those
  // added by later capabilities follow at the end.
  for (auto it = from; it != to; ++it) m_frameRateList[slot].push_back(it->second);
  return static_cast<int>(m_frameRateList[slot].size());
}

// The three list getters return copies made under the lock, so a later query or Collect call can't
// change what the caller holds. A slot out of range gives an empty list.
std::vector<std::pair<int, int>> CGraphBuilder::ResolutionList(int slot) const {
  std::lock_guard guard(m_settingsLock);
  return slot >= 0 && slot < 2 ? m_resolutionList[slot] : std::vector<std::pair<int, int>>{};
}

std::vector<std::wstring> CGraphBuilder::ColorSpaceList(int slot) const {
  std::lock_guard guard(m_settingsLock);
  return slot >= 0 && slot < 2 ? m_colorSpaceList[slot] : std::vector<std::wstring>{};
}

std::vector<double> CGraphBuilder::FrameRateList(int slot) const {
  std::lock_guard guard(m_settingsLock);
  return slot >= 0 && slot < 2 ? m_frameRateList[slot] : std::vector<double>{};
}

// Turns the names from ColorSpaceList back into media subtypes, for both slots alike.
std::map<std::wstring, GUID> CGraphBuilder::ColorSpaceGuids() const {
  std::lock_guard guard(m_settingsLock);
  return m_colorSpaceGuids;
}

// Takes the capture pin's current format over into the settings of the first video source. The
// caller gives up its reference to the filter, and a false return leaves the settings as they
// were.
bool CGraphBuilder::SetGraphBuilderPropertiesFromVideoDevice(IBaseFilter* handed) {
  CComPtr<IBaseFilter> filter;
  filter.Attach(handed);  // released on every path
  if (!filter) return false;
  CComPtr<IPin> pin;
  if (!FindCapturePin(filter, L"QueryCap", pin)) return false;
  orvaDbgLog(TRACE, 2, L"got pinprop");
  CComQIPtr<IAMStreamConfig> config(pin.p);
  AM_MEDIA_TYPE* type = nullptr;
  if (!config || FAILED(config->GetFormat(&type)) || !type) return false;
  // The format block may be read as a VIDEOINFOHEADER only if the type says so and the block is
  // large enough.
  if (type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER) || !type->pbFormat) {
    DeleteMediaType(type);
    return false;
  }
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
  double rate = 0;
  // Intervals are whole numbers, so they are matched to nominal rates: 10000000 / 60 is 166666.67,
  // which devices may cut to 166666 or round to 166667. Anything else leaves the rate at 0,
  // meaning unknown.
  switch (info->AvgTimePerFrame) {
    case 166666: case 166667: rate = 60.0; break;
    case 166833: case 166834: rate = 59.94; break;
    case 333333: rate = 30.0; break;
    case 333666: case 333667: rate = 29.97; break;
    case 400000: rate = 25.0; break;
    case 416666: case 416667: rate = 24.0; break;
    case 417014: case 417083: rate = 23.976; break;
    case 500000: rate = 20.0; break;
    case 666666: rate = 15.0; break;
    default: break;
  }
  // Copied out first, since info points into the block that DeleteMediaType frees.
  const int width = info->bmiHeader.biWidth, height = info->bmiHeader.biHeight;
  DeleteMediaType(type);
  if (rate == 0) {
    orvaDbgLog(TRACE, 1, L"CGraphBuilder::SetGraphBuilderPropertiesFromVideoDevice: could not read fps from device");
  }
  UpdateSettings([&](EngineSettings& s) {
    // An unknown rate keeps the configured one, while the size is still taken over and the call
    // succeeds.
    if (rate != 0) s.m_videoFrameRate[0] = rate;
    s.m_videoWidth[0] = width;
    s.m_videoHeight[0] = height;
  });
  return true;
}

}  // namespace engine
