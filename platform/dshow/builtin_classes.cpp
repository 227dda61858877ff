// The classes of this library are built in: CoCreateInstance creates them
// without registration in every process that loads the library.
#include "com/builtin_classes.h"
#include "dshow/capture_graph_builder.h"
#include "dshow/filter_graph.h"
#include "dshow/filter_mapper.h"
#include "dshow/plugin_control.h"
#include "strmbase/uuids.h"

namespace {

const com::ClassEntry kBuiltinClasses[] = {
    {CLSID_FilterGraph, L"Filter Graph", &dshow::CFilterGraph::CreateInstance},
    {CLSID_FilterMapper2, L"Filter Mapper2", &dshow::CFilterMapper::CreateInstance},
    {CLSID_CaptureGraphBuilder2, L"Capture Graph Builder 2", &dshow::CCaptureGraphBuilder::CreateInstance},
    {CLSID_DirectShowPluginControl, L"DirectShow Plugin Control", &dshow::CPluginControl::CreateInstance},
};

__attribute__((constructor)) void RegisterBuiltinClasses() { com::RegisterBuiltinClasses(kBuiltinClasses); }

}  // namespace
