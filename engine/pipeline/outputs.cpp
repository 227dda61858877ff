// The engine's list of outputs and the encoder groups of the last build.
// The host, the building thread and the remote-control thread reach the
// list: guarded by m_outputsLock, a leaf lock.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {

// Appends a record with default values and gives its index, or -1 once the list is full: the tenth
// record gets index 9, the next call -1.
int CGraphBuilder::AddOutputConfiguration() {
  std::lock_guard guard(m_outputsLock);
  if (m_outputConfigurations.size() >= kMaxOutputs) return -1;
  m_outputConfigurations.emplace_back();
  return static_cast<int>(m_outputConfigurations.size()) - 1;
}

// Outputs behind the erased one move down by one, so an index a caller still holds may name
// another output: after removing 1, the old output 2 is 1.
void CGraphBuilder::RemoveOutputConfiguration(int index) {
  orvaDbgLog(TRACE, 1, L"RemoveOutputConfiguration %d", index);
  std::lock_guard guard(m_outputsLock);
  if (index < 0 || index >= static_cast<int>(m_outputConfigurations.size())) return;
  m_outputConfigurations.erase(m_outputConfigurations.begin() + index);
}

std::wstring CGraphBuilder::GetOutputURL(int index) {
  std::lock_guard guard(m_outputsLock);
  if (index < 0 || index >= static_cast<int>(m_outputConfigurations.size())) return {};
  return FullAddress(m_outputConfigurations[index]);
}

int CGraphBuilder::GetOutputCount() {
  std::lock_guard guard(m_outputsLock);
  return static_cast<int>(m_outputConfigurations.size());
}

// Gives a copy, so the caller can walk the outputs without holding the lock; changes to the copy
// do not reach the list.
std::vector<OutputConfiguration> CGraphBuilder::Outputs() {
  std::lock_guard guard(m_outputsLock);
  return m_outputConfigurations;
}

// The change runs while m_outputsLock is held, so it must not call methods that take that lock,
// such as GetOutputCount.
bool CGraphBuilder::UpdateOutput(int index, const std::function<void(OutputConfiguration&)>& change) {
  std::lock_guard guard(m_outputsLock);
  if (index < 0 || index >= static_cast<int>(m_outputConfigurations.size())) return false;
  change(m_outputConfigurations[index]);
  return true;
}

void CGraphBuilder::SetEncoderGroups(EncoderGroups groups) {
  std::lock_guard guard(m_outputsLock);
  m_encoderGroups = std::move(groups);
}

int CGraphBuilder::EncoderGroupCount() {
  std::lock_guard guard(m_outputsLock);
  return static_cast<int>(m_encoderGroups.size());
}

}  // namespace engine
