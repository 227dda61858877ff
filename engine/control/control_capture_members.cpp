// The control's commands on the capture side: the sources and their
// formats, the stored capture, region, processing and reconnect settings.
//
// Threads: the host's thread; the settings record is the engine's, behind
// its settings lock (Settings, UpdateSettings).
#include "common/debuglog.h"
#include "engine/control/dispatch_values.h"
#include "engine/control/engine_control.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/format.h"

namespace engine {
namespace {

constexpr HRESULT kDeviceNotReady = static_cast<HRESULT>(0x80070015);
constexpr int kLastVideoEffect = 5;
// Positions in the capture region record (left, right, top, bottom).
constexpr int kRegionLeft = 0, kRegionRight = 1, kRegionTop = 2, kRegionBottom = 3;

// Tested before a source number is used to ask for a capability list or to index
// colorSpaceSelection_, which is why it stands to the left of those calls in the conditions below.
bool IsSourceSlot(LONG videoSource) { return videoSource == 0 || videoSource == 1; }

// Answers E_FAIL for a null target or an index outside the list and leaves `name` untouched. On
// success the string passes to the caller, who frees it as COM asks for returned strings.
HRESULT DeviceName(const std::vector<std::wstring>& names, LONG index, BSTR* name) {
  if (!name || index < 0 || index >= static_cast<LONG>(names.size())) return E_FAIL;
  *name = NewBstr(names[index]);
  return S_OK;
}

// Entry `index` of one of the capability lists; false outside the list.
template <typename T>
bool EntryAt(const std::vector<T>& list, LONG index, T& entry) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return false;
  // The entry is copied out, so the caller keeps a valid value after a list returned as a
  // temporary is gone. When the index is outside the list, `entry` keeps what it held.
  entry = list[static_cast<std::size_t>(index)];
  return true;
}

}  // namespace

// Reads one settings field chosen by a member pointer and converts it to LONG. A null `value` is
// passed over with S_OK; getters that must report it test for it themselves, as get_ReconnectDelay
// does.
template <class T>
HRESULT CTestDLG2::GetStored(T EngineSettings::*field, LONG* value) {
  if (value) *value = static_cast<LONG>(engine_->Setting(field));
  return S_OK;
}

// Counterpart of GetStored. The value is converted to the field's own type, so a bool field would
// take 5 as true and read back as 1. No range is checked here; a setter that needs a limit has to
// apply it before the call.
template <class T>
HRESULT CTestDLG2::PutStored(T EngineSettings::*field, LONG value) {
  // The lambda captures by reference, so it has to run before this method returns.
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.*field = static_cast<T>(value); });
  return S_OK;
}

HRESULT CTestDLG2::get_EnablePreview(LONG* value) { return GetStored(&EngineSettings::m_previewEnabled, value); }
HRESULT CTestDLG2::put_EnablePreview(LONG value) { return PutStored(&EngineSettings::m_previewEnabled, value); }

HRESULT CTestDLG2::get_VideoSource(LONG* value) {
  // The per-source settings are arrays with index 0 for the first source and 1 for the second.
  // GetStored takes a pointer to a whole member and cannot name one element, so these accessors
  // read the record directly.
  if (value) *value = engine_->Settings().m_videoSource[0];
  return S_OK;
}

HRESULT CTestDLG2::put_VideoSource(LONG value) {
  orvaDbgLogA(TRACE, 1, "put_VideoSource %d", static_cast<int>(value));
  // The number is stored before QueryCap is called, so the settings already name the new source
  // during the query. For kSourceCaptureCard the number is stored and the query left out.
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_videoSource[0] = value; });
  if (value != kSourceCaptureCard) engine_->QueryCap(static_cast<int>(value), 0);
  return S_OK;
}

HRESULT CTestDLG2::get_AudioSource(LONG* value) { return GetStored(&EngineSettings::m_audioSource, value); }

HRESULT CTestDLG2::put_AudioSource(LONG value) {
  orvaDbgLogA(TRACE, 1, "put_AudioSource %d", static_cast<int>(value));
  return PutStored(&EngineSettings::m_audioSource, value);
}

HRESULT CTestDLG2::get_VideoFormat(BSTR* value) {
  // The format texts live in the control itself, not in the engine's settings record, so neither
  // accessor goes through UpdateSettings.
  if (value) *value = NewBstr(videoFormat_);
  return S_OK;
}

HRESULT CTestDLG2::put_VideoFormat(BSTR value) {
  videoFormat_ = TextOf(value);
  orvaDbgLog(TRACE, 1, L"put_VideoFormat %s", videoFormat_.c_str());
  return S_OK;
}

