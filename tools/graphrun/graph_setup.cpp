/*
 * Assembles the graph in a fixed order: sources are loaded and their output pins collected,
 * filters and sink are created from their modules, settings are applied, and only then are the
 * pins connected. Each stream is threaded through the filters in command-line order, skipping
 * those that refuse it, and must end at the sink. The steps share one *failure text, usually
 * written before the calls it describes, so it is meaningful only together with a failed HRESULT.
 * The first failure ends the build, and filters added by then stay in the graph.
 */
#include "graph_setup.h"

#include <filesystem>
#include <vector>

#include "com/cocreate.h"
#include "com/codecapi.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "dshow/filters/platform_filters.h"
#include "dshow/graph_topology.h"
#include "module_filter.h"
#include "property_tables.h"
#include "winbase/text.h"

namespace graphrun {
namespace {

std::string PinName(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return "?";
  // QueryPinInfo hands out a reference to the owning filter, which would leak if it were not
  // released here.
  if (info.pFilter) info.pFilter->Release();
  return winbase::ToNarrow(info.achName);
}

// Intelligent connect from `output` to the first free input pin of `filter` that takes it.
HRESULT ConnectToFreeInput(IGraphBuilder* graph, IPin* output, IBaseFilter* filter) {
  HRESULT hr = VFW_E_NOT_CONNECTED;  // no free input pin
  // The first input that accepts ends the search. When all refuse, the caller gets the code of the
  // last attempt.
  for (const CComPtr<IPin>& input : dshow::FreePinsOf(filter, PINDIR_INPUT)) {
    hr = graph->Connect(output, input);
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

// Appends the source's output pins to *pins only after everything else succeeded, so a source that
// fails adds none. The pins keep the order of the files on the command line, which is also the
// order in which they are connected later.
HRESULT AddSource(IGraphBuilder* graph, const std::string& path, bool live, std::vector<CComPtr<IPin>>* pins,
                  std::string* failure) {
  *failure = "cannot load the source " + path;
  CComPtr<IBaseFilter> source;
  HRESULT hr = CoCreateInstance(CLSID_DemuxSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&source));
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(source, winbase::ToWide(std::filesystem::path(path).filename().string()).c_str());
  if (FAILED(hr)) return hr;
  CComPtr<IFileSourceFilter> file;
  hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) hr = file->Load(winbase::ToWide(path).c_str(), nullptr);
  if (FAILED(hr)) return hr;
  // The settings interface is asked for only with --live, so a missing one is no failure
  // otherwise.
  if (live) {
    CComPtr<IDemuxSourceSettings> settings;
    hr = source->QueryInterface(IID_IDemuxSourceSettings, reinterpret_cast<void**>(&settings));
    if (SUCCEEDED(hr)) hr = settings->SetLive(TRUE);
    if (FAILED(hr)) return hr;
  }
  for (CComPtr<IPin>& pin : dshow::PinsOf(source, PINDIR_OUTPUT)) pins->push_back(pin);
  return S_OK;
}

HRESULT AddModuleFilter(IGraphBuilder* graph, const FilterSpec& spec, CComPtr<IBaseFilter>& filter,
                        std::string* failure) {
  *failure = "cannot create the filter " + spec.text;
  HRESULT hr = CreateModuleFilter(spec, &filter);
  if (FAILED(hr)) return hr;
  return graph->AddFilter(filter, winbase::ToWide(spec.module).c_str());
}

HRESULT SetDestination(IBaseFilter* sink, const std::string& dest, std::string* failure) {
  // A destination may carry a stream key, a token or user information: printed masked.
  *failure = "the sink does not take the destination " + MaskDestination(dest);
  CComPtr<IFileSinkFilter> fileSink;
  HRESULT hr = sink->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&fileSink));
  if (FAILED(hr)) return hr;
  return fileSink->SetFileName(winbase::ToWide(dest).c_str(), nullptr);
}

// The reconnection policy of a sink that publishes over RTMP.
HRESULT SetReconnectPolicy(IBaseFilter* sink, const Options& options, std::string* failure) {
  // Without either option the sink is not asked for IRTMPOptions, so sinks of other kinds pass.
  if (!options.reconnectAttempts && !options.reconnectIntervalMs) return S_OK;
  *failure = "the sink " + options.sink.text + " does not take these reconnect options";
  CComPtr<IRTMPOptions> rtmp;
  HRESULT hr = sink->QueryInterface(IID_IRTMPOptions, reinterpret_cast<void**>(&rtmp));
  if (FAILED(hr)) return hr;
  if (options.reconnectAttempts) hr = rtmp->SetReconnectAttempts(*options.reconnectAttempts);
  // When only the interval is given, hr still holds the success of QueryInterface, so this call is
  // made all the same.
  if (SUCCEEDED(hr) && options.reconnectIntervalMs) hr = rtmp->SetReconnectInterval(*options.reconnectIntervalMs);
  // S_FALSE: an interval below the writer's minimum, which it refused.
  return hr == S_OK ? S_OK : FAILED(hr) ? hr : E_INVALIDARG;
}

