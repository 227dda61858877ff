// Plain functions of the engine for building, inspecting and tearing down
// filter graphs: error lines, graph registration, graph files, removing and
// listing filters, connecting two filters pin by pin and finding a pin.
//
// They run on the thread that builds or destroys the graph; the only state is
// the counter of numbered graph files, an atomic.
#pragma once

#include <cwctype>
#include <string>

#include "strmbase/capture_interfaces.h"
#include "strmbase/interfaces.h"

namespace engine {

// "***ERROR: %s" with the formatted text (cut to 259 characters) under ERROR.
void LogErrorA(DWORD level, const char* format, ...);
void LogErrorW(DWORD level, const wchar_t* format, ...);

// There is no running object table here: the registration is logged under its
// item name and no reference is kept; the cookie is 0.
HRESULT AddGraphToRot(IUnknown* graph, DWORD* cookie);

// A graph file is a text description of the graph's filters, their pins, the
// connections and their media types (the binary graph format cannot be written here).
HRESULT SaveGraphFile(IGraphBuilder* graph, const std::wstring& path);
// Into the engine's private folder under the (sanitised) name.
HRESULT SaveGraphFileTemp(IGraphBuilder* graph, const std::wstring& name);
// "temp_N.grf", N counting 1 to 19 and around again; only while TRACE level 3
// is logged (else 0).
HRESULT SaveGraphFileTempNumbered(IGraphBuilder* graph);
// The text SaveGraphFile writes.
std::wstring DescribeGraph(IGraphBuilder* graph);

// Removes every filter: 0, or the OR of the failed removals' results.
HRESULT RemoveAllFilters(IGraphBuilder* graph);
HRESULT DumpFilterList(IGraphBuilder* graph);

// Switches the graph to stream-offset synchronisation (or back) and sets its
// maximum latency (100 ns units); the result of the latency.
HRESULT SetMaxGraphLatency(IAMGraphStreams* streams, bool syncUsingStreamOffset, REFERENCE_TIME latency);

// True when an output pin of the filter offers DV video (subtype dvsd).
bool IsDeviceOutputDV(IBaseFilter* filter);

// False for the file and network source modes (101 to 108), true for every
// other source number (capture devices, screen capture, the capture card).
bool IsCaptureDeviceSource(int source);
// From `start` down its connected outputs to the first filter whose
// connected output carries video or audio: S_OK and a new reference, else E_FAIL and null.
HRESULT FindDemuxerFilter(IBaseFilter* start, IBaseFilter** filter);

// The log name of a crossbar connector type ("S-Video", "Audio Line", "Unknown Type" ...).
const char* GetPhysicalConnectorName(long type);
// Writes a crossbar's outputs, switching matrix and inputs to the debug log.
void DumpCrossbar(IAMCrossbar* crossbar);

// Pin kinds of GetPin.
// The text in lower case: device names are compared without case.
inline std::wstring Lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

inline constexpr int kAnyPin = 0;
inline constexpr int kAudioPin = 1;
inline constexpr int kVideoPin = 2;
// The first pin of the direction and kind (with kind 0 and `unconnectedOnly`,
// only a free one), holding a reference for the caller; null when none.
IPin* GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int kind, bool unconnectedOnly);

// Connects the first free output pin of `up` that fits (the named pin; of a
// capture filter the capture pin, or the preview pin with `preview`; one
// offering `majorType` unless GUID_NULL) to a free input pin of `down`:
// directly with `direct` or `dmo`, else with intelligent connect.
HRESULT FiltersConnect(IGraphBuilder* graph, IBaseFilter* up, IBaseFilter* down, REFGUID majorType, bool direct,
                       bool dmo, bool capture, bool preview, const wchar_t* pinName);

}  // namespace engine
