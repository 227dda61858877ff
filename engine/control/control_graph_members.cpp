// The control's commands that start and stop the engine, reach its
// configuration and report its state.
//
// Threads: the host's thread; the engine takes its own locks.
#include "common/debuglog.h"
#include "common/event_callback.h"
#include "engine/config/engine_build.h"
#include "engine/control/dispatch_values.h"
#include "engine/control/engine_control.h"
#include "engine/pipeline/engine_events.h"

namespace engine {

// Empties the output list and both source file names, then loads the registry settings. The two
// callbacks and the frame fetcher are set up after the load has succeeded, so a failed call
// returns without having started them.
HRESULT CTestDLG2::InitEncoder() {
  orvaDbgLog(TRACE, 1, L"Velcaster ActiveX: InitEncoder()");
  // Removes from the back: three outputs go as indexes 2, 1, 0, so removing one does not shift an
  // index that is still to come.
  for (int count = engine_->GetOutputCount(); count > 0; --count) engine_->RemoveOutputConfiguration(count - 1);
  engine_->SetSourceFileName(0, L"");
  engine_->SetSourceFileName(1, L"");
  const HRESULT hr = engine_->LoadRegistrySettings(ControlWindowHandle());
  // Set after the load, so that a value it may bring does not replace them, and before its result
  // is tested, so that they apply even when it failed.
  if (windowless_) {
    engine_->SetConfig(L"UseSampleGrabber", L"1");
    engine_->SetConfig(L"SampleGrabberRGB32", L"1");
  }
  if (FAILED(hr)) return Fail(L"InitEncoder failed", hr);
  // Without a container to activate it, a windowless control starts fetching its preview frames here.
  if (windowless_) fetcher_.Start();
  // Both callbacks carry a bare pointer to this control, so CloseEncoder has to withdraw them
  // before the object goes away.
  engine_->SetRemoteStateCallback(this, &OnRemoteState);
  RegisterEventCallback(reinterpret_cast<LONG_PTR>(this), &OnRegistryEvent);
  return S_OK;
}

HRESULT CTestDLG2::StartPreview() {
  orvaDbgLog(TRACE, 3, L"StartPreview");
  const HRESULT hr = engine_->StartPreview(ControlWindowHandle());
  // A success code other than S_OK reaches the host unchanged; a failure goes through Fail, which
  // reports the text along with the code.
  return FAILED(hr) ? Fail(L"Error Starting Preview", hr) : hr;
}

HRESULT CTestDLG2::StartBroadcast() {
  orvaDbgLog(TRACE, 3, L"StartBroadcast");
  const HRESULT hr = engine_->StartBroadcast(ControlWindowHandle());
  if (SUCCEEDED(hr)) return hr;
  // An unknown destination type gives a text of three parts: the fixed start, the engine's last
  // message and the type suffix. Other failures give the first two.
  std::wstring text = L"Error Starting Broadcast - " + engine_->LastErrorMessage();
  if (hr == kUnknownDestinationType) text += L" - Unkown Destination Type";
  return Fail(text.c_str(), hr);
}

HRESULT CTestDLG2::StopPreview() {
  orvaDbgLog(TRACE, 3, L"StopPreview");
  return engine_->StopPreview();
}

HRESULT CTestDLG2::StopBroadcast() {
  orvaDbgLog(TRACE, 3, L"StopBroadcast");
  return engine_->StopBroadcast(ControlWindowHandle());
}

HRESULT CTestDLG2::get_PluginVersion(LONG* version) {
  if (version) *version = kEngineBuildNumber;
  return S_OK;
}

// Checks in two steps: the destination of output 0 must classify, then the engine looks at the
// input format. With no outputs the first step is skipped.
HRESULT CTestDLG2::CheckVideoFormat() {
  orvaDbgLog(TRACE, 3, L"CheckVideoFormat");
  HRESULT hr = S_OK;
  if (engine_->GetOutputCount() > 0) {
    // SetUrl reports a text it cannot classify as -1, not as an HRESULT, so the code for the host
    // is chosen here.
    if (engine_->SetUrl(engine_->GetOutputURL(0), 1) == -1) {
      return Fail(L"CheckVideoFormat failed for output stream type.", kUnknownDestinationType);
    }
  }
  // This source value skips the engine's format check and counts as success; hr is still S_OK at
  // this point.
  if (engine_->Settings().m_videoSource[0] == 110) return hr;
  hr = engine_->CheckVideoFormat();
  return FAILED(hr) ? Fail(L"Input Device / CheckVideoFormat failed - might still work.", hr) : hr;
}

HRESULT CTestDLG2::GetConfig(BSTR property, BSTR* value) {
  const std::wstring answer = engine_->GetConfig(TextOf(property).c_str());
  // The host gets a newly allocated BSTR and has to free it. With a null pointer nothing is
  // allocated, though the engine has been asked.
  if (value) *value = NewBstr(answer);
  return S_OK;
}

HRESULT CTestDLG2::SetConfig(BSTR property, BSTR value) {
  engine_->SetConfig(TextOf(property).c_str(), TextOf(value).c_str());
  return S_OK;
}

HRESULT CTestDLG2::SetLog(BSTR file, LONG level) {
  const std::wstring name = TextOf(file);
  orvaDbgLog(TRACE, 1, L"SetLog %d %s", static_cast<int>(level), name.c_str());
  engine_->SetLogging(name.c_str(), static_cast<int>(level));
  return S_OK;
}

HRESULT CTestDLG2::GetXmlProfile(LONG mode, BSTR* text) {
  orvaDbgLogA(TRACE, 1, "GetXMLProfile %d", static_cast<int>(mode));
  if (!text) return Fail(L"Error: invalid XMLProfile", E_FAIL);
  std::wstring profile;
  // Mode 1 picks the FMLE form and other modes the engine's own. The text is handed over before hr
  // is tested, so the host holds a BSTR to free even when an error is reported.
  const HRESULT hr = mode == 1 ? engine_->GetConfigXml_FMLE(profile) : engine_->GetConfigXml(profile);
  *text = NewBstr(profile);
  return hr != S_OK ? Fail(L"Error: invalid XMLProfile", hr) : S_OK;
}

HRESULT CTestDLG2::SetXmlProfile(LONG mode, BSTR text) {
  orvaDbgLogA(TRACE, 1, "SetXMLProfile %d", static_cast<int>(mode));
  // A null BSTR is refused here; an empty one goes on to the loader as an empty text.
  if (!text) return Fail(L"Error: invalid XMLProfile", E_FAIL);
  const HRESULT hr = engine_->LoadSettingsFromXmlFmle(TextOf(text));
  // S_FALSE counts as a failure too, since the comparison is with S_OK and not made with FAILED.
  return hr != S_OK ? Fail(L"Error: invalid XMLProfile", hr) : S_OK;
}

HRESULT CTestDLG2::SaveXmlProfile(LONG mode, BSTR filePath) {
  return engine_->SaveXmlProfile(static_cast<int>(mode), TextOf(filePath));
}

HRESULT CTestDLG2::StartBandwidthChecker() {
  orvaDbgLog(TRACE, 3, L"Start Recommend Bitrate");
  const HRESULT hr = engine_->StartBandwidthChecker(ControlWindowHandle());
  return FAILED(hr) ? Fail(L"Error Starting Broadcast/BandwidthCheck", hr) : hr;
}

// The recommended bitrate in kbit/s, 0 when the check sampled nothing.
HRESULT CTestDLG2::StopBandwidthChecker(LONG* bitrate) {
  orvaDbgLog(TRACE, 3, L"Stop Recommend Bitrate");
  // Starts at 0, so the host reads a defined value even if the engine writes none.
  int recommended = 0;
  engine_->StopBandwidthChecker(ControlWindowHandle(), &recommended);
  if (bitrate) *bitrate = recommended;
  Repaint();
  return S_OK;
}

HRESULT CTestDLG2::StartConnect() { return engine_->StartConnectSinks(); }

HRESULT CTestDLG2::get_LastError(LONG* error) {
  if (error) *error = engine_->GetLastError();
  return S_OK;
}

HRESULT CTestDLG2::get_LastErrorMessage(BSTR* text) {
  if (!text) return S_OK;
  return engine_->GetLastErrorMessage(text);
}

HRESULT CTestDLG2::ControlCommand(BSTR command, BSTR value, LONG* result) {
  // A null BSTR is a valid way to pass an empty text, so both arguments are replaced by an empty
  // string before the engine sees them.
  const LONG answer = engine_->ControlCommand(command ? command : L"", value ? value : L"");
  if (result) *result = answer;
  return S_OK;
}

HRESULT CTestDLG2::GetCurrentStateInfo(BSTR query, BSTR* result) {
  // The engine answers 0 for success. Other answers become S_FALSE, which is still a success code,
  // so a host that tests with FAILED sees no error.
  return engine_->GetCurrentStateInfo(query ? query : L"", result) == 0 ? S_OK : S_FALSE;
}

HRESULT CTestDLG2::get_ActivateKeyServer(LONG* value) {
  if (value) *value = engine_->Setting(&EngineSettings::m_keyServerEnabled);
  return S_OK;
}

HRESULT CTestDLG2::put_ActivateKeyServer(LONG value) {
  // Zero stops the server and returns the engine's own result; the code below runs for nonzero
  // values.
  if (value == 0) return engine_->StopKeyServer();
  // The flag keeps the value the host gave; a server that does not listen is no dispatch failure.
  const HRESULT hr = engine_->StartKeyServer();
  // Written after StartKeyServer, so this value stands whatever the start did to the flag, and it
  // is stored even when the start failed.
  engine_->UpdateSettings([&](EngineSettings& settings) { settings.m_keyServerEnabled = value; });
  return FAILED(hr) ? Fail(L"Starting the remote server failed", hr) : S_OK;
}

HRESULT CTestDLG2::RefreshWindowList() {
  engine_->RefreshWindowList();
  return S_OK;
}

HRESULT CTestDLG2::GetNumberOfWindows(LONG* count) {
  // The window list getters insist on their pointer with E_POINTER, while getters such as
  // get_LastError ignore a null one and return S_OK.
  if (!count) return E_POINTER;
  *count = engine_->GetNumberOfWindows();
  return S_OK;
}

HRESULT CTestDLG2::GetWindowCaption(LONG index, BSTR* caption) {
  if (!caption) return E_POINTER;
  *caption = NewBstr(engine_->GetWindowCaption(static_cast<int>(index)));
  return S_OK;
}

HRESULT CTestDLG2::GetIndexOfOverlay(BSTR name, LONG* index) {
  if (index) *index = engine_->GetIndexOfOverlay(TextOf(name));
  return S_OK;
}

HRESULT CTestDLG2::sendCommandObject(BSTR streamName, BSTR commandName, VARIANT argument) {
  // The address is that of this call's own by-value parameter, so it is valid until the member
  // returns and must not be kept beyond that.
  return engine_->SendRTMPCommand(TextOf(streamName), TextOf(commandName), &argument);
}

HRESULT CTestDLG2::SendMetadata(BSTR handlerName, BSTR metadata, BSTR type, LONG index) {
  return engine_->SendMetadata(TextOf(handlerName), TextOf(metadata), TextOf(type), static_cast<int>(index));
}

}  // namespace engine
