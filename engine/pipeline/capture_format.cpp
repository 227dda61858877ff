// Capture format negotiation: before a video capture filter is
// connected the engine routes its crossbar, finds its capture pin's stream
// configuration and sets the requested size, rate and colour format, or the
// nearest the device offers, and verifies that the device took it.
// Runs on the thread that builds the graph (under m_graphLock) or checks the
// format (also under m_graphLock); settings are read and written under
// m_settingsLock, never held while calling the device.
#include "engine/pipeline/capture_format.h"

#include <cmath>
#include <limits>

#include "com/codecapi.h"
#include "common/debuglog.h"
#include "engine/config/engine_settings_table.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "winbase/format.h"

namespace engine {
namespace {

// Negotiates by walking an ordered list of colour formats: for each one it searches the device's
// capability entries, patches the size and interval into the entry's header, sets it and reads it
// back. ConfigureVideoCaptureDevice is the entry point; it locates the stream configuration and
// passes it through SetStreamConfig to SetAppropriateFormat, which runs that loop. The first
// format that survives the read-back wins, and its size replaces the requested one in the
// settings. A mismatch reaches the host as kFormatNotApplied with the size the device kept. Media
// types received from the device are owned here and released with DeleteMediaType.
constexpr HRESULT kFormatNotApplied = static_cast<HRESULT>(0x80040501);

// Screen-capture properties of a screen-capture source (ICodecAPI).
constexpr GUID kCaptureModeProperty = com::GuidLiteral("{58276878-B580-4835-9105-433A00C26DC9}");
constexpr GUID kCaptureWindowProperty = com::GuidLiteral("{007BFA1B-B4F5-4B98-AEE6-80656D279246}");
constexpr GUID kRegionLeftProperty = com::GuidLiteral("{22D15995-D230-45F3-A689-0C2845A16BCE}");
constexpr GUID kRegionRightProperty = com::GuidLiteral("{FFBF4857-3848-49D4-90F4-A54B0BE1A599}");
constexpr GUID kRegionTopProperty = com::GuidLiteral("{14A393B8-2A82-4D65-A4A9-C9F124D9C33B}");
constexpr GUID kRegionBottomProperty = com::GuidLiteral("{C52E73FD-3572-463D-BBD5-AA1FF7444C05}");
constexpr GUID kSurfaceModeProperty = com::GuidLiteral("{F5EA0ED7-1E33-4887-A619-B7BF6E6B4BC9}");
// The capture card's own filter and its settings interface (an outside module, absent here).
constexpr CLSID kCaptureCardFilter = com::GuidLiteral("{39F50F4C-99E1-464A-B6F9-D605B4FB5918}");

// The bits are bits per pixel and go into SetBitmapHeader's image size; 0 means that the depth in
// the device's own header is used instead.
struct Preference {
  GUID subtype;
  int bits;
};
// The order is the order of trial, so an earlier entry wins over a later one the device also
// offers. The GUID_NULL wildcard has to stay last: SetAppropriateFormat recognises it by its
// position at the end of the list.
constexpr Preference kPreferences[] = {{MEDIASUBTYPE_HDYC, 16}, {MEDIASUBTYPE_UYVY, 16},  {MEDIASUBTYPE_YVYU, 16},
                                       {MEDIASUBTYPE_YUY2, 16}, {MEDIASUBTYPE_YV12, 12},  {MEDIASUBTYPE_I420, 12},
                                       {MEDIASUBTYPE_IYUV, 12}, {MEDIASUBTYPE_RGB32, 32}, {MEDIASUBTYPE_RGB24, 24},
                                       {GUID_NULL, 0}};

// For log and error text only: fields are printed without leading zeros, so GUID_NULL becomes
// {0-0-0-00-000000} and the result can't be parsed back into a GUID.
std::wstring UnpaddedGuidText(REFGUID g) {
  wchar_t text[64];
  swprintf(text, 64, L"{%X-%X-%X-%X%X-%X%X%X%X%X%X}", static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0],
           g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// "FindSuitableMediaType: %s": RGB24, RGB32, the FourCC, else the GUID.
std::wstring WantedName(REFGUID subtype) {
  // The RGB subtypes are tested before the FourCC branch because their Data1 is also above 0xFFFF
  // and would otherwise be printed as four meaningless characters.
  if (subtype == MEDIASUBTYPE_RGB24) return L"RGB24";
  if (subtype == MEDIASUBTYPE_RGB32) return L"RGB32";
  if (subtype.Data1 >= 0x10000) {
    std::wstring name;
    // A FourCC keeps its first character in the lowest byte: for YUY2, Data1 is 0x32595559, which
    // yields 0x59, 0x55, 0x59, 0x32 in that order.
    for (int i = 0; i < 4; ++i) name += static_cast<wchar_t>((subtype.Data1 >> (8 * i)) & 0xFF);
    return name;
  }
  return UnpaddedGuidText(subtype);
}

bool IsSearchedFormat(REFGUID formatType) {
  return formatType == FORMAT_VideoInfo || formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video;
}

void LogMediaType(const wchar_t* title, const AM_MEDIA_TYPE* type) {
  if (type) orvaDbgLog(TRACE, 3, L"%s %s", title, DescribeMediaType(*type).c_str());
}

std::int64_t Clamp(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value < low ? low : value > high ? high : value;
}

// Gives 0 inside the range, else the gap to the nearer edge: 1920 against 640 to 1280 gives 640,
// and 320 against the same range also gives 320.
int DistanceOutside(int value, int low, int high) {
  return value < low ? low - value : value > high ? value - high : 0;
}

// Intervals are in 100 ns units. The inputs compared are the truncated values IntervalOfRate
// yields for 60, 30 and 24 frames/s, so the match depends on that truncation: 30 gives 333333 and
// is mapped to 333667, about 29.97 frames/s. Other intervals come back unchanged, 25 frames/s
// (400000) for example.
std::int64_t MapNtscInterval(std::int64_t interval) {
  orvaDbgLog(TRACE, 2, L"ForceNtscRate - input interval: %lld", static_cast<long long>(interval));
  if (interval >= 166666 && interval <= 416666) {
    std::int64_t mapped = 0;
    if (interval == 166666) mapped = 166833;
    if (interval == 333333) mapped = 333667;
    if (interval == 416666) mapped = 417188;
    if (mapped) {
      orvaDbgLog(TRACE, 2, L"ForceNtscRate - output interval: %lld", static_cast<long long>(mapped));
      return mapped;
    }
    // 59.94 frames/s already truncates to 166833; it is returned as it is, and the branch differs
    // from the fall-through only in what it logs.
    if (interval == 166833) {
      orvaDbgLog(TRACE, 2, L"ForceNtscRate - 59.94 OK: output interval: %lld", static_cast<long long>(interval));
      return interval;
    }
  }
  orvaDbgLog(TRACE, 2, L"ForceNtscRate - no matching output interval");
  return interval;
}

// The pin's category; a raising driver is asked once more with a returned-size pointer.
bool ReadPinCategory(IKsPropertySet* properties, const wchar_t* who, GUID* category) {
  DWORD returned = 0;
  try {
    // Only a raised exception leads to the second attempt; a plain failure code is returned as
    // false at once.
    return SUCCEEDED(
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category, sizeof(GUID), nullptr));
  } catch (...) {
    orvaDbgLog(TRACE, 1, L"%s: IKsPropertySet::Get raised exception - retry", who);
  }
  try {
    return SUCCEEDED(
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category, sizeof(GUID), &returned));
  } catch (...) {
    orvaDbgLog(TRACE, 1, L"%s: IKsPropertySet::Get raised exception", who);
  }
  return false;
}

HRESULT SetCodecValue(ICodecAPI* codec, const GUID& property, VARIANT value) {
  HRESULT hr = codec->IsSupported(&property);
  // IsSupported can succeed with a code other than S_OK, which means no support. It is turned into
  // E_NOTIMPL because the callers test with FAILED and would otherwise take the value as set.
  if (hr != S_OK) return FAILED(hr) ? hr : E_NOTIMPL;
  return codec->SetValue(&property, &value);
}

VARIANT UnsignedVariant(unsigned value) {
  VARIANT v{};
  v.vt = VT_UI4;
  v.ulVal = value;
  return v;
}

VARIANT IntVariant(int value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The host's advice when the device kept a format of its own.
void ReportFormatNotApplied(CGraphBuilder& engine, int width, int height) {
  wchar_t text[200];
  swprintf(text, 200,
           L"Video format changes were not applied by the capture device.\nIt is advised to choose following "
           L"resolution: %ix%i",
           width, height);
  engine.SetLastError(kFormatNotApplied, text);
}

}  // namespace

// Frames per second to 100 ns units, truncated: 60 gives 166666, not 166667. MapNtscInterval and
// CheckIfFramerateIsActuallySupportedByCamera compare such results for equality, so rounding here
// would break both. The rate must not be 0, since the infinite quotient has no integer value; the
// callers raise or reject low rates first.
std::int64_t IntervalOfRate(double rate) { return static_cast<std::int64_t>(10000000.0 / rate); }

// Patches the format block in place and keeps the sizes derived from it consistent. The block's
// length is checked before the cast, as the format GUID alone doesn't prove that a whole header is
// there. On false the type is unchanged.
bool SetBitmapHeader(AM_MEDIA_TYPE& type, int width, int height, std::int64_t interval, int bits) {
  BITMAPINFOHEADER* header = nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
    info->AvgTimePerFrame = interval;
    header = &info->bmiHeader;
  } else if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat);
    info->AvgTimePerFrame = interval;
    info->dwControlFlags = 0;
    header = &info->bmiHeader;
  } else {
    LogErrorA(0, "Cannot set bitmap format (no Bitmap header?)");
    return false;
  }
  header->biWidth = width;
  header->biHeight = height;
  if (bits >= 1) {
    // Multiplied in 64 bits, so that a large picture doesn't overflow an int before the division.
    // 1920x1080 at 16 bits gives 4147200 bytes, at 12 bits 3110400.
    header->biSizeImage = static_cast<DWORD>(static_cast<std::int64_t>(bits) * width * height / 8);
  } else if (header->biBitCount >= 1 && header->biBitCount <= 32) {
    header->biSizeImage = static_cast<DWORD>(static_cast<std::int64_t>(header->biBitCount) * width * height / 8);
  }
  header->biXPelsPerMeter = 1;
  header->biYPelsPerMeter = 1;
  // The sample size repeats the image size, so both describe the same uncompressed frame after the
  // change.
  type.lSampleSize = header->biSizeImage;
  return true;
}

