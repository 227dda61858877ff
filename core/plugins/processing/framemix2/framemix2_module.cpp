// framemix2.so: the video mixer as a filter module, created by CLSID through
// the module's class factory and registered with one YUY2 input and output.
// The property page joins the table with the user-interface layer.
#include "common/module_debuglog.h"
#include "core/plugins/processing/framemix2/quality_property_page.h"
#include "core/plugins/processing/framemix2/video_composer.h"
#include "strmbase/dllentry.h"

namespace {

const REGPINTYPES kYuy2 = {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kYuy2},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kYuy2},
};
// 0x200000: only a host that asks for it by CLSID puts it into a graph.
const AMOVIESETUP_FILTER kSetup = {&CLSID_VideoComposer, L"orvantis Video Mixer 2", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis Video Mixer 2", &CLSID_VideoComposer, CVideoComposer::CreateInstance, InitModuleDebugLog, &kSetup},
    {L"Quality Property Page", &CLSID_QualityProperties, CQualityProperties::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
