/*
 * Turns the account and event operations into HTTP GET requests to the event service and puts the
 * XML answers into the dialog's data. Each operation builds an address from the account's
 * credentials, sends it, loads the answer, checks its status element and only then acts on the
 * result. The client keeps just its settings; account, event and source lists belong to the dialog
 * and are reached through its interface. ParseAccountInfo has to succeed before ArchiveEvent will
 * run, and it supplies the publish fields that ComposeDestinationUrl puts together.
 */
#include "desktop/event_service/event_service_client.h"

#include <tinyxml.h>

#include <utility>

#include "common/debuglog.h"
#include "common/log_mask.h"
#include "desktop/event_service/ht_check.h"
#include "desktop/event_service/message_titles.h"
#include "desktop/event_service/url_escape.h"
#include "desktop/event_service/xml_answer.h"
#include "http/http_errors.h"
#include "ui/common_dialogs.h"
#include "winbase/format.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

constexpr const wchar_t* kServicePath = L"/castid/manager/manager.php";

// The account element's children, by the kind of their field.
constexpr std::pair<const char*, std::wstring AccountInfo::*> kAccountTexts[] = {
    {"evrcastid", &AccountInfo::accountNumber},
    {"evrorg_name", &AccountInfo::organisationName},
    {"media_type", &AccountInfo::mediaType},
    {"language_code", &AccountInfo::languageCode},
    {"publish_host", &AccountInfo::publishHost},
    {"publish_app", &AccountInfo::publishApp},
    {"publish_parameters", &AccountInfo::publishParameters},
    {"publish_stream", &AccountInfo::publishStream},
};
constexpr std::pair<const char*, bool AccountInfo::*> kAccountFlags[] = {
    {"audio_enabled", &AccountInfo::audioEnabled},
    {"video_enabled", &AccountInfo::videoEnabled},
    {"using_paid_content", &AccountInfo::paidContent},
    {"active_customer", &AccountInfo::activeCustomer},
};
constexpr std::pair<const char*, int AccountInfo::*> kAccountNumbers[] = {
    {"max_audio_level", &AccountInfo::maxAudioLevel},
    {"max_video_level", &AccountInfo::maxVideoLevel},
    {"account_type", &AccountInfo::accountType},
    {"publish_port", &AccountInfo::publishPort},
};
// Without any of these the account cannot publish.
constexpr const char* kPublishElements[] = {"publish_host", "publish_port", "publish_app", "publish_parameters",
                                            "publish_stream"};

// Takes its argument by value because UrlEncodeQueryValue changes the text in place. Without the
// encoding, an & in a password or title would start a new query parameter.
std::wstring Escaped(std::wstring text) {
  UrlEncodeQueryValue(text);
  return text;
}

const wchar_t* YesNoText(bool value) { return value ? L"Y" : L"N"; }

// An answer without `account` has no publish data either.
void ReadAccount(const TiXmlElement* account, AccountInfo& info) {
  // The tables pair an element name with a pointer to the member that receives it, so a new field
  // of one of these kinds needs only another row.
  for (const auto& [name, field] : kAccountTexts) ReadText(account, name, info.*field);
  for (const auto& [name, field] : kAccountFlags) ReadFlag(account, name, info.*field);
  for (const auto& [name, field] : kAccountNumbers) ReadNumber(account, name, info.*field);
  // An empty element counts as missing. The flag is only ever cleared here, so the caller has to
  // set it to true beforehand.
  for (const char* name : kPublishElements) {
    if (ElementText(account, name).empty()) info.publishDataComplete = false;
  }
}

void ReadEvent(const TiXmlElement* event, EventInfo& info) {
  ReadText(event, "eventid", info.eventId);
  ReadNumber(event, "event_width", info.width);
  ReadNumber(event, "event_height", info.height);
  ReadNumber(event, "event_broadcast_type", info.broadcastType);
  ReadFlag(event, "event_was_archived", info.wasArchived);
  ReadFlag(event, "event_recorded_locally", info.recordedLocally);
  ReadText(event, "event_type", info.eventType);
  ReadText(event, "event_date", info.date);
  ReadText(event, "event_status", info.status);
  ReadText(event, "event_name", info.name);
  // Only the type and the name are URL-decoded; the other texts are kept as they arrive.
  UrlDecodeText(info.eventType);
  UrlDecodeText(info.name);
}

