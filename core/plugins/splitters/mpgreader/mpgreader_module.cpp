// mpgreader.so: the MPEG splitter as a filter module. Registering it also
// writes the check bytes by which File Source (Async) recognises MPEG
// program, transport and PVA streams, and removes the ".ts" extension entry
// so that such files are recognised by their contents.
#include <iterator>

#include "core/plugins/decoders/debuglog/module_log.h"
#include "core/plugins/splitters/mpgreader/mpeg_registration.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "strmbase/dllentry.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(1, 0, 0, 0);

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_PVA},
    {&MEDIATYPE_Stream, &GUID_NULL},
};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kInputTypes), kInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 0, nullptr},
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_MpegSplitter, kMpegSplitterName, kMpegSplitterMerit, std::size(kPins), kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kMpegSplitterName, &CLSID_MpegSplitter, CMpegSplitterFilter::CreateInstance, InitModuleEarlyLog, &kSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_CLASS_EXPORTS

ORVA_COM_EXPORT HRESULT DllRegisterServer() {
  RegisterMpegSourceTypes();
  return AMovieDllRegisterServer2(TRUE);
}

ORVA_COM_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
