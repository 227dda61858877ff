// gainstage.so: the audio volume filter as a filter module, created by CLSID
// through the module's class factory and registered with its two PCM pins.
#include "common/module_debuglog.h"
#include "core/plugins/processing/gainstage/audio_volume.h"
#include "core/plugins/processing/gainstage/volume_property_page.h"
#include "strmbase/dllentry.h"

namespace {

const REGPINTYPES kPcm = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kPcm},
    {L"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kPcm},
};
// 0x400000: intelligent connect tries it only after the usual audio filters.
const AMOVIESETUP_FILTER kSetup = {&CLSID_AudioVolume, L"orvantis Audio Volume", MERIT_UNLIKELY, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Audio Volume", &CLSID_AudioVolume, AudioVolume::CreateInstance, InitModuleDebugLog, &kSetup},
    {L"orvantis Audio Volume Property Page", &CLSID_AudioVolumePropPage, AudioVolumePropPage::CreateInstance, nullptr,
     nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
