// tspush.so: the MPEG-2 TS writer as a filter module, created by CLSID
// through the module's class factory and registered with its two pins.
#include "common/debuglog.h"
#include "core/plugins/tspush/filter/ts_renderer.h"
#include "strmbase/dllentry.h"
#include "strmbase/uuids.h"

namespace {

const REGPINTYPES kVideoTypes = {&MEDIATYPE_Video, &GUID_NULL};
const REGPINTYPES kAudioTypes = {&MEDIATYPE_Audio, &GUID_NULL};

const AMOVIESETUP_PIN kPins[] = {
    {L"Video", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoTypes},
    {L"Audio", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioTypes},
};

// 0x200000: intelligent connect never picks a network writer by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_TSRenderer, L"orvantis MPEG TS Writer", MERIT_DO_NOT_USE, 2, kPins};

// The module's own debug log starts when the module loads and ends when it unloads.
void InitModule(BOOL loading, const CLSID*) {
  if (loading) {
    orvaDbgInitialiseModule(com::ModulePathFromAddress(g_Templates).c_str());
  } else {
    orvaDbgTerminate();
  }
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis MPEG TS Writer", &CLSID_TSRenderer, CRenderer::CreateInstance, InitModule, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