HRESULT CTestDLG2::get_AudioFormat(BSTR* value) {
  if (value) *value = NewBstr(audioFormat_);
  return S_OK;
}

HRESULT CTestDLG2::put_AudioFormat(BSTR value) {
  audioFormat_ = TextOf(value);
  return S_OK;
}

HRESULT CTestDLG2::get_VideoWidth(LONG* value) {
  if (value) *value = engine_->Settings().m_videoWidth[0];
  return S_OK;
}

HRESULT CTestDLG2::put_VideoWidth(LONG value) {
  orvaDbgLogA(TRACE, 1, "put_VideoWidth %d", static_cast<int>(value));
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_videoWidth[0] = value; });
  return S_OK;
}

HRESULT CTestDLG2::get_VideoHeight(LONG* value) {
  if (value) *value = engine_->Settings().m_videoHeight[0];
  return S_OK;
}

HRESULT CTestDLG2::put_VideoHeight(LONG value) {
  orvaDbgLogA(TRACE, 1, "put_VideoHeight %d", static_cast<int>(value));
  // Width and height are stored by separate updates, so a reader of the settings between the two
  // calls sees one new value beside one old value.
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_videoHeight[0] = value; });
  return S_OK;
}

HRESULT CTestDLG2::get_VideoFrameRate(DOUBLE* value) {
  // Read directly because GetStored would convert to LONG and turn 29.97 into 29.
  if (value) *value = engine_->Settings().m_videoFrameRate[0];
  return S_OK;
}

HRESULT CTestDLG2::put_VideoFrameRate(DOUBLE value) {
  orvaDbgLogA(TRACE, 1, "put_VideoFrameRate %f", value);
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_videoFrameRate[0] = value; });
  return S_OK;
}

HRESULT CTestDLG2::get_NumberOfVideoSources(LONG* count) {
  // Valid indexes for GetVideoSource run from 0 to this count less one.
  if (count) *count = static_cast<LONG>(engine_->VideoDeviceNames().size());
  return S_OK;
}

HRESULT CTestDLG2::get_NumberOfAudioSources(LONG* count) {
  if (count) *count = static_cast<LONG>(engine_->AudioDeviceNames().size());
  return S_OK;
}

HRESULT CTestDLG2::GetVideoSource(LONG index, BSTR* name) {
  // The index is checked against the list as it stands at this call, so an index taken from an
  // earlier count can be answered with E_FAIL if the list has become shorter.
  return DeviceName(engine_->VideoDeviceNames(), index, name);
}

HRESULT CTestDLG2::GetAudioSource(LONG index, BSTR* name) {
  return DeviceName(engine_->AudioDeviceNames(), index, name);
}

HRESULT CTestDLG2::get_VideoSource2(LONG* value) {
  // Read once into a local, so the logged number and the returned one are the same even if the
  // setting changes meanwhile.
  const int source = engine_->Settings().m_videoSource[1];
  orvaDbgLogA(TRACE, 1, "get_VideoSource %d", source);
  if (value) *value = source;
  return S_OK;
}

HRESULT CTestDLG2::put_VideoSource2(LONG value) {
  orvaDbgLogA(TRACE, 1, "put_VideoSource2 %d", static_cast<int>(value));
  // Numbers from 1 to 99 may not be used by both sources: with 3 as the first source, 3 is refused
  // here with E_FAIL before anything is stored or queried. Numbers outside that range may be
  // equal, so both sources can be 0.
  if (value >= 1 && value <= 99 && value == engine_->Settings().m_videoSource[0]) {
    LogErrorW(0, L"put_VideoSource2: Cannot select the same video device twice");
    return Fail(L"Cannot select the same video device twice", E_FAIL);
  }
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_videoSource[1] = value; });
  engine_->QueryCap(static_cast<int>(value), 1);
  return S_OK;
}

HRESULT CTestDLG2::get_VideoEffect(LONG* value) { return GetStored(&EngineSettings::m_videoEffect, value); }

HRESULT CTestDLG2::put_VideoEffect(LONG value) {
  orvaDbgLogA(TRACE, 1, "put_VideoEffect %d", static_cast<int>(value));
  // An effect outside 0 to 5 is replaced by 1 and not moved to the nearest limit, so both -1 and 6
  // become 1. The value goes through the engine's own setter, while the getter reads the stored
  // field.
  engine_->SetVideoEffect(value < 0 || value > kLastVideoEffect ? 1 : static_cast<int>(value));
  return S_OK;
}

