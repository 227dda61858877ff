// Test support for the engine's source steps: a scriptable device backend
// (a device enumerator of fake monikers, each with its property texts and
// display name, binding to a capture filter over a fake device stream), a
// fake camera stream with chosen capabilities that may answer busy, a stream
// configuration whose capabilities and answers a test chooses, and a filter
// that is a crossbar.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "capture/capabilities.h"
#include "capture/capture_filter.h"
#include "com/comptr.h"
#include "com/cunknown.h"
#include "com/enumerator.h"
#include "com/property_bag.h"
#include "com/taskmem.h"
#include "strmbase/basefilter.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "winbase/waitable.h"

namespace enginetest {

// A camera whose capabilities the test gives; Start answers `startResult`
// (ERROR_BUSY for a device another program holds). It delivers nothing.
class FakeCameraStream final : public capture::Stream {
 public:
  FakeCameraStream(std::vector<capture::Capability> capabilities, HRESULT startResult = S_OK,
                   std::shared_ptr<std::atomic<int>> starts = nullptr)
      : capabilities_(std::move(capabilities)), startResult_(startResult), starts_(std::move(starts)) {}
  bool IsVideo() const override { return true; }
  const std::vector<capture::Capability>& Capabilities() const override { return capabilities_; }
  LONG SampleBytes(const CMediaType& format, LONG) const override {
    return format.lSampleSize ? static_cast<LONG>(format.lSampleSize) : 1;
  }
  HRESULT Start(const CMediaType&, LONG) override {
    if (starts_) ++*starts_;
    return startResult_;
  }
  HRESULT Read(BYTE*, LONG, LONG*, REFERENCE_TIME*, REFERENCE_TIME*, capture::RunClock&, HANDLE wake) override {
    WaitForSingleObject(wake, 10);
    return S_FALSE;
  }
  void Stop() override {}

 private:
  std::vector<capture::Capability> capabilities_;
  HRESULT startResult_;
  std::shared_ptr<std::atomic<int>> starts_;  // counts the device's openings
};

inline constexpr HRESULT kBusy = HRESULT_FROM_WIN32(ERROR_BUSY);

// A device moniker with the property texts and display name a test gives;
// binding makes a capture filter over `open()` (no stream: the device is gone).
class FakeMoniker final : public CUnknown, public IMoniker {
 public:
  FakeMoniker(std::map<std::wstring, std::wstring> texts, std::wstring displayName,
              std::function<std::unique_ptr<capture::Stream>()> open, bool bagBinds = true)
      : CUnknown(L"Fake moniker", nullptr),
        texts_(std::move(texts)),
        displayName_(std::move(displayName)),
        open_(std::move(open)),
        bagBinds_(bagBinds) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
    *object = nullptr;
    std::unique_ptr<capture::Stream> stream = open_ ? open_() : nullptr;
    if (!stream) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    CComPtr<IBaseFilter> filter;
    const HRESULT hr = capture::CCaptureFilter::Create(std::move(stream), &filter);
    return FAILED(hr) ? hr : filter->QueryInterface(iid, object);
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override {
    *object = nullptr;
    if (!bagBinds_ || iid != IID_IPropertyBag) return E_FAIL;
    return com::CPropertyBag::CreateWithTexts(texts_, reinterpret_cast<IPropertyBag**>(object));
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (displayName_.empty()) return E_FAIL;
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc((displayName_.size() + 1) * sizeof(wchar_t)));
    std::copy(displayName_.c_str(), displayName_.c_str() + displayName_.size() + 1, *name);
    return S_OK;
  }

  static CComPtr<IMoniker> Make(std::map<std::wstring, std::wstring> texts, std::wstring displayName,
                                std::function<std::unique_ptr<capture::Stream>()> open = nullptr,
                                bool bagBinds = true) {
    CComPtr<IMoniker> held;
    (new FakeMoniker(std::move(texts), std::move(displayName), std::move(open), bagBinds))
        ->NonDelegatingQueryInterface(IID_IMoniker, reinterpret_cast<void**>(&held));
    return held;
  }

 private:
  std::map<std::wstring, std::wstring> texts_;
  std::wstring displayName_;
  std::function<std::unique_ptr<capture::Stream>()> open_;
  bool bagBinds_;
};

// A device enumerator listing the monikers a test gives per category; an
// empty category answers S_FALSE, a category set to fail answers its failure.
class FakeDeviceEnumerator final : public CUnknown, public ICreateDevEnum {
 public:
  FakeDeviceEnumerator() : CUnknown(L"Fake device enumerator", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD) override {
    *enumerator = nullptr;
    const bool isVideo = category == CLSID_VideoInputDeviceCategory;
    const bool isAudio = category == CLSID_AudioInputDeviceCategory;
    if (isVideo && FAILED(videoFailure)) return videoFailure;
    if (isAudio && FAILED(audioFailure)) return audioFailure;
    const std::vector<CComPtr<IMoniker>>& found = isVideo ? video : isAudio ? audio : other;
    if (found.empty()) return S_FALSE;
    using Enumerator = com::CEnumerator<IEnumMoniker, com::InterfaceItems<IMoniker, CComPtr<IMoniker>>>;
    return Enumerator::Create(found, enumerator);
  }

