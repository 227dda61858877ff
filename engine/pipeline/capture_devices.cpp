// The lists of video and audio capture devices the system device enumerator
// knows, filled at the registry load, with a default device chosen per kind.
// Runs on the thread that loads the settings; the lists are under
// m_settingsLock (the building thread reads them).
#include <cwctype>

#include "com/cocreate.h"
#include "com/moniker.h"
#include "com/property_bag.h"
#include "com/taskmem.h"
#include "com/variant.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

// Names never chosen as the default device of their kind.
constexpr const wchar_t* kNoPreselectVideoDevice = L"ManyCam Virtual Webcam";
// The text stops in mid-word at 31 characters and is compared for full equality, so completing the
// word would stop it from matching a name cut at that length.
constexpr const wchar_t* kNoPreselectAudioDevice = L"Mikrofon (ManyCam Virtual Micro";

// On failure the text is left untouched, so a caller can try one property after another on the
// same string.
bool ReadText(IPropertyBag* bag, const wchar_t* property, std::wstring* text) {
  CComVariant value;
  // Asks the bag for a string; the type is tested again afterwards because the bag fills the
  // variant.
  value.vt = VT_BSTR;
  if (FAILED(bag->Read(property, &value, nullptr)) || value.vt != VT_BSTR || !value.bstrVal) return false;
  *text = value.bstrVal;
  return true;
}

// The device's name and whether it is a hardware device. Only a device
// without a "Description" is looked at further (and may count as hardware).
bool DescribeDevice(IMoniker* moniker, std::wstring* name, bool* hardware) {
  *hardware = false;
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag) {
    orvaDbgLog(TRACE, 1, L"Can't bind to property bag (pMoniker = %x)",
               static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(moniker)));
    return false;
  }
  // Leaves with hardware still false, so a device with this property is listed but never
  // preselected.
  if (ReadText(bag, L"Description", name)) return true;
  if (!ReadText(bag, L"FriendlyName", name)) {
    orvaDbgLog(TRACE, 1, L"Get description FAILED, get Friendly Name FAILED too :(");
    *name = L"UnknownDevice";
  }
  std::wstring devicePath;
  if (ReadText(bag, L"DevicePath", &devicePath)) orvaDbgLog(TRACE, 3, L"DevicePath: %s", devicePath.c_str());
  LPOLESTR displayName = nullptr;
  // A display name without the software prefix, such as one starting with @device:pnp:, counts as
  // hardware. If no display name can be had, the device doesn't count as hardware.
  if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &displayName)) && displayName) {
    orvaDbgLog(TRACE, 3, L"DisplayName: %s", displayName);
    *hardware = std::wstring(displayName).find(L"@device:sw:") == std::wstring::npos;
    CoTaskMemFree(displayName);
  }
  return true;
}

}  // namespace