HRESULT CTestDLG2::get_CaptureWidth(LONG* value) {
  if (value) *value = engine_->Settings().m_captureSourceSize[0];
  return S_OK;
}

HRESULT CTestDLG2::put_CaptureWidth(LONG value) {
  // Element 0 holds the width and element 1 the height.
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_captureSourceSize[0] = value; });
  return S_OK;
}

HRESULT CTestDLG2::get_CaptureHeight(LONG* value) {
  if (value) *value = engine_->Settings().m_captureSourceSize[1];
  return S_OK;
}

HRESULT CTestDLG2::put_CaptureHeight(LONG value) {
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_captureSourceSize[1] = value; });
  return S_OK;
}

// Builds the getter and setter for one edge of the capture region. The setter stores the edge
// without comparing it with the others, because a host moves the region one edge per call and the
// values between may not form a rectangle.
#define ORVA_REGION_MEMBERS(Name, position)                                                                 \
  HRESULT CTestDLG2::get_##Name(LONG* value) {                                                              \
    if (value) *value = engine_->Settings().m_captureRegion[position];                                      \
    return S_OK;                                                                                            \
  }                                                                                                         \
  HRESULT CTestDLG2::put_##Name(LONG value) {                                                               \
    engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_captureRegion[position] = value; }); \
    return S_OK;                                                                                            \
  }
// The record is ordered left, right, top, bottom, which differs from the order of a RECT. The
// named positions keep this straight: RegionTop reads and writes element 2, not 1.
ORVA_REGION_MEMBERS(RegionLeft, kRegionLeft)
ORVA_REGION_MEMBERS(RegionTop, kRegionTop)
ORVA_REGION_MEMBERS(RegionRight, kRegionRight)
ORVA_REGION_MEMBERS(RegionBottom, kRegionBottom)
#undef ORVA_REGION_MEMBERS

HRESULT CTestDLG2::get_FileSourceFilename(BSTR* value) {
  if (value) *value = NewBstr(engine_->SourceFileName(0));
  return S_OK;
}

HRESULT CTestDLG2::put_FileSourceFilename(BSTR value) {
  const std::wstring name = TextOf(value);
  orvaDbgLog(TRACE, 1, L"put_FileSourceFilename: %s", name.c_str());
  // File names go through the engine's accessors and not through the settings record; 0 is the
  // first source, 1 the second.
  engine_->SetSourceFileName(0, name);
  return S_OK;
}

HRESULT CTestDLG2::get_FileSource2Filename(BSTR* value) {
  if (value) *value = NewBstr(engine_->SourceFileName(1));
  return S_OK;
}

HRESULT CTestDLG2::put_FileSource2Filename(BSTR value) {
  engine_->SetSourceFileName(1, TextOf(value));
  return S_OK;
}

HRESULT CTestDLG2::get_VideoMixer(LONG* value) {
  if (value) *value = engine_->GetVideoMixer();
  return S_OK;
}

HRESULT CTestDLG2::put_VideoMixer(LONG value) {
  engine_->SetVideoMixer(static_cast<int>(value));
  return S_OK;
}

// The control's overlay text is the engine's first overlay slot.
HRESULT CTestDLG2::get_TextOverlayText(BSTR* value) {
  if (value) *value = NewBstr(engine_->OverlayText(0));
  return S_OK;
}

HRESULT CTestDLG2::put_TextOverlayText(BSTR value) {
  // Slot 0 is written here and read by the getter, so text put into other overlay slots does not
  // show up in this property.
  engine_->SetOverlayText(0, TextOf(value));
  return S_OK;
}

HRESULT CTestDLG2::get_MP4MuxMode(LONG* value) { return GetStored(&EngineSettings::m_mp4MuxMode, value); }

HRESULT CTestDLG2::put_MP4MuxMode(LONG value) {
  orvaDbgLog(TRACE, 1, L"put_MuxMode: %d", static_cast<int>(value));
  return PutStored(&EngineSettings::m_mp4MuxMode, value);
}

HRESULT CTestDLG2::get_OriginalVideoSize(LONG* value) {
  return GetStored(&EngineSettings::m_previewUseOriginalSize, value);
}
HRESULT CTestDLG2::put_OriginalVideoSize(LONG value) {
  return PutStored(&EngineSettings::m_previewUseOriginalSize, value);
}
HRESULT CTestDLG2::get_ShowPropertyPage(LONG* value) { return GetStored(&EngineSettings::m_showPropertyPage, value); }
HRESULT CTestDLG2::put_ShowPropertyPage(LONG value) { return PutStored(&EngineSettings::m_showPropertyPage, value); }

