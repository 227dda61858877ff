// The client of the publisher's event service: every request is a GET of
// "/castid/manager/manager.php" on the configured host with the account's
// CastID, password and the method in the query, answered by an XML document
// whose root is `castid_response`. The client builds the requests, sends them
// through HtCheck, reads the answers into the main dialog's records and
// changes the dialog as a successful answer asks. Messages to the operator are
// message boxes owned by the dialog's window.
//
// Threads: the main dialog's user-interface thread only; each call blocks it
// for one request at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/event_service/event_service_dialog.h"
#include "desktop/event_service/event_service_records.h"
#include "desktop/event_service/event_service_settings.h"
#include "winbase/types.h"

namespace tavoran {

class EventServiceClient {
 public:
  EventServiceClient(EventServiceDialog& dialog, EventServiceSettings settings);

  const EventServiceSettings& Settings() const { return settings_; }

  // The request URL of `method` (with "&status=" when a status is given),
  // every value escaped; E_FAIL (and no URL) when the method, the CastID, the
  // password or a given status is empty.
  HRESULT BuildServiceUrl(const std::wstring& method, std::wstring& url,
                          const std::optional<std::wstring>& status = std::nullopt) const;
  // The live.add URL of the event; E_FAIL when the CastID or the password is empty.
  HRESULT BuildLiveAddUrl(const NewEventSettings& event, std::wstring& url) const;
  // Sends the request; on failure shows "Network Request Error" and answers
  // the failure. `answer` holds the answer's text (empty when there is none).
  HRESULT SendServiceRequest(const std::wstring& url, std::wstring& answer) const;
  // Reads an account.info answer: S_OK when the sign-in succeeded (the
  // signed-in flag set), else E_FAIL.
  HRESULT ParseAccountInfo(const std::wstring& answer, AccountInfo& account) const;
  // Asks for the account's active event: 0 or 1 on success (the event's
  // record and the dialog's source lists follow it), negative on failure.
  HRESULT QueryLiveEvent();
  // The account's event types in the answer's order; empty on any failure.
  std::vector<EventType> GetEventTypes();
  // Archives the active event; negative when nothing was archived.
  HRESULT ArchiveEvent();
  // The dialog's RTMP destination from the account's publish data, when the
  // CastID and the password are both given; else it stays as it was.
  void ComposeDestinationUrl(const std::wstring& castId, const std::wstring& password);
  // With "DebugXml" set, shows the answer's text (the publish parameters
  // masked but for their first 4 characters).
  void ShowDebugXml(const std::wstring& answer) const;

 private:
  std::wstring ServiceAddress() const;
  void FollowBroadcastType(int broadcastType);

  EventServiceDialog& dialog_;
  const EventServiceSettings settings_;
};

// The answer's text with the text of every `publish_parameters` element
// masked but for its first 4 characters.
std::wstring MaskPublishParameters(const std::wstring& answer);

}  // namespace tavoran
