// What the event service says about the operator's account and events, kept
// by the main dialog for its whole life (it owns these records; the event
// service client fills them).
#pragma once

#include <string>

namespace tavoran {

// Broadcast types of an event.
inline constexpr int kBroadcastAudioOnly = 2;
inline constexpr int kBroadcastVideoAndAudio = 3;

struct AccountInfo {
  // From the account.info answer's `account` element.
  std::wstring accountNumber;     // evrcastid
  std::wstring organisationName;  // evrorg_name
  bool audioEnabled = true;
  int maxAudioLevel = 0;
  bool videoEnabled = true;
  int maxVideoLevel = 0;
  bool paidContent = false;  // using_paid_content
  bool activeCustomer = false;
  int accountType = 0;
  std::wstring mediaType;
  std::wstring languageCode;
  std::wstring publishHost;
  std::wstring publishApp;
  std::wstring publishParameters;  // the RTMP URL's query: may carry credentials, never logged or stored
  std::wstring publishStream;
  int publishPort = 0;
  // From the sign-in dialog.
  std::wstring castId;
  std::wstring password;  // in memory only, never written anywhere
  bool rememberMe = false;
  bool usePlainHttp = false;  // the operator's explicit choice for this run
  bool createLogFile = false;
  // From the account.info answer.
  bool signedIn = false;
  bool publishDataComplete = false;
};

// The event being created (the Create Event dialog fills it); its broadcast
// type also follows every live.info answer that names an event.
struct NewEventSettings {
  int broadcastType = kBroadcastVideoAndAudio;
  int eventTypeId = 0;
  std::wstring eventTypeName;  // sent as event_type
  std::wstring eventTypeTable;
  bool eventTypeActive = false;
  std::wstring title;
  bool archiveOnServer = false;
  bool saveLocalCopy = false;
  std::wstring localCopyPath;
  bool paidLive = false;
  bool paidArchive = false;
  double livePrice = 0;  // dollars
  double archivePrice = 0;
};

// The account's active event, from the live.info answer.
struct EventInfo {
  bool active = false;
  std::wstring eventId;
  int width = 0;
  int height = 0;
  int broadcastType = 0;  // 2 audio only, else video and audio
  bool wasArchived = false;
  bool recordedLocally = false;
  std::wstring eventType;  // escapes decoded
  std::wstring date;
  std::wstring status;
  std::wstring name;  // escapes decoded
};

// One entry of the event.types answer.
struct EventType {
  int id = 0;
  std::wstring name;
  std::wstring table;
  bool active = false;

  bool operator==(const EventType&) const = default;
};

}  // namespace tavoran
