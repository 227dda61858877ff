#include "com/system_classes.h"

#include <algorithm>

#include "com/guidliteral.h"

namespace com {
namespace {

constexpr wchar_t kGraphLibrary[] = L"libdshow.so";
constexpr wchar_t kFilterLibrary[] = L"libdshowfilters.so";
constexpr wchar_t kCaptureLibrary[] = L"libcapture.so";

constexpr SystemClass kSystemClasses[] = {
    {GuidLiteral("{E436EBB3-524F-11CE-9F53-0020AF0BA770}"), kGraphLibrary},    // Filter Graph
    {GuidLiteral("{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"), kGraphLibrary},    // Filter Mapper2
    {GuidLiteral("{BF87B6E1-8C27-11D0-B3F0-00AA003761C5}"), kGraphLibrary},    // Capture Graph Builder 2
    {GuidLiteral("{8670C736-F614-427B-8ADA-BBADC587194B}"), kGraphLibrary},    // DirectShow Plugin Control
    {GuidLiteral("{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"), kCaptureLibrary},  // System Device Enumerator
    {GuidLiteral("{EDDD9CCC-B821-4BAD-9CE2-7BBD13DB48C5}"), kFilterLibrary},   // Demux Source
    {GuidLiteral("{C1F400A4-3F08-11D3-9F0B-006008039E37}"), kFilterLibrary},   // Null Renderer
    {GuidLiteral("{C1F400A0-3F08-11D3-9F0B-006008039E37}"), kFilterLibrary},   // SampleGrabber
    {GuidLiteral("{CC58E280-8AA1-11D1-B3F1-00AA003761C5}"), kFilterLibrary},   // Smart Tee
    {GuidLiteral("{F8388A40-D5BB-11D0-BE5A-0080C706568E}"), kFilterLibrary},   // Infinite Pin Tee
    {GuidLiteral("{79376820-07D0-11CF-A24D-0020AFD79767}"), kFilterLibrary},   // Audio Renderer
    {GuidLiteral("{B87BEB7B-8D29-423F-AE4D-6582C10175AC}"), kFilterLibrary},   // Video Mixing Renderer 7
    {GuidLiteral("{51B4ABF3-748F-4E3B-A276-C828330E926A}"), kFilterLibrary},   // Video Mixing Renderer 9
    {GuidLiteral("{CF49D4E0-1115-11CE-B03A-0020AF0BA770}"), kFilterLibrary},   // AVI Decompressor
    {GuidLiteral("{1643E180-90F5-11CE-97D5-00AA0055595A}"), kFilterLibrary},   // Color Space Converter
    {GuidLiteral("{E436EBB5-524F-11CE-9F53-0020AF0BA770}"), kFilterLibrary},   // File Source (Async.)
};

}  // namespace

std::span<const SystemClass> SystemClasses() { return kSystemClasses; }

const wchar_t* SystemClassLibrary(REFCLSID clsid) {
  const auto* entry = std::find_if(std::begin(kSystemClasses), std::end(kSystemClasses),
                                   [&](const SystemClass& known) { return known.clsid == clsid; });
  return entry == std::end(kSystemClasses) ? nullptr : entry->library;
}

}  // namespace com