// The read counterpart of SetBitmapHeader, with the same length checks. On false the outputs are
// not written, so callers set them to 0 beforehand.
bool GetBitmapHeader(const AM_MEDIA_TYPE& type, int* width, int* height, std::int64_t* interval) {
  const BITMAPINFOHEADER* header = nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    *interval = info->AvgTimePerFrame;
    header = &info->bmiHeader;
  } else if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    *interval = info->AvgTimePerFrame;
    header = &info->bmiHeader;
  } else {
    LogErrorA(0, "Cannot set bitmap format (no Bitmap header?)");
    return false;
  }
  *width = header->biWidth;
  *height = header->biHeight;
  return true;
}

// The result is more than log text: CheckIfFramerateIsActuallySupportedByCamera uses it as part of
// the key into m_capFrameRates, so changing a spelling here would make that lookup miss.
std::wstring GetSubtypeName(REFGUID subtype) {
  if (IsFourCCGuid(subtype)) {
    std::wstring name;
    for (int i = 0; i < 4; ++i) name += static_cast<wchar_t>((subtype.Data1 >> (8 * i)) & 0xFF);
    return name;
  }
  if (subtype == MEDIASUBTYPE_RGB8) return L"RGB8";
  if (subtype == MEDIASUBTYPE_RGB555) return L"RGB555";
  if (subtype == MEDIASUBTYPE_RGB565) return L"RGB565";
  if (subtype == MEDIASUBTYPE_RGB24) return L"RGB24";
  if (subtype == MEDIASUBTYPE_RGB32) return L"RGB32";
  return L"UNKNOWN";
}