// Sets one --prop on every filter whose ICodecAPI supports it; at least one must.
HRESULT SetProperty(const std::vector<IBaseFilter*>& targets, const PropertySetting& setting, std::string* failure) {
  const CodecProperty* property = FindModuleProperty(winbase::ToWide(setting.name));
  if (!property) {
    *failure = "unknown property " + setting.name;
    return E_INVALIDARG;
  }
  // A password's or key's value is never printed, only its name.
  const std::string named = "the property " + setting.name + (property->secret ? "" : "=" + setting.value);
  VARIANT value;
  HRESULT hr = PropertyVariantFromText(*property, winbase::ToWide(setting.value), &value);
  if (FAILED(hr)) {
    *failure = named + ": not a value of this property";
    return hr;
  }
  bool taken = false;
  // A filter without ICodecAPI or without this property is passed over and leaves hr a success,
  // which is why `taken` is tracked separately. The first filter that refuses the value ends the
  // loop; filters before it keep the value they accepted.
  for (IBaseFilter* filter : targets) {
    CComPtr<ICodecAPI> api;
    if (FAILED(filter->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api))) ||
        api->IsSupported(&property->id) != S_OK) {
      continue;
    }
    hr = api->SetValue(&property->id, &value);
    if (FAILED(hr)) break;
    taken = true;
  }
  // Cleared before the outcome is examined, so the refused and the accepted path both free what
  // the variant holds.
  VariantClear(&value);
  if (FAILED(hr)) {
    *failure = named + " is refused";
    return hr;
  }
  if (!taken) *failure = named + ": no filter of the graph supports it";
  return taken ? S_OK : E_NOINTERFACE;
}

HRESULT SetProperties(IBaseFilter* sink, const std::vector<CComPtr<IBaseFilter>>& filters, const Options& options,
                      std::string* failure) {
  // These are borrowed pointers: the caller's smart pointers keep the filters alive during the
  // loop. The sink comes first, then the filters in command-line order.
  std::vector<IBaseFilter*> targets{sink};
  for (const CComPtr<IBaseFilter>& filter : filters) targets.push_back(filter);
  for (const PropertySetting& setting : options.properties) {
    const HRESULT hr = SetProperty(targets, setting, failure);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Connects a source pin through the filters that take it to the sink.
HRESULT ConnectStream(IGraphBuilder* graph, IPin* sourcePin, const std::vector<CComPtr<IBaseFilter>>& filters,
                      const Options& options, IBaseFilter* sink, std::string* failure) {
  CComPtr<IPin> current = sourcePin;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    // A refusal is no error: the stream stays at `current` and is offered to the next filter. With
    // filters A and B where only B takes audio, the audio goes from the source pin to B, and from
    // B's output to the sink.
    if (FAILED(ConnectToFreeInput(graph, current, filters[i]))) continue;
    // Asked after the input was connected, and only for free pins, so a filter that already
    // carries one stream offers its next output for the second.
    const auto outputs = dshow::FreePinsOf(filters[i], PINDIR_OUTPUT);
    if (outputs.empty()) {
      *failure = options.filters[i].text + " has no free output pin for the stream " + PinName(sourcePin);
      return VFW_E_NOT_CONNECTED;
    }
    current = outputs.front();
  }
  *failure = "cannot connect the stream " + PinName(sourcePin) + " to the sink " + options.sink.text;
  return ConnectToFreeInput(graph, current, sink);
}

// Fewer free inputs than inputs means at least one is connected: with two inputs and one in use, 1
// < 2 holds. Comparing the two counts also works for a filter that adds a fresh input whenever one
// is taken. A filter with no inputs counts as having taken nothing.
bool TookAStream(IBaseFilter* filter) {
  const auto inputs = dshow::PinsOf(filter, PINDIR_INPUT);
  return dshow::FreePinsOf(filter, PINDIR_INPUT).size() < inputs.size();
}

}  // namespace

HRESULT BuildGraph(IGraphBuilder* graph, const Options& options, CComPtr<IBaseFilter>& sink, std::string* failure) {
  std::vector<CComPtr<IPin>> sourcePins;
  for (const std::string& path : options.sources) {
    const HRESULT hr = AddSource(graph, path, options.live, &sourcePins, failure);
    if (FAILED(hr)) return hr;
  }
  // Sized up front so that filters[i] belongs to options.filters[i]; ConnectStream and the last
  // check rely on the shared index for their messages.
  std::vector<CComPtr<IBaseFilter>> filters(options.filters.size());
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const HRESULT hr = AddModuleFilter(graph, options.filters[i], filters[i], failure);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = AddModuleFilter(graph, options.sink, sink, failure);
  if (FAILED(hr)) return hr;
  if (options.dest) {
    hr = SetDestination(sink, *options.dest, failure);
    if (FAILED(hr)) return hr;
  }
  hr = SetReconnectPolicy(sink, options, failure);
  if (FAILED(hr)) return hr;
  hr = SetProperties(sink, filters, options, failure);
  if (FAILED(hr)) return hr;
  for (const CComPtr<IPin>& pin : sourcePins) {
    hr = ConnectStream(graph, pin, filters, options, sink, failure);
    if (FAILED(hr)) return hr;
  }
  // Possible only after all streams were offered, since a filter may refuse the first and take a
  // later one.
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (!TookAStream(filters[i])) {
      *failure = options.filters[i].text + " took no stream";
      return VFW_E_NOT_CONNECTED;
    }
  }
  return S_OK;
}

}  // namespace graphrun
