// avcpack.so: the H.264 video encoder stand-in as a filter module, loaded by
// file name and CLSID like the engine's own modules.
#include <iterator>

#include "core/plugins/decoders/debuglog/module_log.h"
#include "platform/modules/avcpack/h264_encoder.h"
#include "strmbase/dllentry.h"
#include "strmbase/uuids.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(1, 0, 0, 0);

namespace {

const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264}};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kH264EncoderInputTypes), kH264EncoderInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};

// Intelligent connect never picks an encoder by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_H264Encoder, kH264EncoderName, MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kH264EncoderName, &CLSID_H264Encoder, CH264Encoder::CreateInstance, InitModuleEarlyLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