// Looks for an entry that covers the requested size at the requested interval, and keeps the
// nearest other one as a fallback. The caller owns the returned type and must free it with
// DeleteMediaType. On nullptr nothing was found or the device refused the second read, and found
// is not written. The size and interval in found are the ones to apply; the returned type still
// carries the device's values.
AM_MEDIA_TYPE* FindSuitableMediaType(IAMStreamConfig* config, int width, int height, std::int64_t interval,
                                     REFGUID subtype, bool allowClosest, bool forceNtscRate, FormatCandidate* found) {
  orvaDbgLog(TRACE, 2, L"FindSuitableMediaType: %s", WantedName(subtype).c_str());
  FormatCandidate closest;
  FormatCandidate exact;
  int closestIndex = -1;
  int exactIndex = -1;
  std::int64_t bestDifference = std::numeric_limits<std::int64_t>::max();
  std::int64_t bestInterval = 0;
  // Mapped before the search, so the differences below are measured from the NTSC interval and an
  // entry fixed at 333333 no longer counts as exact for 30 frames/s.
  if (forceNtscRate) interval = MapNtscInterval(interval);
  int count = 0, size = 0;
  // GetStreamCaps fills a caller's buffer of the size reported here. With another size than
  // VIDEO_STREAM_CONFIG_CAPS the entries can't be read into caps, so the device is treated as
  // having none.
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) count = 0;
  for (int i = 0; i < count && exactIndex < 0; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK || !type) continue;
    // GUID_NULL as subtype accepts each colour format, but the format block must still be one of
    // the three searched kinds. A rejected type is freed here because the loop's own
    // DeleteMediaType is skipped.
    if ((type->subtype != subtype && subtype != GUID_NULL) || !IsSearchedFormat(type->formattype)) {
      DeleteMediaType(type);
      continue;
    }
    orvaDbgLog(TRACE, 3, L"GetStreamCaps: %lld, %lld, %ld, %ld, %ld, %ld",
               static_cast<long long>(caps.MinFrameInterval), static_cast<long long>(caps.MaxFrameInterval),
               static_cast<long>(caps.MinOutputSize.cx), static_cast<long>(caps.MinOutputSize.cy),
               static_cast<long>(caps.MaxOutputSize.cx), static_cast<long>(caps.MaxOutputSize.cy));
    LogMediaType(L"Requested stream capabilities for media type:", type);
    orvaDbgLog(TRACE, 3, L"Media Type ok");
    // The nearest interval the entry can deliver. For 333333 and an entry limited to 400000 to
    // 666666 this is 400000, a difference of 66667; a difference of 0 means the requested rate is
    // within reach.
    const std::int64_t chosen = Clamp(interval, caps.MinFrameInterval, caps.MaxFrameInterval);
    const int clampedWidth = static_cast<int>(Clamp(width, caps.MinOutputSize.cx, caps.MaxOutputSize.cx));
    const int clampedHeight = static_cast<int>(Clamp(height, caps.MinOutputSize.cy, caps.MaxOutputSize.cy));
    const std::wstring name = GetSubtypeName(type->subtype);
    if (width >= caps.MinOutputSize.cx && width <= caps.MaxOutputSize.cx && height >= caps.MinOutputSize.cy &&
        height <= caps.MaxOutputSize.cy) {
      orvaDbgLog(TRACE, 3, L"Resolution ok");
      int foundWidth = width, foundHeight = height;
      // Rounded down to a multiple of the step the device reports: a width of 1366 with a step of
      // 8 becomes 1360. A step of 0 or 1 is passed over, which also avoids a division by zero.
      if (caps.OutputGranularityX > 1) foundWidth -= foundWidth % caps.OutputGranularityX;
      if (caps.OutputGranularityY > 1) foundHeight -= foundHeight % caps.OutputGranularityY;
      const std::int64_t difference = std::llabs(chosen - interval);
      // Only entries that cover the size update bestDifference, so the first of them is accepted
      // at any difference, even over a closest entry from outside the size range. Among equal
      // differences the earlier index stays.
      if (difference >= bestDifference) {
        orvaDbgLog(TRACE, 3, L"FPS diff ignored");
      } else {
        bestInterval = chosen;
        if (difference == 0) {
          orvaDbgLog(TRACE, 2, L"Found exact matching media type: %s %s %d %d %lld", name.c_str(),
                     WantedName(subtype).c_str(), foundWidth, foundHeight, static_cast<long long>(chosen));
          // Setting the index ends the loop, so the first exact entry in the device's order is the
          // one used.
          exactIndex = i;
          bestDifference = 0;
          exact = {foundWidth, foundHeight, chosen};
        } else {
          orvaDbgLog(TRACE, 2, L"Found Suitable media type. fps diff %lld", static_cast<long long>(difference));
          bestDifference = difference;
          // Inside the size range clamping changes nothing, so closest holds the requested size
          // here and its distance in the other branch is 0.
          closest = {clampedWidth, clampedHeight, chosen};
          closestIndex = i;
        }
      }
    } else {
      const int dx = DistanceOutside(width, caps.MinOutputSize.cx, caps.MaxOutputSize.cx);
      const int dy = DistanceOutside(height, caps.MinOutputSize.cy, caps.MaxOutputSize.cy);
      // The straight-line distance in pixels, truncated. For 1920x1080 a maximum of 1280x720 gives
      // 640 and 360, so 734; a maximum of 1600x900 gives 320 and 180, so 367, and is closer. An
      // entry outside the range is at least 1 away, so it can't displace one that covers the size.
      const int distance = static_cast<int>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
      const double cdx = closest.width - width, cdy = closest.height - height;
      const int closestDistance = static_cast<int>(std::sqrt(cdx * cdx + cdy * cdy));
      // A closest size of 0 means that no candidate is held yet, and the first entry is taken
      // whatever its distance. At equal distance the smaller rate difference decides.
      const bool closer =
          distance < closestDistance || closest.width == 0 || closest.height == 0 ||
          (distance == closestDistance && std::llabs(chosen - interval) < std::llabs(closest.interval - interval));
      if (closer) {
        closest = {clampedWidth, clampedHeight, chosen};
        closestIndex = i;
        orvaDbgLog(TRACE, 2, L"New closest mediatype: %s %s %dx%d  %lld ", name.c_str(), WantedName(subtype).c_str(),
                   clampedWidth, clampedHeight, static_cast<long long>(chosen));
      } else {
        orvaDbgLog(TRACE, 3, L"not closer: %s %s %dx%d  %lld ", name.c_str(), WantedName(subtype).c_str(), clampedWidth,
                   clampedHeight, static_cast<long long>(chosen));
      }
    }
    DeleteMediaType(type);
  }
  VIDEO_STREAM_CONFIG_CAPS caps{};
  AM_MEDIA_TYPE* type = nullptr;
  // The loop freed each type it looked at and kept only the index, so the chosen one is fetched
  // again; this copy passes to the caller.
  if (exactIndex >= 0) {
    if (config->GetStreamCaps(exactIndex, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) return nullptr;
    *found = {exact.width, exact.height, bestInterval};
    return type;
  }
  // With allowClosest off, a named colour format must match size and rate exactly, and only the
  // wildcard may settle for the nearest entry. A device offering YUY2 at 25 frames/s for a request
  // of 30 is then refused as YUY2 and reached through GUID_NULL at the end of the list.
  if (closestIndex >= 0 && (subtype == GUID_NULL || allowClosest)) {
    orvaDbgLog(TRACE, 2, L"Using closest mediatype: %dx%d  %lld", closest.width, closest.height,
               static_cast<long long>(closest.interval));
    if (config->GetStreamCaps(closestIndex, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) return nullptr;
    *found = closest;
    return type;
  }
  orvaDbgLog(TRACE, 2, L"Leaving with NULL - no mediatype");
  return nullptr;
}

// On false capturePin is untouched, and ConfigureVideoCaptureDevice falls back to asking the graph
// builder for the interface.
bool FindCapturePin(IBaseFilter* filter, const wchar_t* who, CComPtr<IPin>& capturePin) {
  const std::vector<CComPtr<IPin>> pins = FilterPins(filter);
  orvaDbgLog(TRACE, 2, L"%s: found %d pins", who, static_cast<int>(pins.size()));
  for (const CComPtr<IPin>& pin : pins) {
    CComQIPtr<IKsPropertySet> properties(pin.p);
    if (!properties) continue;
    orvaDbgLog(TRACE, 2, L"%s: found interface IKsPropertySet", who);
    GUID category = GUID_NULL;
    // A first candidate that is of another category, or whose category can't be read, ends the
    // search; the pins after it are not tried.
    if (!ReadPinCategory(properties, who, &category) || category != PIN_CATEGORY_CAPTURE) return false;
    capturePin = pin;
    return true;  // only the first pin with the interface is examined
  }
  return false;
}

// Returns a copy taken under the lock. ConfigureVideoCaptureDevice clears the value at the start,
// and SetAppropriateFormat fills it once the device has confirmed a format.
CaptureFormat CGraphBuilder::ActualCaptureFormat() const {
  std::lock_guard guard(m_settingsLock);
  return m_actualCaptureFormat;
}

// Slot must be 0 or 1; a bad slot gives E_POINTER like a null filter. The result is that of the
// format negotiation, or of the interface lookup if no stream configuration was found. Stream
// offset and screen-capture properties that can't be set are logged and don't change it.
HRESULT CGraphBuilder::ConfigureVideoCaptureDevice(IBaseFilter* filter, int slot, ICaptureGraphBuilder2* given) {
  if (!filter || slot < 0 || slot > 1) return E_POINTER;
  CComPtr<ICaptureGraphBuilder2> builder = given;
  if (!builder) {
    // The pointer is copied into a counted reference, so it stays valid after the lock is released
    // and the device calls run without it.
    std::lock_guard guard(m_graphPointersLock);
    builder = m_graph.m_pCaptureGraphBuilder;
  }
  EngineSettings settings;
  {
    std::lock_guard guard(m_settingsLock);
    // Cleared before anything can fail, so that a failed negotiation doesn't leave the previous
    // device's format behind.
    m_actualCaptureFormat = {};
    settings = m_settings;
  }
  if (settings.m_videoFrameRate[slot] < 1.0) {
    WarnHost(winbase::FormatW(L"the video frame rate %g is below 1: capturing at 25 frames/s",
                              settings.m_videoFrameRate[slot]));
    // Written to the shared settings because SetStreamConfig and SetAppropriateFormat take their
    // own copies later and must see the corrected rate.
    UpdateSettings([&](EngineSettings& s) { s.m_videoFrameRate[slot] = 25.0; });
    settings.m_videoFrameRate[slot] = 25.0;
  }
  HRESULT hr = S_OK;
  if (builder && SharedSettings().useCrossbar.load()) SetupCrossbar(filter, builder);
  bool screenCapture = false;
  if (CComQIPtr<ICodecAPI> codec = filter) {
    // Both are needed: the source supports the capture mode property and the configured mode is 4
    // or 5. Negotiation is then left out whatever m_skipConfigVideoDevice says, and the source
    // gets its settings from ApplyScreenCaptureSettings alone.
    screenCapture = codec->IsSupported(&kCaptureModeProperty) == S_OK &&
                    (settings.m_captureWindowMode == 4 || settings.m_captureWindowMode == 5);
  }
  if (!screenCapture && settings.m_skipConfigVideoDevice) {
    orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice SKIPPED");
  } else if (!screenCapture) {
    orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice");
    // Bit 2 asks for the filter's property pages; bit 1 is handled in SetStreamConfig and asks for
    // the pin's.
    if (settings.m_showPropertyPage & 2) ShowPropertyPagesAsync(filter);
    bool configured = false;
    CComPtr<IPin> pin;
    if (FindCapturePin(filter, L"ConfigureVideoCaptureDevice", pin)) {
      if (CComQIPtr<IAMStreamConfig> config = pin.p) {
        // Says that the interface was found, not that a format was set. A refused format is
        // therefore not tried a second time through the graph builder below.
        configured = true;
        hr = SetStreamConfig(config, filter, pin, slot);
        if (FAILED(hr)) orvaDbgLog(TRACE, 1, L"SetStreamConfig (1) FAILED: 0x%x", static_cast<unsigned>(hr));
      }
      // Seconds to 100 ns units with the sign reversed: a setting of 2 gives -20000000.
      const long long offset = -static_cast<long long>(settings.m_streamOffset) * 10000000LL;
      if (CComQIPtr<IAMPushSource> push = pin.p) {
        // Left out after a failed negotiation. A refused offset is only logged and leaves hr as it
        // was.
        if (SUCCEEDED(hr)) {
          ULONG flags = 0;
          REFERENCE_TIME latency = 0, maxOffset = 0;
          push->GetPushSourceFlags(&flags);
          push->GetLatency(&latency);
          push->GetMaxStreamOffset(&maxOffset);
          orvaDbgLog(TRACE, 1,
                     L"PushSource video capture flags: %d maximum stream offset: %d, latency: %d, setting to %d",
                     static_cast<int>(flags), static_cast<int>(maxOffset), static_cast<int>(latency),
                     static_cast<int>(offset));
          if (SUCCEEDED(push->SetStreamOffset(offset))) {
            orvaDbgLog(TRACE, 1, L"Set PushSource video capture stream offset! %d", static_cast<int>(offset));
          } else {
            orvaDbgLog(TRACE, 1, L"Can't set PushSource video capture stream offset! %d", static_cast<int>(offset));
          }
        }
      } else {
        orvaDbgLog(TRACE, 1, L"No PushSource interface");
        orvaDbgLog(TRACE, 1, L"Can't set PushSource video capture stream offset! %d", static_cast<int>(offset));
      }
    }
    if (builder && !configured) {
      orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice: IAMStreamConfig not found trying cgb findinterface");
      CComPtr<IAMStreamConfig> config;
      // hr takes the lookup's result, so a device without any stream configuration makes the whole
      // call fail.
      hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter, IID_IAMStreamConfig,
                                  reinterpret_cast<void**>(&config));
      if (SUCCEEDED(hr) && config) {
        orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice: found interface IAMStreamConfig");
        // No pin is known on this path, so SetStreamConfig can't show the pin's property page
        // here.
        hr = SetStreamConfig(config, filter, nullptr, slot);
        if (FAILED(hr)) orvaDbgLog(TRACE, 1, L"SetStreamConfig (2) FAILED: 0x%x", static_cast<unsigned>(hr));
      } else {
        orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice: interface IAMStreamConfig NOT FOUND");
      }
    }
  }
  // Runs on each path, including after skipped or failed negotiation; a filter without ICodecAPI
  // is left alone inside.
  ApplyScreenCaptureSettings(filter, &hr);
  return hr;
}

