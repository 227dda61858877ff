// nullrender.so: the null renderer as a filter module, for hosts that load
// filters by module file and CLSID.
#include "com/inprocserver.h"
#include "dshow/filters/null_renderer.h"

namespace {

const com::ClassEntry kClasses[] = {{CLSID_NullRenderer, L"Null Renderer", &CNullRenderer::CreateInstance}};

}  // namespace

ORVA_INPROC_SERVER_EXPORTS(kClasses)
