// The system's own module filters the file and network sources need, each
// created from its module and added under its name, and the once-only
// blocking of two other makers' filters for intelligent connect.
// They run on the thread that builds the graph (the blocking: the constructor's).
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

constexpr CLSID CLSID_OrvaAACDecoder = com::GuidLiteral("{AEED2B3D-6DA1-4C84-A85D-83547FA90486}");
constexpr CLSID CLSID_OrvaH264Decoder = com::GuidLiteral("{264DA7DD-CE74-472D-A2FD-796A1F0A379C}");
constexpr CLSID CLSID_OrvaMP4Splitter = com::GuidLiteral("{22F493C4-B51B-4767-BE55-ADFA34D6A205}");
constexpr CLSID CLSID_OrvaMPEGSplitter = com::GuidLiteral("{0994D1E8-B697-47DE-B1E3-36D26937D5B4}");
// Another maker's MPEG-2 video encoder and video decoder, kept out of intelligent connect.
constexpr CLSID CLSID_BlockedMpeg2Encoder = com::GuidLiteral("{AE5660AE-7E08-48E6-A738-7EE6338C614F}");
constexpr CLSID CLSID_BlockedVideoDecoder = com::GuidLiteral("{C0BA9CF8-96E0-4C34-B5DE-E92C3FC05ED6}");

}  // namespace

HRESULT CGraphBuilder::AddModuleFilter(const wchar_t* module, REFCLSID clsid, const wchar_t* name) {
  CComPtr<IBaseFilter> filter;
  CreateCOMInstance(module, clsid, &filter);
  return AddFilter(filter, name);  // a failed creation shows as a failed add of a missing filter
}

HRESULT CGraphBuilder::AddAACDecoder() {
  return AddModuleFilter(L"aacunpack.ax", CLSID_OrvaAACDecoder, L"orvantis AAC Audio Decoder");
}

HRESULT CGraphBuilder::AddH264Decoder() {
  return AddModuleFilter(L"avcunpack.ax", CLSID_OrvaH264Decoder, L"orvantis H264 Video Decoder");
}

HRESULT CGraphBuilder::AddMP4Splitter() {
  return AddModuleFilter(L"isoreader.ax", CLSID_OrvaMP4Splitter, L"orvantis MP4 Splitter");
}

HRESULT CGraphBuilder::AddMPEGSplitter() {
  return AddModuleFilter(L"mpgreader.ax", CLSID_OrvaMPEGSplitter, L"orvantis MPEG Splitter");
}

HRESULT CGraphBuilder::BlockFiltersForIntelligentConnect() {
  CComPtr<IAMPluginControl> control;
  HRESULT hr = CoCreateInstance(CLSID_DirectShowPluginControl, nullptr, CLSCTX_INPROC_SERVER, IID_IAMPluginControl,
                                reinterpret_cast<void**>(&control));
  if (FAILED(hr)) return hr;
  hr = control->SetDisabled(CLSID_BlockedMpeg2Encoder, TRUE);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1,
               L"CGraphBuilder::BlockFiltersForIntelligentConnect: could not block filter MainConceptMpeg2Encoder, "
               L"hr=0x%X",
               hr);
  }
  hr = control->SetDisabled(CLSID_BlockedVideoDecoder, TRUE);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1,
               L"CGraphBuilder::BlockFiltersForIntelligentConnect: could not block filter NeroVideoDecoder, hr=0x%X",
               hr);
  }
  return hr;
}

}  // namespace engine