// Step 8: only a source with ICodecAPI (a screen-capture source) is told them.
void CGraphBuilder::ApplyScreenCaptureSettings(IBaseFilter* filter, HRESULT* result) {
  CComQIPtr<ICodecAPI> codec(filter);
  if (!codec) return;
  const bool region = IsCaptureRegionValid();
  const EngineSettings s = Settings();
  // A valid region overrides the configured window mode with 2. Each property is set
  // independently, so one the source doesn't support doesn't keep the others from being tried.
  if (FAILED(SetCodecValue(codec, kCaptureModeProperty,
                           UnsignedVariant(region ? 2u : static_cast<unsigned>(s.m_captureWindowMode))))) {
    LogErrorA(0, "Can't set Capture Mode property via ICodecAPI!");
  }
  // There is no window list on this platform: the window handle set is the configured one.
  if (FAILED(SetCodecValue(codec, kCaptureWindowProperty, UnsignedVariant(static_cast<unsigned>(s.m_captureWindow))))) {
    LogErrorA(0, "Can't set Capture Window property via ICodecAPI!");
  }
  if (region) {
    // m_captureRegion is stored as left, right, top, bottom, not in the RECT order of left, top,
    // right, bottom; the indices must follow that.
    const struct {
      const GUID* property;
      int value;
      const char* failure;
    } edges[] = {{&kRegionLeftProperty, s.m_captureRegion[0], "Can't set region left property via ICodecAPI!"},
                 {&kRegionRightProperty, s.m_captureRegion[1], "Can't set region right property via ICodecAPI!"},
                 {&kRegionTopProperty, s.m_captureRegion[2], "Can't set region top property via ICodecAPI!"},
                 {&kRegionBottomProperty, s.m_captureRegion[3], "Can't set region bottom property via ICodecAPI!"}};
    for (const auto& edge : edges) {
      if (FAILED(SetCodecValue(codec, *edge.property, IntVariant(edge.value)))) LogErrorA(0, "%s", edge.failure);
    }
  }
  // A negative surface mode means not configured: the source keeps its own.
  if (s.m_captureSurfaceMode >= 0 &&
      FAILED(SetCodecValue(codec, kSurfaceModeProperty, IntVariant(s.m_captureSurfaceMode)))) {
    LogErrorA(0, "Can't set  ORVA_SCREEN_CAPTURE_CAPTURE_SURFACE_MODE  via ICodecAPI!");
  }
  (void)result;
}

