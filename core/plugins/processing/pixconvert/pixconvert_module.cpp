// pixconvert.so: the colour space converter as a filter module, created by
// CLSID through the module's class factory and registered with its pins'
// subtypes. It has no property page.
#include "common/module_debuglog.h"
#include "core/plugins/processing/pixconvert/colour_converter.h"
#include "strmbase/dllentry.h"

namespace {

const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}, {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_IYUV}, {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
};
const REGPINTYPES kOutputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_NV12},  {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},  {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 6, kInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 7, kOutputTypes},
};
// 0x400000: intelligent connect tries it after the platform's own converters.
const AMOVIESETUP_FILTER kSetup = {&CLSID_OrvaColorConverter, L"orvantis Color Space Converter", MERIT_UNLIKELY, 2,
                                   kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis Color Space Converter", &CLSID_OrvaColorConverter, CColourConverter::CreateInstance, InitModuleDebugLog,
     &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