EventType ReadEventType(const TiXmlElement* element) {
  EventType type;
  ReadNumber(element, "event_type_id", type.id);
  ReadText(element, "event_type_name", type.name);
  ReadText(element, "event_type_table", type.table);
  ReadFlag(element, "event_type_active", type.active);
  return type;
}

// Keeps repeated calls from listing the same entry twice.
void AppendWhenMissing(SourceList& list, const std::wstring& text) {
  if (list.Find(text) < 0) list.Append(text);
}

}  // namespace

// Replaces the content of each publish_parameters element with its masked form and leaves the rest
// of the answer as it is. When the closing tag is missing, everything up to the end is masked.
std::wstring MaskPublishParameters(const std::wstring& answer) {
  static const std::wstring kOpen = L"<publish_parameters>";
  static const std::wstring kClose = L"</publish_parameters>";
  std::wstring masked = answer;
  for (std::size_t start = masked.find(kOpen); start != std::wstring::npos; start = masked.find(kOpen, start)) {
    // The opening tag has 20 characters, so for a tag at 0 with the content "abc" the secret is
    // found at 20 and its end at 23. Moving start past the inserted text lets the search go on
    // behind it, even when the mask differs in length from the secret.
    start += kOpen.size();
    const std::size_t end = masked.find(kClose, start);
    const std::wstring secret = masked.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    const std::wstring shown = winbase::ToWide(MaskSecret(winbase::ToNarrow(secret)));
    masked.replace(start, secret.size(), shown);
    start += shown.size();
  }
  return masked;
}

// The dialog is held by reference and must outlive the client.
EventServiceClient::EventServiceClient(EventServiceDialog& dialog, EventServiceSettings settings)
    : dialog_(dialog), settings_(std::move(settings)) {}

// Built anew for every request, so a change of usePlainHttp applies from the next one on.
std::wstring EventServiceClient::ServiceAddress() const {
  return std::wstring(dialog_.Account().usePlainHttp ? L"http" : L"https") + L"://" + settings_.host + kServicePath;
}

// Leaves url untouched on failure. The status is optional, but one that is given must not be
// empty: no status omits the parameter, an empty one gives E_FAIL.
HRESULT EventServiceClient::BuildServiceUrl(const std::wstring& method, std::wstring& url,
                                            const std::optional<std::wstring>& status) const {
  const AccountInfo& account = dialog_.Account();
  if (method.empty() || account.castId.empty() || account.password.empty() || (status && status->empty())) {
    return E_FAIL;
  }
  // The temporary strings from Escaped live until the end of the full expression, so their c_str()
  // pointers stay valid while FormatW reads them.
  url = ServiceAddress() + winbase::FormatW(L"?castid=%s&password=%s&method=%s", Escaped(account.castId).c_str(),
                                            Escaped(account.password).c_str(), Escaped(method).c_str());
  if (status) url += L"&status=" + Escaped(*status);
  return S_OK;
}

HRESULT EventServiceClient::BuildLiveAddUrl(const NewEventSettings& event, std::wstring& url) const {
  const AccountInfo& account = dialog_.Account();
  if (account.castId.empty() || account.password.empty()) return E_FAIL;
  url = ServiceAddress() + winbase::FormatW(
                               L"?castid=%s&password=%s&method=live.add&event_name=%s&event_type=%s&br_type=%i"
                               L"&interface_type=Basic&was_archived=%s&recorded_locally=%s&encoder_type=TCW4",
                               Escaped(account.castId).c_str(), Escaped(account.password).c_str(),
                               Escaped(event.title).c_str(), Escaped(event.eventTypeName).c_str(), event.broadcastType,
                               YesNoText(event.archiveOnServer), YesNoText(event.saveLocalCopy));
  // Prices are sent only for accounts with paid content, with two decimals: 4.5 becomes 4.50.
  if (account.paidContent) {
    url += winbase::FormatW(L"&paid_live=%i&paid_rate_live=%.2f&paid_archived=%i&paid_rate_archived=%.2f",
                            event.paidLive ? 1 : 0, event.livePrice, event.paidArchive ? 1 : 0, event.archivePrice);
  }
  return S_OK;
}

