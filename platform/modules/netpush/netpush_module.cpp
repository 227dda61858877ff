// netpush.so: the network writer the engine loads for UDP transport streams.
// It is the system's own TS writer under the network writer's class id: the
// same filter, INetSink included, so udp:// outputs work.
#include "com/guidliteral.h"
#include "common/module_debuglog.h"
#include "core/plugins/tspush/filter/ts_renderer.h"
#include "strmbase/dllentry.h"
#include "writer/writer_pins.h"

namespace {

constexpr CLSID CLSID_NetWriter = com::GuidLiteral("{DB8F6EDF-5ABE-4752-8020-A1A45EE63BEF}");

// Intelligent connect never picks a network writer by itself.
const AMOVIESETUP_FILTER kSetup = {&CLSID_NetWriter, L"orvantis net sink", MERIT_DO_NOT_USE, 2,
                                   BS::kVideoAudioWriterPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"orvantis net sink", &CLSID_NetWriter, CRenderer::CreateInstance, InitModuleDebugLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
