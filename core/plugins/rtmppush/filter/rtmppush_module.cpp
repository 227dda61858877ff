// rtmppush.so: the RTMP network writer as a filter module, created by CLSID
// through the module's class factory and registered with its two pins.
#include "common/module_debuglog.h"
#include "core/plugins/rtmppush/filter/rtmp_property_page.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "strmbase/dllentry.h"
#include "writer/writer_pins.h"

namespace {

// 0x200000: intelligent connect never picks a network writer by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_RTMPRenderer, L"orvantis RTMP Network Writer", MERIT_DO_NOT_USE, 2,
                                   BS::kVideoAudioWriterPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis RTMP Network Writer", &CLSID_RTMPRenderer, CRenderer::CreateInstance, InitModuleDebugLog, &kSetup},
    {L"orvantis RTMP Network Writer Property Page", &CLSID_RTMPRendererPropertyPage,
     CRTMPSinkProperties::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
