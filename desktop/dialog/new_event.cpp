// The main dialog's event roads: creating a new event at the event service
// (the Create Event dialog, then live.add), reading it back into the labels
// and the controls, "Create A New Event" with its archive question, and the
// choice between resuming and archiving an event that already runs.
#include <tinyxml.h>

#include "common/debuglog.h"
#include "desktop/event_service/message_titles.h"
#include "desktop/event_service/xml_answer.h"
#include "dialog/create_event_dialog.h"
#include "dialog/event_running_dialog.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "ui/common_dialogs.h"

namespace tavoran {
namespace {

// A live.add answer that refuses because the account already runs an event.
bool ReportsExistingLiveEvent(const TiXmlElement* root) {
  return ElementText(root, "error_reason").find(L"existing live event") != std::wstring::npos;
}

}  // namespace

HRESULT CMfcTestDlg::CreateEvent() {
  std::vector<EventType> types = m_eventService.GetEventTypes();
  if (types.empty()) {
    MessageBoxW(m_hWnd, L"There are no event types available! Aborting.", L"Error", MB_OK);
    return E_FAIL;
  }
  CCreateEventDialog dialog(m_hWnd, std::move(types), m_newEvent, m_account.audioEnabled, m_account.videoEnabled,
                            m_account.paidContent);
  if (dialog.DoModal() != IDOK) return E_FAIL;
  std::wstring url;
  HRESULT hr = m_eventService.BuildLiveAddUrl(m_newEvent, url);
  if (FAILED(hr)) return hr;
  std::wstring answer;
  hr = m_eventService.SendServiceRequest(url, answer);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"Server request failed.");
    return E_FAIL;
  }
  TiXmlDocument document;
  TiXmlElement* root = nullptr;
  LoadXmlAnswer(answer, false, document, kAnswerRoot, root, m_hWnd);
  if (!root) return hr;
  if (StatusIsOk(root)) {
    m_eventService.ShowDebugXml(answer);
    return hr;
  }
  if (ReportsExistingLiveEvent(root)) {
    MessageBoxW(m_hWnd,
                L"You already have a live event running in your account. We will now connect you with that event.",
                kProgramMessageTitle, MB_OK);
    m_eventService.ShowDebugXml(answer);
    return hr;
  }
  orvaDbgLog(TRACE, 1, L"Unknown error returned trying to create event.");
  return E_FAIL;
}

void CMfcTestDlg::StartNewEvent() {
  const int broadcastType = m_newEvent.broadcastType;
  if (FAILED(CreateEvent())) {
    MessageBoxW(m_hWnd, L"No event was created. Aborting.", kProgramMessageTitle, MB_OK);
    return;
  }
  if (FAILED(m_eventService.QueryLiveEvent())) {
    MessageBoxW(m_hWnd, L"Event Creation Failed. Aborting", kProgramMessageTitle, MB_OK);
    return;
  }
  SetStaticText(id::kEventName, m_event.name);
  SetStaticText(id::kEventType, m_event.eventType);
  UpdateControlsByAccount();
  if (m_newEvent.broadcastType != broadcastType) {
    m_rtmpactivexdlg1.StopPreview();
    ClearFileList();
    OnBnClickedPreview();
  }
}

void CMfcTestDlg::OnCreateNewEvent() {
  if (!m_account.signedIn) {
    MessageBoxW(m_hWnd, L"You are required to login for switching to a new event.", L"Not logged in", MB_OK);
    return;
  }
  if (m_event.active) {
    if (MessageBoxW(m_hWnd, L"Do you want to finish and archive the current event?", L"Archive Event", MB_YESNO) !=
        IDYES) {
      return;
    }
    if (!ArchiveEvent()) {
      MessageBoxW(m_hWnd, L"No event was archived.", L"ERROR", MB_OK);
      return;
    }
  }
  StartNewEvent();
}

bool CMfcTestDlg::ArchiveEvent() { return SUCCEEDED(m_eventService.ArchiveEvent()); }

// The question is owned by the main dialog, so the window cannot be used
// (and a second event road started) while it is open.
bool CMfcTestDlg::ResumeRunningEvent(const std::wstring& name, const std::wstring& type) {
  CEventAlreadyRunningDialog dialog(name, type);
  return dialog.DoModal(m_hWnd) != IDOK;
}

}  // namespace tavoran
