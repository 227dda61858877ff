// framescale2.so (also reachable as framescale.so): the video resizer as a
// filter module, created by CLSID through the module's class factory and
// registered with its pins' planar subtypes. The property page joins the
// table with the user-interface layer.
#include "common/module_debuglog.h"
#include "core/plugins/processing/framescale/resize_filter.h"
#include "core/plugins/processing/framescale/resize_property_page.h"
#include "strmbase/dllentry.h"

namespace {

const REGPINTYPES kPlanarTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_IYUV},
};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 3, kPlanarTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 3, kPlanarTypes},
};
// 0x200000: intelligent connect never picks it; hosts create it by CLSID.
const AMOVIESETUP_FILTER kSetup = {&CLSID_OrvaVideoResizer, L"orvantis Video Resizer 2", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis Video Resizer 2", &CLSID_OrvaVideoResizer, CResizeFilter::CreateInstance, InitModuleDebugLog, &kSetup},
    {L"Resize Filter Property Page", &CLSID_ResizeFilterProps, CResizeFilterProps::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