// Settings are read afresh, so a frame rate corrected by the caller is included. A capture card
// source returns S_OK without touching config, which the caller takes as success.
HRESULT CGraphBuilder::SetStreamConfig(IAMStreamConfig* config, IBaseFilter* filter, IPin* pin, int slot) {
  const EngineSettings s = Settings();
  orvaDbgLog(TRACE, 1, L"SetStreamConfig: width %d height %d fps %f", s.m_videoWidth[slot], s.m_videoHeight[slot],
             s.m_videoFrameRate[slot]);
  orvaDbgLog(TRACE, 2, L"SetStreamConfig: Force Width %d", s.m_videoWidth[slot]);
  orvaDbgLog(TRACE, 2, L"SetStreamConfig: Force height %d", s.m_videoHeight[slot]);
  if (!s.m_showPropertyPage) orvaDbgLog(TRACE, 2, L"SetStreamConfig: Force framerate %lf", s.m_videoFrameRate[slot]);
  HRESULT hr = S_OK;
  if (s.m_videoSource[slot] == kSourceCaptureCard) {
    // The capture card's own filter and its settings interface are an outside
    // module this platform does not have: no media type is negotiated here.
    CLSID clsid = GUID_NULL;
    if (filter && SUCCEEDED(filter->GetClassID(&clsid)) && clsid == kCaptureCardFilter) {
      orvaDbgLog(TRACE, 1, L"SetStreamConfig: the capture card's settings interface is not available");
    }
    return S_OK;
  }
  hr = SetAppropriateFormat(config, slot);
  if (FAILED(hr)) orvaDbgLog(TRACE, 1, L"SetStreamConfig: SetAppropriateFormat result 0x%x", static_cast<unsigned>(hr));
  // The page follows the negotiation, so it opens on the format just set. The read-back afterwards
  // only checks the kind of format block and doesn't alter hr.
  if ((s.m_showPropertyPage & 1) && pin) {
    ShowPropertyPagesAsync(pin);
    orvaDbgLog(TRACE, 1, L"SetStreamConfig: ShowPropertyPage result 0x%x", 0u);
    AM_MEDIA_TYPE* current = nullptr;
    if (SUCCEEDED(config->GetFormat(&current)) && current) {
      // 88 and 112 are the byte sizes of VIDEOINFOHEADER and VIDEOINFOHEADER2; a shorter block
      // can't hold the header its format type promises.
      const bool known = (current->formattype == FORMAT_VideoInfo && current->cbFormat >= 88) ||
                         (current->formattype == FORMAT_VideoInfo2 && current->cbFormat >= 112);
      if (!known) LogErrorA(0, "Failed to read new capture format - unexpected format type");
      DeleteMediaType(current);
    }
  }
  return hr;
}

