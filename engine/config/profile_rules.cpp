/*
 * Translates between the texts of a saved profile and the numbers the engine works with, and
 * decides which configuration keys stay out of a profile. A device text can take two routes:
 * DeviceIndexFromText looks it up in a list of device names, while SourceNumberFromText reads a
 * file ending, a stream scheme or the screen-capture name out of it. Both start from -1 and keep
 * it when nothing fits. The mode, profile and level functions fall back to a default text or
 * number instead. No state is kept between calls, so their order does not matter.
 */
#include "engine/config/profile_rules.h"

#include <algorithm>
#include <cwctype>

#include "common/debuglog.h"
#include "engine/config/profile_values.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/screen_capture.h"

namespace engine {
namespace {

constexpr std::wstring_view kRefusedKeys[] = {L"LoadLibraryPath", L"AddExtraFilter", L"RemoteControl", L"RemoteIP",
                                              L"RemoteControlPort"};

// Besides the refused keys: what a saved profile never holds.
constexpr std::wstring_view kUncollectedKeys[] = {
    // kept out by the layout itself
    L"LatestRelease", L"ProfileDescription", L"StreamFilesDirectly", L"ForceControlWindow",
    // credentials: GetConfig answers them masked, so a reload would replace the password
    L"Auth",
    // readings of the running engine and the machine
    L"CpuLoad", L"StreamTime", L"GetState", L"HostName", L"TmpPath", L"TempPath", L"MonitorResolution",
    L"GetNumberOfOverlays", L"VideoWidth", L"VideoHeight", L"CheckUpdate", L"GetRtmpTimeForConnectionResponse",
    // commands: replayed on a reload they would reconnect or open dialogs
    L"ForceRtmpReconnect", L"Mp4RecordOnTheFlyChangeName", L"ShowPropertyPageForDevice", L"ShowPropertyPageVideoSource",
    L"DeskGrabWindowSelect", L"DeskGrabWindowIndexHighlight", L"DeskGrabRefreshWindowList", L"DeskGrabRefreshWindow",
    L"RefreshOverlayItem"};

// Only the characters of `text` are lowered, so `ending` has to be given in lower case: a text
// ending in ".MP4" matches L".mp4", but an ending written L".MP4" would match nothing.
// BeginsWithCaseless has the same rule for its prefix.
bool EndsWithCaseless(const std::wstring& text, std::wstring_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(
      ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
      [](wchar_t a, wchar_t b) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(b))) == a; });
}

bool BeginsWithCaseless(const std::wstring& text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](wchar_t a, wchar_t b) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(b))) == a;
  });
}

// A number of one or two decimal digits, or -1.
int SmallIndex(const std::wstring& text) {
  // The limit of two characters keeps std::stoi far from overflow, and the digit test below keeps
  // it from throwing; "-1" fails that test.
  if (text.empty() || text.size() > 2) return -1;
  if (!std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) return -1;
  return std::stoi(text);
}

}  // namespace

bool DeviceNamesMatch(const std::wstring& text, const std::wstring& name) {
  return RemoveSpaces(text) == RemoveSpaces(name);
}

int DeviceIndexFromText(const wchar_t* kind, const std::wstring& text, const std::vector<std::wstring>& names) {
  int index = -1;
  // Names are tried before numbers and the first hit ends the loop, so a device called "2" wins
  // over the device at index 2, and the earlier of two equal names is taken.
  for (std::size_t i = 0; i < names.size() && index < 0; ++i) {
    if (DeviceNamesMatch(text, names[i])) index = static_cast<int>(i);
  }
  if (index < 0 && text.find(L'*') == std::wstring::npos && text.size() < 3) {
    const int number = SmallIndex(text);
    // With eight names "07" gives 7, while "12" lies outside the list and leaves -1.
    if (number >= 0 && number < static_cast<int>(names.size())) index = number;
  }
  if (index >= 0) orvaDbgLog(TRACE, 1, L"ApplyOption: %s Device/Source = %d", kind, index);
  return index;
}

int SourceNumberFromText(const std::wstring& text) {
  int source = -1;
  // A '*' skips the endings altogether, so "*.wmv" is kSourceFile and not kSourceWmv.
  if (text.find(L'*') != std::wstring::npos) {
    source = kSourceFile;
  } else if (text.size() > 4) {
    for (const wchar_t* ending : {L".mpg", L".vob", L".avi", L".mp4"}) {
      if (EndsWithCaseless(text, ending)) source = kSourceFile;
    }
    if (EndsWithCaseless(text, L".wmv") || EndsWithCaseless(text, L".wma")) source = kSourceWmv;
    if (EndsWithCaseless(text, L".mxf")) source = kSourceMxf;
    if (EndsWithCaseless(text, L".ifo")) source = kSourceDisc;
  }
  if (text.size() > 6 && BeginsWithCaseless(text, L"udp://")) source = kSourceUdp;
  if (text.size() > 7 && BeginsWithCaseless(text, L"rtsp://")) source = kSourceRtsp;
  if (BeginsWithCaseless(text, L"rtmp://")) source = kSourceRtmp;
  if (text.size() > 10 && BeginsWithCaseless(text, L"ipcamwv://")) source = kSourceIpCamera;
  if (IsDesktopCaptureDeviceName(text)) source = kSourceDeskGrab;
  return source;
}

bool IsMpegSinkType(int sinkType) { return sinkType == 10 || sinkType == 5 || sinkType == 8; }

std::wstring DeinterlacingModeName(int mode) {
  switch (mode) {
    case 1: return L"auto";
    case 2: return L"always";
    default: return L"off";
  }
}

int DeinterlacingModeFromName(const std::wstring& name) {
  // The comparison is exact, so "Auto" gives 0 just as "off" does.
  if (name == L"auto") return 1;
  if (name == L"always") return 2;
  return 0;
}

std::wstring H264ProfileName(int profile) {
  switch (profile) {
    case 2: return L"Main";
    case 3: return L"Extended";
    case 4: return L"High";
    default: return L"Baseline";
  }
}

std::wstring H264LevelText(int level) {
  const std::wstring digits = std::to_wstring(level);
  if (digits.size() != 2) return L"0";
  return std::wstring{digits[0], L'.', digits[1]};
}

bool IsProfileRefusedKey(std::wstring_view key) {
  return std::ranges::find(kRefusedKeys, key) != std::end(kRefusedKeys);
}

bool IsUncollectedKey(std::wstring_view key) {
  // Keys are compared by exact spelling and case; the prefix test covers a whole family of keys
  // without listing them.
  return IsProfileRefusedKey(key) || std::ranges::find(kUncollectedKeys, key) != std::end(kUncollectedKeys) ||
         key.starts_with(L"SpecialFolder");
}

}  // namespace engine
