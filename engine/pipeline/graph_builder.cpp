// Construction and teardown of the pipeline object, and the accessors of its
// guarded state.
#include "engine/pipeline/graph_builder.h"

#include "common/debuglog.h"
#include "common/recording_journals.h"
#include "engine/config/engine_settings_table.h"
#include "engine/remote/remote_server.h"
#include "engine/util/private_folder.h"

namespace engine {

std::shared_ptr<CGraphBuilder> CGraphBuilder::Create() { return std::make_shared<CGraphBuilder>(ConstructionKey()); }

CGraphBuilder::CGraphBuilder(ConstructionKey) {
  m_logFilePath = EnginePrivateFolder() + L"live_capture.log";
  BlockFiltersForIntelligentConnect();
  InitVariables();
  ReportLeftoverRecordingJournals();  // recordings a crash left unfinished
}

// The host has stopped the broadcast and destroyed the graph before (its
// close routine); the threads are stopped again here in case it has not. The
// last reference may be dropped on a worker thread: that thread's stop only
// lets go of it.
CGraphBuilder::~CGraphBuilder() {
  orvaDbgLog(TRACE, 9, L"~GraphBuilder");
  StopReconnectThread();
  StopCpuLoadThread();
  StopRefreshOverlaysThread();
  // A server still running goes with the engine (its threads hold it weakly).
  if (m_keyServer) m_keyServer->StopServer();
  FreeSourceBridge();
  UpdateSettings([](EngineSettings& s) { s.m_remoteControl = 0; });
}

EngineSettings CGraphBuilder::Settings() const {
  std::lock_guard guard(m_settingsLock);
  return m_settings;
}

void CGraphBuilder::UpdateSettings(const std::function<void(EngineSettings&)>& change) {
  std::lock_guard guard(m_settingsLock);
  change(m_settings);
}

std::wstring CGraphBuilder::SourceFileName(int slot) const {
  std::lock_guard guard(m_settingsLock);
  return m_sourceFileName[slot];
}

void CGraphBuilder::SetSourceFileName(int slot, const std::wstring& name) {
  std::lock_guard guard(m_settingsLock);
  m_sourceFileName[slot] = name;
}

CComPtr<IGraphBuilder> CGraphBuilder::Graph() {
  std::lock_guard guard(m_graphPointersLock);
  return m_graph.m_pGraph;
}

CComPtr<IMediaControl> CGraphBuilder::MediaControl() {
  std::lock_guard guard(m_graphPointersLock);
  return m_graph.m_pMediaControl;
}

CComPtr<IMediaEventEx> CGraphBuilder::MediaEvent() {
  std::lock_guard guard(m_graphPointersLock);
  return m_graph.m_pMediaEvent;
}

}  // namespace engine