// Appends the devices of one category to the matching list. It doesn't empty the lists;
// EnumerateCaptureDevices does that once before both calls.
HRESULT CGraphBuilder::FillCaptureList(ICreateDevEnum* enumerator, REFGUID category) {
  const bool video = category == CLSID_VideoInputDeviceCategory;
  const bool audio = category == CLSID_AudioInputDeviceCategory;
  const wchar_t* kind = video ? L"Video" : audio ? L"Audio" : L"";
  orvaDbgLog(TRACE, 1, L"Get %s Capture Devices", kind);
  if (!enumerator) return E_POINTER;
  CComPtr<IEnumMoniker> monikers;
  const HRESULT hr = enumerator->CreateClassEnumerator(category, &monikers, 0);
  // S_FALSE is a success code that comes with no enumerator when the category is empty, so it has
  // to be caught before the failure test.
  if (hr == S_FALSE) {
    LogErrorW(0, L"No %s Devices ?", kind);
    return hr;
  }
  if (FAILED(hr) || !monikers) {
    LogErrorW(0, L"Can't create ClassEnumerator object for category {%X-%X-%X-%X%X-%X%X%X%X%X%X}", category.Data1,
              category.Data2, category.Data3, category.Data4[0], category.Data4[1], category.Data4[2],
              category.Data4[3], category.Data4[4], category.Data4[5], category.Data4[6], category.Data4[7]);
    return FAILED(hr) ? hr : E_FAIL;
  }
  bool preselected = false;
  // The moniker is released after each round, also after a continue, because Next overwrites the
  // pointer without releasing what it held.
  for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    std::wstring name;
    bool hardware = false;
    // A device whose properties can't be opened is left out and uses up no index.
    if (!DescribeDevice(moniker, &name, &hardware)) continue;
    if (!video && !audio) {
      orvaDbgLog(TRACE, 1, L"found unknown device %s", name.c_str());
      continue;
    }
    // Taken only after the device has been described, so the lock isn't held during the property
    // reads.
    std::lock_guard guard(m_settingsLock);
    CaptureDeviceList& list = video ? m_videoDeviceList : m_audioDeviceList;
    const int index = list.Add(name, moniker);
    orvaDbgLog(TRACE, 1, video ? L"found video device %d: %s" : L"found audio device %d: %s", index, name.c_str());
    // (one flag per kind: a call fills one kind, so one flag serves)
    if (!preselected && hardware && name != (video ? kNoPreselectVideoDevice : kNoPreselectAudioDevice)) {
      // The first suitable device wins, and its list index is what gets stored. With a software
      // camera at 0 and a hardware one at 1, the video source becomes 1; if none is suitable, the
      // setting stays as it was.
      preselected = true;
      (video ? m_settings.m_videoSource[0] : m_settings.m_audioSource) = index;
      orvaDbgLog(TRACE, 1, video ? L"preselecting video device %d: %s" : L"preselecting audio device %d: %s", index,
                 name.c_str());
    }
    if (video && Lowered(name).find(L"blackmagic wdm capture") != std::wstring::npos) {
      orvaDbgLog(TRACE, 1, L"CGraphBuilder::FillCaptureList detected Blackmagic WDM Capture: adding fake audio device");
      // The same moniker now stands in both lists. Since video is enumerated first, this entry
      // comes before the real audio devices: with one such card it is audio device 0 and the first
      // microphone is 1.
      m_audioDeviceList.Add(name, moniker);  // the capture filter's own audio pin serves as the audio source
    }
  }
  return S_OK;
}

void CGraphBuilder::EnumerateCaptureDevices(ICreateDevEnum* given) {
  {
    // Emptied before anything can fail, so a failed enumeration leaves empty lists and not old
    // monikers.
    std::lock_guard guard(m_settingsLock);
    m_videoDeviceList = {};
    m_audioDeviceList = {};
  }
  // The smart pointer adds its own reference, so the caller keeps the one it passed in.
  CComPtr<ICreateDevEnum> enumerator = given;
  if (!enumerator) {
    const HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                        reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr) || !enumerator) {
      LogErrorW(0, L"Can't create CLSID_SystemDeviceEnum object (%d,%x)", hr, hr);
      return;
    }
  }
  // Video must come first for the order of the audio list. The results are not checked, so a
  // machine without cameras still gets its audio devices.
  FillCaptureList(enumerator, CLSID_VideoInputDeviceCategory);
  FillCaptureList(enumerator, CLSID_AudioInputDeviceCategory);
}

// Fails only when the properties can't be opened, leaving the name unchanged. A device with
// neither property still succeeds, under a placeholder name.
HRESULT CGraphBuilder::GetDeviceName(IMoniker* moniker, std::wstring* name) {
  CComPtr<IPropertyBag> bag;
  if (!moniker || FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
      !bag) {
    LogErrorA(0, "Can't bind to property bag (pMoniker = %x)",
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(moniker)));
    return E_FAIL;
  }
  if (!ReadText(bag, L"Description", name) && !ReadText(bag, L"FriendlyName", name)) {
    LogErrorA(0, "Get description FAILED, get Friendly Name FAILED too :(");
    *name = L"Unknown";
  }
  return S_OK;
}

// A copy in list order: a name's position is the index GetCaptureDevice expects.
std::vector<std::wstring> CGraphBuilder::VideoDeviceNames() const {
  std::lock_guard guard(m_settingsLock);
  return m_videoDeviceList.names;
}

// Also holds the entries added for capture cards during the video pass.
std::vector<std::wstring> CGraphBuilder::AudioDeviceNames() const {
  std::lock_guard guard(m_settingsLock);
  return m_audioDeviceList.names;
}

}  // namespace engine