// The built-in list with the user's choice in front. The choice is an index into the slot's list
// of names, and the name leads to the subtype. An index out of range, -1 for example, or an
// unknown name leaves the plain list.
std::vector<std::pair<GUID, int>> CGraphBuilder::ColourFormatPreferences(int slot) {
  std::vector<std::pair<GUID, int>> list;
  for (const Preference& p : kPreferences) list.emplace_back(p.subtype, p.bits);
  std::lock_guard guard(m_settingsLock);
  const int chosen = m_settings.m_colorspace[slot];
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < m_colorSpaceList[slot].size()) {
    const auto it = m_colorSpaceGuids.find(m_colorSpaceList[slot][chosen]);
    if (it != m_colorSpaceGuids.end()) {
      // A chosen subtype that kPreferences doesn't contain is taken as 16 bits per pixel; a listed
      // one takes its depth from there, 24 for RGB24.
      int bits = it->second == GUID_NULL ? 0 : 16;
      for (const Preference& p : kPreferences) {
        if (p.subtype == it->second && p.subtype != GUID_NULL) bits = p.bits;
      }
      // Inserted in front and not moved: the same subtype is still tried again at its usual place,
      // and the wildcard remains last.
      list.insert(list.begin(), {it->second, bits});
    }
  }
  return list;
}

