// isowriter.so: the MP4 writer as a filter module. Its three classes are one
// filter, CMP4Renderer, with the pins, kind, names and registry keys of
// each class's row; they are created by CLSID through the module's class
// factory and registered with their pins.
#include "common/debuglog.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/isowriter/filter/mp4_property_page.h"
#include "core/plugins/isowriter/filter/mp4_renderer.h"
#include "strmbase/dllentry.h"
#include "strmbase/uuids.h"

namespace {

constexpr MP4WriterClass kMP4Muxer{&CLSID_MP4Muxer, L"orvantis MP4 Muxer",          1, 1, false, L"DShowMP4Writer",
                                   MP4MUXTYPE_AUTO, L"SOFTWARE\\orvantis\\MP4Muxer"};
constexpr MP4WriterClass kMP4MuxerMultiPin{
    &CLSID_MP4MuxerMultiPin, L"orvantis MP4 Muxer MultiPin", 3, 1, false, L"DShowMP4Writer",
    MP4MUXTYPE_AUTO,         L"SOFTWARE\\orvantis\\MP4Muxer"};
constexpr MP4WriterClass kBroadcastWriter{&CLSID_QuicktimeBroadcastWriter,
                                          L"orvantis Quicktime Writer (MPEG2/Broadcast)",
                                          1,
                                          8,
                                          true,
                                          L"DShowQTWriter",
                                          MP4MUXTYPE_MPEG2_MOV,
                                          L"SOFTWARE\\orvantis\\QTWriter"};

const REGPINTYPES kAnyType = {&GUID_NULL, &GUID_NULL};

// Registration names pins "Input" that take any type: two, four for the multi-pin muxer.
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
    {L"Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
    {L"Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
    {L"Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
};

// 0x200000: intelligent connect never picks a writer by itself.
const AMOVIESETUP_FILTER kSetupMuxer = {&CLSID_MP4Muxer, kMP4Muxer.friendlyName, MERIT_DO_NOT_USE, 2, kPins};
const AMOVIESETUP_FILTER kSetupMultiPin = {&CLSID_MP4MuxerMultiPin, kMP4MuxerMultiPin.friendlyName, MERIT_DO_NOT_USE, 4,
                                           kPins};
const AMOVIESETUP_FILTER kSetupBroadcast = {&CLSID_QuicktimeBroadcastWriter, kBroadcastWriter.friendlyName,
                                            MERIT_DO_NOT_USE, 2, kPins};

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
    {kMP4Muxer.friendlyName, kMP4Muxer.clsid, CMP4Renderer::CreateInstance<kMP4Muxer>, InitModule, &kSetupMuxer},
    {kMP4MuxerMultiPin.friendlyName, kMP4MuxerMultiPin.clsid, CMP4Renderer::CreateInstance<kMP4MuxerMultiPin>, nullptr,
     &kSetupMultiPin},
    {kBroadcastWriter.friendlyName, kBroadcastWriter.clsid, CMP4Renderer::CreateInstance<kBroadcastWriter>, nullptr,
     &kSetupBroadcast},
    {L"orvantis MP4 Muxer property page", &CLSID_MP4MuxerPropertyPage, CMP4SinkProperties::CreateInstance, nullptr,
     nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_EXPORTS
