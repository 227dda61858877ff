// aacunpack.so: the AAC audio decoder as a filter module, registered so
// that intelligent connect puts it behind an AAC output pin.
#include <iterator>

#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "core/plugins/decoders/debuglog/module_log.h"
#include "strmbase/dllentry.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(2, 1, 0, 0);

namespace {

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kAacDecoderInputTypes),
     kAacDecoderInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kAacDecoderOutputTypes),
     kAacDecoderOutputTypes},
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_AACAudioDecoder, kAacDecoderName, 0x600000, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kAacDecoderName, &CLSID_AACAudioDecoder, CAACAudioDecoder::CreateInstance, InitModuleEarlyLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
