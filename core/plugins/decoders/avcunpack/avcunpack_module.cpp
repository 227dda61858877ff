// avcunpack.so: the H.264 video decoder as a filter module, registered so
// that intelligent connect puts it behind an H.264 output pin.
#include <iterator>

#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "core/plugins/decoders/debuglog/module_log.h"
#include "strmbase/dllentry.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(2, 5, 6, 0);

namespace {

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kH264DecoderInputTypes),
     kH264DecoderInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kH264DecoderOutputTypes),
     kH264DecoderOutputTypes},
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_H264Decoder, kH264DecoderName, 0x600000, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kH264DecoderName, &CLSID_H264Decoder, CH264Decoder::CreateInstance, InitModuleEarlyLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
