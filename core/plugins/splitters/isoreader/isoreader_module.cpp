// isoreader.so: the MP4 splitter as a filter module. Unregistering gives
// ".mov" back to the File Source (Async).
#include <iterator>

#include "core/plugins/decoders/debuglog/module_log.h"
#include "core/plugins/splitters/framework/registration.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"
#include "strmbase/dllentry.h"
#include "strmbase/uuids.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(2, 5, 6, 0);

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MP4Stream},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL},
};

// The output pin lists no media types, because they depend on the track and are built when a file
// is read.
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, std::size(kInputTypes), kInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 0, nullptr},
};

// The 2 is the number of entries in kPins and has to change with that array.
const AMOVIESETUP_FILTER kSetup = {&CLSID_MP4Splitter, kMP4SplitterName, 0x600000, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {kMP4SplitterName, &CLSID_MP4Splitter, CMP4SplitterFilter::CreateInstance, InitModuleEarlyLog, &kSetup},
};
// Derived from the array, so another template entry needs no change here.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

ORVA_FILTER_MODULE_CLASS_EXPORTS

ORVA_COM_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

ORVA_COM_EXPORT HRESULT DllUnregisterServer() {
  // The key is deleted before the value is written; the other way round, the deletion would take
  // the new source filter entry with it. The returned result is that of the filter's own
  // unregistration.
  DeleteClassesRootKey(L"Media Type\\Extensions\\", L".mov");
  SetClassesRootValue(L"Media Type\\Extensions", L".mov", L"Source Filter", GuidText(CLSID_AsyncReader).c_str());
  return AMovieDllRegisterServer2(FALSE);
}
