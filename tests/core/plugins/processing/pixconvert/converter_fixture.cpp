/*
 * Ties the shared module and graph helpers to pixconvert.so and its CLSID, so that converter tests
 * need not name either.
 */
#include "converter_fixture.h"

#include "com/cocreate.h"
#include "core/plugins/processing/pixconvert/pixconvert_interfaces.h"
#include "module_files.h"

namespace pixconverttest {

void RegisterConverterModule() { processingtest::RegisterModuleFile("pixconvert.so"); }

CComPtr<IBaseFilter> CreateConverter() {
  return processingtest::CreateFromModuleFile("pixconvert.so", CLSID_OrvaColorConverter);
}

// A converter created here is held by a temporary that lives until the base constructor returns,
// so the raw pointer stays valid throughout that call.
ConverterGraph::ConverterGraph(const CMediaType& input, IBaseFilter* converter)
    : TransformGraph(input, converter ? converter : CreateConverter().p, L"Color Space Converter") {}

}  // namespace pixconverttest