// Reports a failed request to the user itself and still returns the error, so callers need to add
// a message only for what the failure means to them. For errors other than the two named ones, the
// message is the text that HtCheckGet left in answer.
HRESULT EventServiceClient::SendServiceRequest(const std::wstring& url, std::wstring& answer) const {
  const HRESULT hr = HtCheckGet(url, answer, true, settings_.requests);
  if (FAILED(hr)) {
    const std::wstring text = hr == http::kCannotConnect ? L"Network Error - please check your network connection"
                              : hr == http::kSecureFailure
                                  ? L"Network Error - the server's certificate could not be verified"
                                  : answer;
    MessageBoxW(dialog_.Window(), text.c_str(), kNetworkErrorTitle, MB_OK);
  }
  return hr;
}

HRESULT EventServiceClient::ParseAccountInfo(const std::wstring& answer, AccountInfo& account) const {
  // Has to be reset before ReadAccount, which only clears it. It also stays true when the answer
  // has no root, and GetUserInfo uses it to choose between its two error messages.
  account.publishDataComplete = true;
  // The document owns the elements, so root and everything found through it are valid only while
  // the document exists.
  TiXmlDocument document;
  TiXmlElement* root = nullptr;
  LoadXmlAnswer(answer, false, document, kAnswerRoot, root, dialog_.Window());
  if (!root) return E_FAIL;
  const bool statusOk = StatusIsOk(root);
  const std::wstring castId = ElementText(root, "castid");
  // The account is filled before the status is judged, so a call that returns E_FAIL may already
  // have overwritten its fields.
  ReadAccount(root->FirstChildElement("account"), account);
  if (!account.publishDataComplete) {
    account.signedIn = false;
    return E_FAIL;
  }
  // An OK status isn't enough: the answer must also name the CastID that was asked for, ignoring
  // case, so "ab12" matches "AB12".
  if (!statusOk || castId.empty() || winbase::CompareNoCase(castId, account.castId) != 0) return E_FAIL;
  account.signedIn = true;
  return S_OK;
}

// Keeps the source lists in line with the event. An audio-only event gets kNoVideo selected and
// loses the kNoAudio entry, so that it can't end up with neither; every other type loses kNoVideo
// and may have kNoAudio.
void EventServiceClient::FollowBroadcastType(int broadcastType) {
  SourceList& video = dialog_.VideoSources();
  SourceList& audio = dialog_.AudioSources();
  if (broadcastType == kBroadcastAudioOnly) {
    AppendWhenMissing(video, kNoVideo);
    video.Select(video.Find(kNoVideo));
    if (const int noAudio = audio.Find(kNoAudio); noAudio >= 0) audio.Remove(noAudio);
    audio.Select(0);
    return;
  }
  if (const int noVideo = video.Find(kNoVideo); noVideo >= 0) {
    // The selection moves to the first entry before kNoVideo is removed, so it never rests on an
    // entry that is gone.
    if (video.Selected() == noVideo) video.Select(0);
    video.Remove(noVideo);
  }
  dialog_.ClearNoVideoChoice();
  AppendWhenMissing(audio, kNoAudio);
}

HRESULT EventServiceClient::QueryLiveEvent() {
  EventInfo& event = dialog_.Event();
  // Cleared first, so that every early return below leaves the event marked as not running.
  event.active = false;
  std::wstring url;
  if (FAILED(BuildServiceUrl(L"live.info", url))) {
    MessageBoxW(dialog_.Window(), L"Please supply a username and a password.", kProgramMessageTitle, MB_OK);
    return E_FAIL;
  }
  std::wstring answer;
  const HRESULT hr = SendServiceRequest(url, answer);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"Server request failed.");
    return E_FAIL;
  }
  TiXmlDocument document;
  TiXmlElement* root = nullptr;
  LoadXmlAnswer(answer, false, document, kAnswerRoot, root, dialog_.Window());
  if (!root) {
    MessageBoxW(dialog_.Window(), L"Server request: no XML ?", kDefaultMessageTitle, MB_OK);
    return E_FAIL;
  }
  if (!StatusIsOk(root)) return 1;  // no active event
  const TiXmlElement* element = root->FirstChildElement("event");
  // An OK status without an event id returns the request's success code, with active still false.
  if (ElementText(element, "eventid").empty()) return hr;
  ReadEvent(element, event);
  event.active = true;
  NewEventSettings& newEvent = dialog_.NewEvent();
  // A running event dictates the settings for the next one: its broadcast type is taken over, and
  // if it isn't recorded locally, the local copy is switched off and its path emptied.
  newEvent.broadcastType = event.broadcastType;
  FollowBroadcastType(event.broadcastType);
  if (!event.recordedLocally) {
    newEvent.saveLocalCopy = false;
    newEvent.localCopyPath.clear();
  }
  return 0;
}

