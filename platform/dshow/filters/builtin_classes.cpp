// The filters of this library are built in: CoCreateInstance creates them
// without registration in every process that loads the library.
#include "com/builtin_classes.h"
#include "dshow/filters/async_file_source.h"
#include "dshow/filters/audio_renderer.h"
#include "dshow/filters/color_converter.h"
#include "dshow/filters/demux_source.h"
#include "dshow/filters/inf_tee.h"
#include "dshow/filters/null_renderer.h"
#include "dshow/filters/sample_grabber.h"
#include "dshow/filters/smart_tee.h"
#include "dshow/filters/video_renderer.h"

namespace {

// Ties each class id to a display name and the function that creates the object. Two classes
// appear twice: CVideoMixingRenderer and CColorConverter have a separate factory for each id,
// which lets one implementation answer under both. A new filter needs an entry here to be
// registered by the function below.
const com::ClassEntry kFilterClasses[] = {
    {CLSID_DemuxSource, L"Demux Source", &CDemuxSource::CreateInstance},
    {CLSID_NullRenderer, L"Null Renderer", &CNullRenderer::CreateInstance},
    {CLSID_SmartTee, L"Smart Tee", &CSmartTee::CreateInstance},
    {CLSID_InfTee, L"Infinite Pin Tee", &CInfTee::CreateInstance},
    {CLSID_SampleGrabber, L"SampleGrabber", &CSampleGrabber::CreateInstance},
    {CLSID_DSoundRender, L"Audio Renderer", &CAudioRenderer::CreateInstance},
    {CLSID_VideoMixingRenderer, L"Video Mixing Renderer 7", &CVideoMixingRenderer::CreateInstance7},
    {CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9", &CVideoMixingRenderer::CreateInstance9},
    {CLSID_AVIDec, L"AVI Decompressor", &CColorConverter::CreateAviDecompressor},
    {CLSID_Colour, L"Color Space Converter", &CColorConverter::CreateColorSpaceConverter},
    {CLSID_AsyncReader, L"File Source (Async.)", &CAsyncFileSource::CreateInstance},
};

// The constructor attribute makes the loader run this when the library is loaded, before main or
// before dlopen returns. Nothing calls it by name, and the unnamed namespace keeps it out of reach
// of other sources.
__attribute__((constructor)) void RegisterFilterClasses() { com::RegisterBuiltinClasses(kFilterClasses); }

}  // namespace
