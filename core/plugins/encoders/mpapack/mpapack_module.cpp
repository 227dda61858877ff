// mpapack.so: the MPEG audio encoder as a filter module. Its log is the
// common support library's, started when the module loads.
#include "common/module_debuglog.h"
#include "core/plugins/encoders/mpapack/mpa_encoder_filter.h"
#include "core/plugins/encoders/mpapack/mpa_property_page.h"
#include "strmbase/dllentry.h"
#include "strmbase/uuids.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(1, 0, 0, 0);

namespace {

const REGPINTYPES kAudioType = {&MEDIATYPE_Audio, &GUID_NULL};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType},
};

// 0x200000: intelligent connect never picks an encoder by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_MpegAudioEncoder, kMpegAudioEncoderName, MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kMpegAudioEncoderName, &CLSID_MpegAudioEncoder, CEncoderFilter::CreateInstance, InitModuleDebugLog, &kSetup},
    {L"orvantis MPEG Audio Encoder Property Page", &CLSID_MpegAudioEncoderPropertyPage, CMPAEProperties::CreateInstance,
     nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
