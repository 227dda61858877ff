// fanout.so: the infinite pin tee as a filter module, created by CLSID
// through the module's class factory and registered with its two pins.
#include "common/module_debuglog.h"
#include "core/plugins/processing/fanout/fanout_interfaces.h"
#include "core/plugins/processing/fanout/tee_filter.h"
#include "strmbase/dllentry.h"

namespace {

const REGPINTYPES kAnyType = {&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, &kAnyType},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, &kAnyType},
};
// 0x200000: intelligent connect never puts a tee anywhere by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_OrvaInfTee, L"orvantis Infinite Pin Tee Filter", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis Infinite Pin Tee Filter", &CLSID_OrvaInfTee, CTee::CreateInstance, InitModuleDebugLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
