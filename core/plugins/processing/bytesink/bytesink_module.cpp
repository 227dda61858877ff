// bytesinkx.so: the dump filter as a filter module (the engine loads it by
// that file name), created by CLSID through the module's class factory and
// registered with its one input pin of any type.
#include "common/module_debuglog.h"
#include "core/plugins/processing/bytesink/dump_filter.h"
#include "strmbase/dllentry.h"

namespace {

const REGPINTYPES kAnyType = {&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
};
// 0x200000: intelligent connect never ends a stream in a file by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_OrvaDump, L"orvantis File Dump", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis Dump", &CLSID_OrvaDump, CDump::CreateInstance, InitModuleDebugLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
