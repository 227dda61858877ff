// Setting up one output's writer: create it, add it to the graph, hand it
// its destination and options, and connect an RTMP writer to its server
// while the graph is still being built, so that a server that cannot be
// reached takes the writer out before anything runs. Runs on the thread
// that builds the graph, under m_graphLock; the sniffing switches read the
// writer slots under m_graphPointersLock.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "com/errorinfo.h"
#include "common/debuglog.h"
#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "core/plugins/tspush/filter/ts_interfaces.h"
#include "engine/pipeline/destination_classification.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/sink_setup_steps.h"
#include "strmbase/stream_interfaces.h"
#include "winbase/file.h"
#include "winbase/text.h"

namespace engine {
namespace {

bool IsWindowsMedia(int sinkType) { return sinkType == kSinkWmvFile || sinkType == kSinkWmvNetwork; }

// The MPEG-2 writers take their destination and mode through INetSink.
void HandOverNetDestination(int sinkType, IBaseFilter* writer, const std::wstring& destination, int port) {
  CComQIPtr<INetSink> net(writer);
  if (!net) return;
  net->SetDest(destination.c_str(), port);
  const bool transportStream = sinkType == kSinkTransportStream || sinkType == kSinkUdpFormat || sinkType == kSinkHls;
  net->SetMode(transportStream ? 1 : 0);
}

constexpr HRESULT kUnableToOpenOutput = static_cast<HRESULT>(0x80040503);
// The bit of "ShowPropertyPage" that shows the writer's property pages.
constexpr int kShowWriterPages = 8;

// Why a file destination's folder cannot take the file (empty when it can,
// and for destinations with a scheme): told at start, not when the writer
// opens its file with the first samples.
std::wstring FolderProblem(const std::wstring& destination) {
  if (destination.find(L"://") != std::wstring::npos) return {};
  const std::filesystem::path folder = std::filesystem::path(winbase::ToPosixPath(destination)).parent_path();
  const std::string name = folder.empty() ? "." : folder.string();
  std::error_code error;
  if (std::filesystem::exists(name, error) && !std::filesystem::is_directory(name, error)) {
    return winbase::ToWide("cannot write into " + name + ": it is not a folder");
  }
  if (access(name.c_str(), W_OK | X_OK) == 0) return {};
  return winbase::ToWide("cannot write into " + name + ": " + std::strerror(errno));
}

// The settings a writer gets. The segment length, which every TS writer is
// given, cuts a file into numbered segments; a file name without a number
// pattern records one file unless the host asked for segments itself (the
// writer then refuses the name with its reason).
EngineSettings WriterSettings(const EngineSettings& settings, const std::wstring& destination, bool segmentsAsked) {
  EngineSettings writer = settings;
  if (!segmentsAsked && destination.find(L'%') == std::wstring::npos) writer.m_hlsMaxSegmentLength = 0;
  return writer;
}

}  // namespace

std::wstring WriterDestination(const OutputConfiguration& output) {
  if (output.streamName.size() <= 1) return output.url;
  return output.url + L"+" + output.streamName;
}

// The Windows Media runtime does not exist on this platform: its file and
// network sinks cannot be made.
HRESULT CGraphBuilder::LoadWmvCore() {
  if (!m_wmvCoreMissingLogged.exchange(true)) orvaDbgLog(TRACE, 1, L"WMVCORE.DLL not found.");
  return E_FAIL;
}

HRESULT CGraphBuilder::SetupSink(int sinkType, const std::vector<OutputConfiguration>& outputs,
                                 CComPtr<IBaseFilter>& writer, CComPtr<IBaseFilter>& secondFilter, int& connected) {
  if (outputs.empty()) return E_INVALIDARG;
  const EngineSettings settings = Settings();
  const std::wstring destination = WriterDestination(outputs.front());
  OutputConfiguration shown = outputs.front();
  if (shown.streamName.size() <= 1) shown.streamName.clear();
  const std::wstring logged = LoggedAddress(shown);
  orvaDbgLog(TRACE, 0, L"SetupSink: Output URL: %s", logged.c_str());

  if (const std::wstring problem = FolderProblem(destination); !problem.empty()) {
    LogErrorW(0, L"Error: Unable to open output %s: %s", logged.c_str(), problem.c_str());
    SetLastError(kUnableToOpenOutput, L"Unable to open output: " + problem);
    return kUnableToOpenOutput;
  }
  const wchar_t* name = nullptr;
  HRESULT hr = CreateWriter(sinkType, writer, secondFilter, name);
  if (FAILED(hr)) return hr;
  if (!writer) {
    LogErrorA(0, "no sink filter! (%d)", hr);
    return hr;
  }
  hr = AddFilter(writer, name);
  if (FAILED(hr)) return hr;

  CComQIPtr<IFileSinkFilter> fileSink(writer.p);
  if (IsMpeg2SinkType(sinkType)) {
    HandOverNetDestination(sinkType, writer, destination, settings.m_destinationPort);
  } else {
    if (!fileSink && secondFilter) fileSink = CComQIPtr<IFileSinkFilter>(secondFilter.p);
    if (!fileSink) {
      LogErrorA(0, "Can't query IFileSinkFilter from sink filter");
      return E_FAIL;
    }
    if (IsWindowsMedia(sinkType)) {
      hr = LoadWmvCore();
      if (FAILED(hr)) return hr;
    }
  }

  CComQIPtr<ICodecAPI> codecApi(writer.p);
  if (codecApi) {
    SetWriterProperties(codecApi,
                        WriterSettings(settings, destination, !InternalConfig(L"HLSMaxSegmentLength").empty()));
  }
  SetWriterModes(writer, codecApi, settings);

  if (sinkType == kSinkRtmp && !settings.m_allowDomain.empty() &&
      !UrlMatchesPatternList(destination, settings.m_allowDomain)) {
    LogErrorW(0, L"Destination not allowed by AllowDomain: %s", logged.c_str());
    SetLastError(E_FAIL, L"Destination not allowed by AllowDomain.");
    return E_FAIL;
  }
  if (fileSink && !IsWindowsMedia(sinkType)) {
    orvaDbgLog(TRACE, 3, L"SetFilename %s", logged.c_str());
    hr = fileSink->SetFileName(destination.c_str(), nullptr);
    if (FAILED(hr)) {
      orvaDbgLog(ERROR, 0, L"Error: Unable to open output: %s", logged.c_str());
      SetLastError(kUnableToOpenOutput, L"Unable to open output.");
      return hr;
    }
  }
  if (settings.m_showPropertyPage & kShowWriterPages) ShowPropertyPagesAsync(writer);
  hr = ConnectRtmpWriter(writer, secondFilter, codecApi, logged);
  connected = SUCCEEDED(hr) ? 1 : 0;
  return hr;
}

HRESULT CGraphBuilder::ConnectRtmpWriter(CComPtr<IBaseFilter>& writer, CComPtr<IBaseFilter>& secondFilter,
                                         ICodecAPI* codecApi, const std::wstring& logged) {
  CComQIPtr<IRTMPOptions> options(writer.p);
  if (!options) return S_OK;
  UpdateSettings([](EngineSettings& s) { s.m_timeForConnectionResponse = 0; });
  options->SetRtmpUrlDelimiter(Setting(&EngineSettings::m_rtmpUrlDelimiter).c_str());
  SetErrorInfo(0, nullptr);
  const HRESULT hr = options->ConnectServer();
  // The writer tells why it could not connect in the error info; the host gets it with the engine's error.
  const std::wstring reason = FAILED(hr) ? com::TakeErrorDescription() : std::wstring();
  int responseTime = 0;
  if (codecApi && ReadTimeForConnectionResponse(codecApi, responseTime) == S_OK) {
    UpdateSettings([&](EngineSettings& s) { s.m_timeForConnectionResponse = responseTime; });
    orvaDbgLog(TRACE, 2, L"TimeForConnectionResponse: %d", responseTime);
  }
  if (SUCCEEDED(hr)) return hr;
  orvaDbgLog(ERROR, 0, L"Error: Unable to connect to server - removing rtmp sink from graph (%s)", logged.c_str());
  options.Release();
  CComPtr<IGraphBuilder> graph = Graph();
  for (CComPtr<IBaseFilter>* filter : {std::addressof(writer), std::addressof(secondFilter)}) {
    if (*filter && graph) graph->RemoveFilter(*filter);
    filter->Release();
  }
  SetLastError(0x80040411, L"RTMP: Unable to connect to server" + (reason.empty() ? L"" : L" - " + reason));
  return hr;
}

void CGraphBuilder::SwitchSniffing(bool on) {
  const int outputs = GetOutputCount();
  for (int i = 0; i < outputs && i < kMaxOutputs; ++i) {
    CComPtr<IBaseFilter> writer;
    {
      std::lock_guard guard(m_graphPointersLock);
      writer = m_graph.m_sinkFilter[i];
    }
    CComQIPtr<ICodecAPI> api(writer.p);
    if (!api) continue;
    const bool succeeded = SUCCEEDED(SetSniffing(api, on));
    if (on) {
      orvaDbgLog(TRACE, 2,
                 succeeded ? L"Enabling Sniffing succeeded" : L"Enabling Sniffing failed - using fallback method");
      UpdateSettings([&](EngineSettings& s) { s.m_sniffingFallback = succeeded ? 0 : 1; });
    } else {
      orvaDbgLog(TRACE, 2, succeeded ? L"Disabling Sniffing succeeded" : L"Disabling Sniffing failed");
    }
  }
}

void CGraphBuilder::EnableSniffing() { SwitchSniffing(true); }
void CGraphBuilder::DisableSniffing() { SwitchSniffing(false); }

}  // namespace engine
