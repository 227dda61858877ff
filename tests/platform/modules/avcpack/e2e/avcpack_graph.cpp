/*
 * Builds the filters that the encoder tests put in a graph. The encoder is configured through
 * interfaces queried from the filter: the codec options must be there, while deinterlacing and
 * threading are set only if offered. The capture source is found by walking the video input
 * category and is then given one of the formats it lists itself. The functions share no state and
 * report failure as an HRESULT or a null pointer.
 */
#include "avcpack_graph.h"

#include <cstring>

#include "com/cocreate.h"
#include "com/moniker.h"
#include "com/property_bag.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/mtype.h"

namespace avcpacktest {

CComPtr<IBaseFilter> CreateAvcpack() {
  return videotest::FilterFromModule(L"" ORVA_BUILD_LIB_DIR "/avcpack.ax", CLSID_H264Encoder);
}

HRESULT SetUpLikeTheEngine(IBaseFilter* encoder, int videoBitrate) {
  CComPtr<IOrvaCodecOpts> options;
  HRESULT hr = encoder->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options));
  if (FAILED(hr)) return hr;
  H264CodecOptions record;
  std::memset(&record, 0, sizeof record);
  // Profile and level go in before GetDefaultOptions, which keeps them and fills in the rest; the
  // fields set after that call override its defaults.
  record.level = 31;    // "H264Level" 31
  record.profile = 77;  // "H264Profile" Main
  hr = options->GetDefaultOptions(&record, kCodecOptionsVersion);
  if (FAILED(hr)) return hr;
  record.common.width = record.common.height = 0;  // no resize
  record.common.reserved1 = 1;
  // The caller passes bit/s and the record holds kbit/s: 400000 becomes 400, and a remainder below
  // 1000 is dropped.
  record.common.bitrate = videoBitrate / 1000;
  record.common.aspectX = record.common.aspectY = 1;
  record.common.frameRate = 0.0;
  record.common.interlaceType = 0;
  record.adaptiveQuant = 0;
  record.rateControlMode = 1;  // preset 0 for a group that publishes
  record.rateControlParam1 = record.rateControlParam2 = 0;
  record.cbrFiller = 0;
  record.quality = 3;
  record.refFrames = 2;  // 1 for a P distance of 1, plus 1 at quality 3
  record.frameDistanceMode = 1;
  record.iDistance = 50;
  // This result is what the function returns; the optional interfaces below do not change it.
  hr = options->SetOptions(&record, kCodecOptionsVersion);
  CComPtr<IOrvaDeinterlacing> deinterlacing;
  if (SUCCEEDED(encoder->QueryInterface(IID_IOrvaDeinterlacing, reinterpret_cast<void**>(&deinterlacing)))) {
    deinterlacing->SetDeinterlacingMode(0);
    deinterlacing->SetDeinterlacingMethod(0);
  }
  CComPtr<IOrvaThreading> threading;
  if (SUCCEEDED(encoder->QueryInterface(IID_IOrvaThreading, reinterpret_cast<void**>(&threading)))) {
    threading->SetThreadingMode(0);
  }
  return hr;
}

CComPtr<IBaseFilter> TestPattern(int width, int height, REFERENCE_TIME interval) {
  CComPtr<ICreateDevEnum> devices;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                   reinterpret_cast<void**>(&devices));
  CComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE, a success code, and gives no enumerator, so only S_OK may
  // go on to the loop.
  if (!devices || devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return nullptr;
  CComPtr<IBaseFilter> filter;
  for (IMoniker* moniker = nullptr; !filter && monikers->Next(1, &moniker, nullptr) == S_OK;) {
    CComPtr<IMoniker> held;
    // Next hands over a reference the caller owns; Attach takes it without adding another, so each
    // moniker is released at the end of its pass.
    held.Attach(moniker);
    CComPtr<IPropertyBag> bag;
    CComVariant name;
    if (SUCCEEDED(held->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) &&
        SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
        std::wstring(name.bstrVal) == L"Test Pattern") {
      held->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    }
  }
  CComPtr<IAMStreamConfig> config;
  CComPtr<IPin> capture = filter ? FreePin(filter, PINDIR_OUTPUT) : nullptr;
  if (!capture || FAILED(capture->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)))) {
    return nullptr;
  }
  int count = 0;
  int size = 0;
  config->GetNumberOfCapabilities(&count, &size);
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)))) continue;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    // A negative biHeight marks a top-down picture, so the height is compared without its sign.
    const bool wanted = type->subtype == MEDIASUBTYPE_I420 && info->bmiHeader.biWidth == width &&
                        std::abs(info->bmiHeader.biHeight) == height;
    if (wanted) {
      info->AvgTimePerFrame = interval;
      config->SetFormat(type);
    }
    // The format block belongs to this type and info points into it, so it is freed after
    // SetFormat and before the return, on a match or not.
    DeleteMediaType(type);
    if (wanted) return filter;
  }
  return nullptr;
}

}  // namespace avcpacktest
