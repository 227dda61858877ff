// aacpack.so: the AAC encoder stand-in as a filter module, loaded by file
// name and CLSID like the engine's own modules.
#include "common/module_debuglog.h"
#include "platform/modules/aacpack/aac_encoder.h"
#include "strmbase/dllentry.h"
#include "strmbase/uuids.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(1, 0, 0, 0);

namespace {

const REGPINTYPES kInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC}};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};

// Intelligent connect never picks an encoder by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_AacEncoder, kAacEncoderName, MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kAacEncoderName, &CLSID_AacEncoder, CAacEncoder::CreateInstance, InitModuleDebugLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
