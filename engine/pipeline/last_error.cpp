// The last error the engine keeps for its host (LastError, LastErrorMessage).
// Written by the building thread, the event handling and the polling
// threads, read by the host: guarded by m_errorLock, a leaf lock.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {

void CGraphBuilder::SetLastError(HRESULT code, const std::wstring& text) {
  if (!m_recordErrors.load()) return;
  std::lock_guard guard(m_errorLock);
  if (m_lastHRError != 0) orvaDbgLog(TRACE, 1, L"ERROR: Overwriting m_lastHRError - was hr = 0x%X", m_lastHRError);
  m_lastHRError = code;
  if (!m_lastErrorMessage.empty()) {
    orvaDbgLog(TRACE, 1, L"ERROR: Overwriting m_lastErrorMessage - was %s", m_lastErrorMessage.c_str());
  }
  m_lastErrorMessage = text;
  ++m_lastErrorCount;
  orvaDbgLog(TRACE, 0, L"ERROR: CGraphBuilder::SetLastError: new last error: hr = 0x%X - %s", code, text.c_str());
}

HRESULT CGraphBuilder::GetLastError() const {
  std::lock_guard guard(m_errorLock);
  return m_lastHRError;
}

std::wstring CGraphBuilder::LastErrorMessage() const {
  std::lock_guard guard(m_errorLock);
  return m_lastErrorMessage;
}

int CGraphBuilder::LastErrorCount() const {
  std::lock_guard guard(m_errorLock);
  return m_lastErrorCount;
}

HRESULT CGraphBuilder::GetLastErrorMessage(BSTR* text) const {
  if (!text) return S_OK;
  const std::wstring message = LastErrorMessage();
  *text = message.empty() ? nullptr : SysAllocString(message.c_str());
  return S_OK;
}

}  // namespace engine
