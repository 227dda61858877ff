// clipbridge.so: the clip bridge component as a COM module, created by its
// class through its registration.
#include "common/module_debuglog.h"
#include "platform/modules/clipbridge/clip_bridge_controller.h"
#include "strmbase/dllentry.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(1, 0, 0, 0);

CFactoryTemplate g_Templates[] = {
    {L"Clip Bridge", &CLSID_ClipBridge, clipbridge::ClipBridgeController::CreateInstance, InitModuleDebugLog, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
