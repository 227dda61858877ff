// textstamp.so: the text and image overlay as a filter module, created by
// CLSID through the module's class factory and registered with two pins of
// any type; merit "do not use", so intelligent connect never inserts it.
// The property page joins the table with the user-interface layer.
#include "common/module_debuglog.h"
#include "core/plugins/processing/textstamp/text_overlay_filter.h"
#include "core/plugins/processing/textstamp/text_overlay_property_page.h"
#include "strmbase/dllentry.h"

namespace {

const REGPINTYPES kAnyType = {&GUID_NULL, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_OrvaTextOverlay, L"orvantis Text Overlay", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis Text Overlay", &CLSID_OrvaTextOverlay, CTextOverlayFilter::CreateInstance, InitModuleDebugLog, &kSetup},
    {L"orvantis Text Overlay Property Page", &CLSID_OrvaTextOverlayPropertyPage, CTextOverlayProperties::CreateInstance,
     nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