// Tries the preferences in order until the device accepts and confirms one, then returns S_OK. A
// failure at any step moves on to the next preference; after the last the result is E_FAIL and
// m_formatNegotiationFailed is set.
HRESULT CGraphBuilder::SetAppropriateFormat(IAMStreamConfig* config, int slot) {
  if (!config) return E_POINTER;
  const std::vector<std::pair<GUID, int>> preferences = ColourFormatPreferences(slot);
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) {
    LogErrorA(0, "Failed to get VideoCaptureSouce stream capabilities");
    return E_FAIL;
  }
  orvaDbgLog(TRACE, 2, L"GetNumberOfCapabilities (1) returned Count = %d (piSize = %d)", count, size);
  // Logged without returning: FindSuitableMediaType makes the same size check and finds nothing,
  // so the loop runs through and ends in the common failure path.
  if (size != sizeof(VIDEO_STREAM_CONFIG_CAPS) || count == 0) {
    LogErrorA(0, "ERROR: GetNumberOfCapabilities returned piSize = %d, piCount = %d", size, count);
  }
  EngineSettings s;
  {
    std::lock_guard guard(m_settingsLock);
    // Checked again under the same lock that takes the copy, since IntervalOfRate divides by this
    // rate.
    if (m_settings.m_videoFrameRate[slot] < 1.0) {
      orvaDbgLog(TRACE, 1, L"WARNING: frame rate = 0? setting to 25");
      m_settings.m_videoFrameRate[slot] = 25.0;
    }
    s = m_settings;
  }
  const int width = s.m_videoWidth[slot], height = s.m_videoHeight[slot];
  orvaDbgLog(TRACE, 2, L"Find suitable media type (width = %d, height = %d), %d types", width, height, count);
  bool reported = false;  // CheckStreamFormat told the host already
  for (std::size_t i = 0; i < preferences.size(); ++i) {
    const std::int64_t requested = IntervalOfRate(s.m_videoFrameRate[slot]);
    FormatCandidate found;
    AM_MEDIA_TYPE* type =
        FindSuitableMediaType(config, width, height, requested, preferences[i].first,
                              s.m_allowClosestMediaTypeForAllGuids != 0, s.m_forceNtscRate != 0, &found);
    if (!type) {
      orvaDbgLog(TRACE, 2, L"Find suitable media type params %d failed", static_cast<int>(i));
      continue;
    }
    orvaDbgLog(TRACE, 1,
               L"video type found. requested (w = %d, h = %d, interval = %lld) real (w = %d, h = %d, interval = %lld)",
               width, height, static_cast<long long>(requested), found.width, found.height,
               static_cast<long long>(found.interval));
    int bits = preferences[i].second;
    if (i + 1 == preferences.size()) {  // the wildcard: the bit depth of the first named entry of its subtype
      // A subtype that isn't among the named entries keeps 0, and SetBitmapHeader then uses the
      // bit count from the device's header.
      bits = 0;
      for (std::size_t j = 0; j + 1 < preferences.size(); ++j) {
        if (preferences[j].first == type->subtype) {
          bits = preferences[j].second;
          break;
        }
      }
    }
    // Must come before SetBitmapHeader, which writes the interval into the type. found is updated
    // too, so the read-back compares against what was really requested from the device.
    found.interval =
        CheckIfFramerateIsActuallySupportedByCamera(found.interval, *type, found.width, found.height, slot);
    // The search admits FORMAT_MPEG2Video, but SetBitmapHeader handles only the two VideoInfo
    // headers; such a type is dropped and the next preference is tried.
    if (!SetBitmapHeader(*type, found.width, found.height, found.interval, bits)) {
      DeleteMediaType(type);
      continue;
    }
    orvaDbgLog(TRACE, 2, L"Trying to set device Video MediaType params");
    LogMediaType(L"MediaType:", type);
    // Only S_OK counts as accepted; any other code, even a successful one, leads to the next
    // preference.
    const HRESULT set = config->SetFormat(type);
    if (set != S_OK) orvaDbgLog(TRACE, 1, L"Failed to SetFormat() on device");
    AM_MEDIA_TYPE* current = nullptr;
    if (SUCCEEDED(config->GetFormat(&current)) && current) {
      LogMediaType(L"Current format for output pin", current);
      DeleteMediaType(current);
    }
    // Copied because the type is freed before the subtype is logged for the last time.
    const GUID subtype = type->subtype;
    if (set != S_OK) {
      const wchar_t* formatName = type->formattype == FORMAT_VideoInfo    ? L"VideoInfo"
                                  : type->formattype == FORMAT_VideoInfo2 ? L"VideoInfo2"
                                                                          : L"Unknown";
      LogErrorW(0, L"Can't set selected format {width, height, fps, format_type, subtype} = {%d,%d, %f, %s, %s}",
                found.width, found.height, found.interval ? 10000000.0 / found.interval : 0.0, formatName,
                UnpaddedGuidText(subtype).c_str());
      DeleteMediaType(type);
      continue;
    }
    DeleteMediaType(type);
    // A successful SetFormat isn't taken as proof; the format is read back. The preference's
    // subtype is passed, so the wildcard accepts whichever colour format the device reports.
    if (!CheckStreamFormat(config, found.width, found.height, found.interval, preferences[i].first)) {
      reported = true;
      continue;
    }
    {
      // The lock is taken only now, after the device calls. The captured size overwrites the
      // requested one, so the next negotiation starts from it; the frame rate setting is left as
      // it was.
      std::lock_guard guard(m_settingsLock);
      m_actualCaptureFormat = {found.width, found.height, found.interval};
      m_settings.m_videoWidth[slot] = found.width;
      m_settings.m_videoHeight[slot] = found.height;
    }
    m_formatNegotiationFailed.store(false);
    orvaDbgLog(TRACE, 1, L"suitable format found: %dx%d/%lld - %s}", found.width, found.height,
               static_cast<long long>(found.interval), UnpaddedGuidText(subtype).c_str());
    // Uses the local width, height and rate from before the change, as the settings already hold
    // the captured size and would show no difference.
    WarnOfOtherCaptureFormat(width, height, s.m_videoFrameRate[slot], found);
    return S_OK;
  }
  LogErrorA(0, "no suitable video format found!");
  m_formatNegotiationFailed.store(true);
  // Reported to the host: the device would otherwise
  // run with whatever format it has.
  if (!reported) {
    int currentWidth = 0, currentHeight = 0;
    std::int64_t currentInterval = 0;
    AM_MEDIA_TYPE* current = nullptr;
    if (SUCCEEDED(config->GetFormat(&current)) && current) {
      GetBitmapHeader(*current, &currentWidth, &currentHeight, &currentInterval);
      DeleteMediaType(current);
    }
    ReportFormatNotApplied(*this, currentWidth, currentHeight);
  }
  return E_FAIL;
}

