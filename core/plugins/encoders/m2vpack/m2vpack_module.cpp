// m2vpack.so: the MPEG-2 video encoder as a filter module, registered as a
// filter and again under the video compressor category.
#include <iterator>

#include "com/cocreate.h"
#include "core/plugins/decoders/debuglog/module_log.h"
#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"
#include "core/plugins/encoders/videoencoder/codec_property_page.h"
#include "strmbase/dllentry.h"
#include "strmbase/uuids.h"
#include "winbase/module.h"

// The version numbers here are the file's own; the filter reports its version separately through
// GetVersionNumber, which returns 2500, so a version change touches both places.
ORVA_DECLARE_FILE_VERSION(2, 5, 0, 0);

namespace {

// The filter also offers a third output type, a byte stream under MEDIATYPE_Stream, which is not
// registered. The literal 2 in the output row of kPins is the length of this array and must change
// with it.
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
                                    {&MEDIATYPE_Video, &MEDIASUBTYPE_mpgv}};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kMpeg2EncoderInputTypes), kMpeg2EncoderInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kOutputTypes},
};

// 0x200000: intelligent connect never picks an encoder by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_Mpeg2Encoder, kMpeg2EncoderName, MERIT_DO_NOT_USE, 2, kPins};

// Adds a second registration under the video compressor category, taking merit and pins from
// kSetup so that both entries agree. It creates a COM object, so COM must be initialised on the
// calling thread.
HRESULT RegisterAsCompressor() {
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  REGFILTER2 data{};
  // Version 1 makes the filter mapper read the cPins and rgPins members of the union; version 2
  // would select the other pin layout.
  data.dwVersion = 1;
  data.dwMerit = kSetup.dwMerit;
  data.cPins = kSetup.nPins;
  data.rgPins = kSetup.lpPin;
  hr = mapper->RegisterFilter(CLSID_Mpeg2Encoder, kMpeg2EncoderName, nullptr, &CLSID_VideoCompressorCategory,
                              kMpeg2EncoderName, &data);
  mapper->Release();
  return hr;
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kMpeg2EncoderName, &CLSID_Mpeg2Encoder, CMpeg2Encoder::CreateInstance, InitModuleEarlyLog, &kSetup},
    {L"Codec Properties", &CLSID_CodecPropertyPage, CBaseCodecPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_CLASS_EXPORTS

ORVA_COM_EXPORT HRESULT DllRegisterServer() {
  const HRESULT hr = AMovieDllRegisterServer2(TRUE);
  // The category entry is added only once the class itself is registered, since it refers to that
  // CLSID.
  return FAILED(hr) ? hr : RegisterAsCompressor();
}

ORVA_COM_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