  static CComPtr<ICreateDevEnum> Make(FakeDeviceEnumerator** raw) {
    auto* created = new FakeDeviceEnumerator();
    CComPtr<ICreateDevEnum> held;
    created->NonDelegatingQueryInterface(IID_ICreateDevEnum, reinterpret_cast<void**>(&held));
    *raw = created;
    return held;
  }

  std::vector<CComPtr<IMoniker>> video, audio, other;
  HRESULT videoFailure = S_OK, audioFailure = S_OK;
};

// A stream configuration over capabilities the test gives. SetFormat takes a
// type that IsOffered accepts; GetFormat answers the type set, with the size
// forced to `reportedSize` when that is set (a device that ignores the size).
class FakeStreamConfig final : public CUnknown, public IAMStreamConfig {
 public:
  explicit FakeStreamConfig(std::vector<capture::Capability> capabilities)
      : CUnknown(L"Fake stream config", nullptr), capabilities_(std::move(capabilities)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override {
    asked.emplace_back(*type);
    if (!capture::IsOffered(capabilities_, *type)) return VFW_E_INVALIDMEDIATYPE;
    set_ = CMediaType(*type);
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
    CMediaType current = set_.majortype == GUID_NULL ? capabilities_.front().type : set_;
    if (reportedSize.cx && current.formattype == FORMAT_VideoInfo) {
      auto* info = reinterpret_cast<VIDEOINFOHEADER*>(current.pbFormat);
      info->bmiHeader.biWidth = reportedSize.cx;
      info->bmiHeader.biHeight = reportedSize.cy;
    }
    *type = CreateMediaType(&current);
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNumberOfCapabilities(int* count, int* size) override {
    *count = static_cast<int>(capabilities_.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
  }
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override {
    if (index < 0 || index >= static_cast<int>(capabilities_.size())) return S_FALSE;
    *type = CreateMediaType(&capabilities_[index].type);
    std::memcpy(caps, &capabilities_[index].video, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
  }

  static CComPtr<IAMStreamConfig> Make(std::vector<capture::Capability> capabilities, FakeStreamConfig** raw) {
    auto* created = new FakeStreamConfig(std::move(capabilities));
    CComPtr<IAMStreamConfig> held;
    created->NonDelegatingQueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&held));
    *raw = created;
    return held;
  }

  std::vector<CMediaType> asked;  // every type SetFormat was given
  SIZE reportedSize{0, 0};

 private:
  std::vector<capture::Capability> capabilities_;
  CMediaType set_;
};

// A filter without pins that is a crossbar: `outputs` output and the given
// input types; routing records the pair, CanRoute allows `allowed` pairs.
class FakeCrossbar final : public CBaseFilter, public IAMCrossbar {
 public:
  FakeCrossbar(std::vector<LONG> outputTypes, std::vector<LONG> inputTypes)
      : CBaseFilter(L"Fake crossbar", nullptr, &lock_, GUID_NULL),
        outputTypes_(std::move(outputTypes)),
        inputTypes_(std::move(inputTypes)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IAMCrossbar) return GetInterface(static_cast<IAMCrossbar*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  HRESULT get_PinCounts(LONG* outputs, LONG* inputs) override {
    *outputs = static_cast<LONG>(outputTypes_.size());
    *inputs = static_cast<LONG>(inputTypes_.size());
    return S_OK;
  }
  HRESULT CanRoute(LONG output, LONG input) override {
    if (output < 0 || input < 0 || output >= static_cast<LONG>(outputTypes_.size()) ||
        input >= static_cast<LONG>(inputTypes_.size())) {
      return E_INVALIDARG;
    }
    // A video output takes video inputs only.
    return (outputTypes_[output] < 4096) == (inputTypes_[input] < 4096) ? S_OK : S_FALSE;
  }
  HRESULT Route(LONG output, LONG input) override {
    routes.emplace_back(output, input);
    routed_[output] = input;
    return S_OK;
  }
  HRESULT get_IsRoutedTo(LONG output, LONG* input) override {
    const auto it = routed_.find(output);
    *input = it == routed_.end() ? -1 : it->second;
    return S_OK;
  }
  HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) override {
    const std::vector<LONG>& types = isInput ? inputTypes_ : outputTypes_;
    if (index < 0 || index >= static_cast<LONG>(types.size())) return E_INVALIDARG;
    *related = -1;
    *type = types[index];
    return S_OK;
  }

  std::vector<std::pair<LONG, LONG>> routes;

 private:
  CCritSec lock_;
  std::vector<LONG> outputTypes_;
  std::vector<LONG> inputTypes_;
  std::map<LONG, LONG> routed_;
};

}  // namespace enginetest