// The device captures another size or rate than the settings asked for: the
// outputs get what it captures.
void CGraphBuilder::WarnOfOtherCaptureFormat(int width, int height, double rate, const FormatCandidate& found) {
  const double foundRate = found.interval > 0 ? 10000000.0 / found.interval : rate;
  // More than 1 percent off counts as another rate. 29.97 for 30 gives 3 against 30 and stays
  // silent; 25 for 30 gives 500 and is reported. An interval of 0 or less is taken as the
  // requested rate.
  const bool otherRate = std::abs(foundRate - rate) * 100 > rate;
  if (found.width == width && found.height == height && !otherRate) return;
  WarnHost(winbase::FormatW(L"the video device captures %dx%d at %.4g frames/s, not the %dx%d at %.4g frames/s asked",
                            found.width, found.height, foundRate, width, height, rate));
}

// Replaces the interval with that of the nearest frame rate recorded for this size and colour
// format, since an entry's interval range can include rates that aren't recorded. It works from
// m_capFrameRates alone and doesn't call the device, so it can hold m_settingsLock throughout.
std::int64_t CGraphBuilder::CheckIfFramerateIsActuallySupportedByCamera(std::int64_t interval,
                                                                        const AM_MEDIA_TYPE& type, int width,
                                                                        int height, int slot) {
  std::lock_guard guard(m_settingsLock);
  const double rate = m_settings.m_videoFrameRate[slot];
  // Only the plain requested rate is corrected. An interval already changed by the NTSC mapping or
  // by the entry's limits differs from this value and passes through.
  if (rate <= 0 || interval != IntervalOfRate(rate)) return interval;
  const auto [from, to] = m_capFrameRates[slot].equal_range({width, height, GetSubtypeName(type.subtype)});
  // Nothing is recorded for this combination, so there is nothing to correct against. Past this
  // line the range isn't empty and nearest is set unless the loop returns.
  if (from == to) return interval;
  std::int64_t nearest = 0;
  std::int64_t nearestDistance = std::numeric_limits<std::int64_t>::max();
  for (auto it = from; it != to; ++it) {
    if (it->second == rate) return interval;
    const std::int64_t candidate = IntervalOfRate(it->second);
    // For 30 frames/s with 25 and 29.97 recorded, the candidates 400000 and 333667 are 66667 and
    // 334 away from 333333, so 333667 is returned. At equal distance the earlier one stays.
    if (std::llabs(candidate - interval) < nearestDistance) {
      nearestDistance = std::llabs(candidate - interval);
      nearest = candidate;
    }
  }
  orvaDbgLog(TRACE, 1, L"CGraphBuilder::CheckIfFramerateIsActuallySupportedByCamera: setting interval to %lld",
             static_cast<long long>(nearest));
  return nearest;
}

// Compares what the device reports now with what was set. A mismatch is reported to the host with
// the device's size before false is returned.
bool CGraphBuilder::CheckStreamFormat(IAMStreamConfig* config, int width, int height, std::int64_t interval,
                                      REFGUID subtype) {
  AM_MEDIA_TYPE* current = nullptr;
  if (FAILED(config->GetFormat(&current)) || !current) return false;
  int currentWidth = 0, currentHeight = 0;
  std::int64_t currentInterval = 0;
  // If the header can't be read, size and interval stay 0 and the comparison below fails for a
  // real size.
  GetBitmapHeader(*current, &currentWidth, &currentHeight, &currentInterval);
  orvaDbgLog(TRACE, 1,
             L"CheckStreamFormat rwidth=%i, width=%i, rheight=%i, height=%i, rinterval=%lld, min_interval=%lld, pt=%s, "
             L"pmt->subtype=%s",
             width, currentWidth, height, currentHeight, static_cast<long long>(interval),
             static_cast<long long>(currentInterval), GetSubtypeName(subtype).c_str(),
             GetSubtypeName(current->subtype).c_str());
  // The size must match exactly, while the interval may be off by 10000 units, that is 1 ms:
  // 333667 for 333333 passes, 400000 doesn't.
  const bool ok = currentWidth == width && currentHeight == height &&
                  std::fabs(static_cast<float>(currentInterval) - static_cast<float>(interval)) <= 10000.0f &&
                  (current->subtype == subtype || subtype == GUID_NULL);
  DeleteMediaType(current);
  if (!ok) {
    ReportFormatNotApplied(*this, currentWidth, currentHeight);
  }
  return ok;
}

}  // namespace engine