HRESULT CTestDLG2::get_AudioDelay(DOUBLE* value) {
  if (value) *value = engine_->Setting(&EngineSettings::m_audioDelay);
  return S_OK;
}

HRESULT CTestDLG2::put_AudioDelay(DOUBLE value) {
  // The property is a DOUBLE but whole numbers are stored: 250.7 is cut to 250, and the getter
  // then answers 250.
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_audioDelay = static_cast<int>(value); });
  return S_OK;
}

HRESULT CTestDLG2::get_ReconnectDelay(LONG* value) {
  // Unlike most getters here, the two reconnect getters report a null target with E_POINTER.
  return value ? GetStored(&EngineSettings::m_reconnectPeriod, value) : E_POINTER;
}
HRESULT CTestDLG2::put_ReconnectDelay(LONG value) { return PutStored(&EngineSettings::m_reconnectPeriod, value); }
HRESULT CTestDLG2::get_ReconnectAttempts(LONG* value) {
  return value ? GetStored(&EngineSettings::m_reconnectAttempts, value) : E_POINTER;
}
HRESULT CTestDLG2::put_ReconnectAttempts(LONG value) { return PutStored(&EngineSettings::m_reconnectAttempts, value); }

HRESULT CTestDLG2::GetColorSpace(LONG index, LONG videoSource, BSTR* name) {
  std::wstring text;
  // A bad source or index still answers S_OK and leaves `*name` untouched, so a caller has to set
  // it beforehand to notice. An empty entry is returned as a null BSTR, which COM treats as an
  // empty string.
  if (name && IsSourceSlot(videoSource) && EntryAt(engine_->ColorSpaceList(videoSource), index, text)) {
    *name = text.empty() ? nullptr : NewBstr(text);
  }
  return S_OK;
}

HRESULT CTestDLG2::GetNumberOfColorSpaces(LONG width, LONG height, LONG videoSource, LONG* count) {
  // The count depends on the width and height given here, whereas GetColorSpace and SetColorSpace
  // take only an index and look it up in the engine's list for that source.
  if (count && IsSourceSlot(videoSource)) *count = engine_->CollectColorSpaces(width, height, videoSource);
  return S_OK;
}

HRESULT CTestDLG2::SetColorSpace(LONG index, LONG videoSource) {
  std::wstring name;
  // The lookup serves only to check the index; the name it yields is not used. What is kept is the
  // position, in the control's own array, so it has a meaning only together with the list it was
  // chosen from. An index outside the list leaves the earlier selection in place.
  if (IsSourceSlot(videoSource) && EntryAt(engine_->ColorSpaceList(videoSource), index, name)) {
    colorSpaceSelection_[videoSource] = index;
  }
  return S_OK;
}

HRESULT CTestDLG2::GetNumberOfResolutions(LONG videoSource, LONG* count) {
  if (count && IsSourceSlot(videoSource)) *count = engine_->CollectResolutions(videoSource);
  return S_OK;
}

HRESULT CTestDLG2::GetNumberOfFramerates(LONG width, LONG height, BSTR colorSpace, LONG videoSource, LONG* count) {
  // With a null target or a source other than 0 and 1 nothing is collected and `*count` keeps its
  // old value, though the result is S_OK.
  if (count && IsSourceSlot(videoSource)) {
    *count = engine_->CollectFrameRates(width, height, TextOf(colorSpace), videoSource);
  }
  return S_OK;
}

HRESULT CTestDLG2::GetResolution(LONG index, LONG videoSource, BSTR* resolution) {
  std::pair<int, int> size;
  // The pair is width, then height: 1280 and 720 become "1280x720".
  if (resolution && IsSourceSlot(videoSource) && EntryAt(engine_->ResolutionList(videoSource), index, size)) {
    *resolution = NewBstr(winbase::FormatW(L"%ix%i", size.first, size.second));
  }
  return S_OK;
}

HRESULT CTestDLG2::GetFramerate(LONG index, LONG videoSource, DOUBLE* rate) {
  double value = 0;
  // The local takes the entry first, so `*rate` is written only when the index was found;
  // otherwise it stays as the caller left it, again with S_OK.
  if (rate && IsSourceSlot(videoSource) && EntryAt(engine_->FrameRateList(videoSource), index, value)) *rate = value;
  return S_OK;
}

}  // namespace engine