// Returns an empty list on failure, which a caller can't tell from a service that has no types.
std::vector<EventType> EventServiceClient::GetEventTypes() {
  std::wstring url;
  if (FAILED(BuildServiceUrl(L"event.types", url))) return {};
  std::wstring answer;
  if (FAILED(SendServiceRequest(url, answer))) {
    orvaDbgLog(TRACE, 1, L"Server request failed.");
    return {};
  }
  TiXmlDocument document;
  TiXmlElement* root = nullptr;
  LoadXmlAnswer(answer, false, document, kAnswerRoot, root, dialog_.Window());
  if (!StatusIsOk(root)) return {};
  std::vector<EventType> types;
  for (const TiXmlElement* element = root->FirstChildElement("event_type"); element;
       element = element->NextSiblingElement("event_type")) {
    EventType type = ReadEventType(element);
    // Types without a name are left out of the result.
    if (!type.name.empty()) types.push_back(std::move(type));
  }
  return types;
}

// Asks the service to archive the running event by sending live.modify with status A. An account
// that isn't signed in is refused before any request is made.
HRESULT EventServiceClient::ArchiveEvent() {
  if (!dialog_.Account().signedIn) return E_FAIL;
  std::wstring url;
  HRESULT hr = BuildServiceUrl(L"live.modify", url, L"A");
  if (FAILED(hr)) return hr;
  std::wstring answer;
  if (FAILED(hr = SendServiceRequest(url, answer))) {
    MessageBoxW(dialog_.Window(), L"Server request failed: Could not archive Event on Server.", kProgramMessageTitle,
                MB_OK);
    return hr;
  }
  ShowDebugXml(answer);
  TiXmlDocument document;
  TiXmlElement* root = nullptr;
  LoadXmlAnswer(answer, false, document, kAnswerRoot, root, dialog_.Window());
  if (!root) return hr;
  if (!StatusIsOk(root)) return E_FAIL;
  EventInfo& event = dialog_.Event();
  // The local event is cleared only after the service has answered OK; after a refusal, the name,
  // the labels and active still describe the running event.
  event.name.clear();
  event.eventType.clear();
  dialog_.ClearEventLabels();
  event.active = false;
  return hr;
}

// The CastID and the password serve only as a precondition and do not appear in the address; if
// either is empty, the previous destination stays. The publish parameters follow the first
// question mark, which is where the sign-in code cuts the address for its log, so they have to
// stay behind it.
void EventServiceClient::ComposeDestinationUrl(const std::wstring& castId, const std::wstring& password) {
  if (castId.empty() || password.empty()) return;
  const AccountInfo& account = dialog_.Account();
  dialog_.DestinationUrl() =
      winbase::FormatW(L"rtmp://%s:%i/%s?%s&recordstream=%s+%s", account.publishHost.c_str(), account.publishPort,
                       account.publishApp.c_str(), account.publishParameters.c_str(),
                       dialog_.Event().wasArchived ? L"true" : L"false", account.publishStream.c_str());
}

void EventServiceClient::ShowDebugXml(const std::wstring& answer) const {
  if (!settings_.debugXml) return;
  // The publish parameters are masked before the answer is displayed.
  MessageBoxW(dialog_.Window(), MaskPublishParameters(answer).c_str(), kDefaultMessageTitle, MB_OK);
}

}  // namespace tavoran
