// The filters of this library are built in: CoCreateInstance creates them
// without registration in every process that loads the library.
#include "com/builtin_classes.h"
#include "dshow/filters/demux_source.h"
#include "dshow/filters/inf_tee.h"
#include "dshow/filters/null_renderer.h"
#include "dshow/filters/sample_grabber.h"
#include "dshow/filters/smart_tee.h"

namespace {

const com::ClassEntry kFilterClasses[] = {
    {CLSID_DemuxSource, L"Demux Source", &CDemuxSource::CreateInstance},
    {CLSID_NullRenderer, L"Null Renderer", &CNullRenderer::CreateInstance},
    {CLSID_SmartTee, L"Smart Tee", &CSmartTee::CreateInstance},
    {CLSID_InfTee, L"Infinite Pin Tee", &CInfTee::CreateInstance},
    {CLSID_SampleGrabber, L"SampleGrabber", &CSampleGrabber::CreateInstance},
};

__attribute__((constructor)) void RegisterFilterClasses() { com::RegisterBuiltinClasses(kFilterClasses); }

}  // namespace
