/*
 * An in-process COM control that stands in for the streaming engine under the engine's own class
 * id, answering from a script and recording what it is asked. Tests fill one process-wide script
 * through the free functions; the control's Invoke records each call there, then picks a scripted
 * failure or answer. Events go the other way, from FireEvent through the last control made to its
 * connection point. One mutex guards the script, and it must be free while audio levels are read
 * or events fire, since both may need it again. Reset clears the script between tests.
 */
#include "fake_engine.h"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "com/bstr.h"
#include "com/classfactory.h"
#include "com/connection_point.h"
#include "com/cunknown.h"
#include "com/errorinfo.h"
#include "com/inprocserver.h"
#include "engine/control/rtmp_activex.h"
#include "ui/ole_interfaces.h"
#include "winbase/message.h"
#include "winbase/text.h"
#include "winbase/window.h"

namespace fakeengine {
namespace {

// The engine's member names, for readable records.
const std::map<DISPID, const wchar_t*> kNames = {{1, L"InitEncoder"},
                                                 {2, L"EnablePreview"},
                                                 {3, L"DestinationURL"},
                                                 {4, L"VideoSource"},
                                                 {5, L"AudioSource"},
                                                 {8, L"VideoBitrate"},
                                                 {9, L"AudioBitrate"},
                                                 {10, L"VideoWidth"},
                                                 {11, L"VideoHeight"},
                                                 {12, L"VideoFrameRate"},
                                                 {13, L"NumberOfVideoSources"},
                                                 {14, L"NumberOfAudioSources"},
                                                 {15, L"StartPreview"},
                                                 {16, L"StartBroadcast"},
                                                 {17, L"StopPreview"},
                                                 {18, L"StopBroadcast"},
                                                 {19, L"GetVideoSource"},
                                                 {20, L"GetAudioSource"},
                                                 {22, L"CheckVideoFormat"},
                                                 {23, L"OutputFormat"},
                                                 {24, L"VideoSource2"},
                                                 {25, L"VideoEffect"},
                                                 {33, L"FileSourceFilename"},
                                                 {35, L"VideoMixer"},
                                                 {36, L"TextOverlayText"},
                                                 {40, L"ShowPropertyPage"},
                                                 {41, L"EnableResize"},
                                                 {42, L"VideoResizeWidth"},
                                                 {43, L"VideoResizeHeight"},
                                                 {45, L"GetConfig"},
                                                 {46, L"SetConfig"},
                                                 {47, L"AudioVolume"},
                                                 {48, L"DestinationURL2"},
                                                 {51, L"SetLog"},
                                                 {52, L"GetXmlProfile"},
                                                 {53, L"SetXmlProfile"},
                                                 {55, L"StartBandwidthChecker"},
                                                 {56, L"StopBandwidthChecker"},
                                                 {59, L"LastError"},
                                                 {60, L"GetAudioLevel"},
                                                 {61, L"GetColorSpace"},
                                                 {62, L"GetNumberOfColorSpaces"},
                                                 {63, L"SetColorSpace"},
                                                 {64, L"ControlCommand"},
                                                 {65, L"GetNumberOfResolutions"},
                                                 {66, L"GetNumberOfFramerates"},
                                                 {67, L"GetResolution"},
                                                 {68, L"GetFramerate"},
                                                 {69, L"GetCurrentStateInfo"},
                                                 {71, L"LastErrorMessage"},
                                                 {83, L"SetVideoResizeWidth"},
                                                 {85, L"SetVideoResizeHeight"}};
// The two members that Invoke treats apart from the plain tables of answers.
constexpr DISPID kGetAudioLevel = 60, kControlCommand = 64;

// What a scripted call fails with: the code, and the text for the caller's EXCEPINFO.
struct Failure {
  HRESULT code;
  std::wstring description;
};

class FakeEngine;

// All that tests set and read back, shared by each control in the process. Its fields are used
// only with the lock held.
struct Script {
  std::mutex lock;
  std::condition_variable released;
  std::vector<RecordedCall> calls;
  // Keyed by member and exact Invoke flags, so a result scripted for DISPATCH_PROPERTYGET does not
  // answer a method call with the same id.
  std::map<std::pair<DISPID, WORD>, CComVariant> results;
  // Answers by the call's first argument (GetResolution 2 0), before `results`.
  std::map<std::pair<DISPID, std::wstring>, CComVariant> resultsByArgument;
  std::map<std::pair<DISPID, WORD>, Failure> failures;
  std::map<std::pair<std::wstring, std::wstring>, LONG> commands;  // (command, argument or "") -> answer
  LONG levels[2] = {0, 0};
  bool hang = false;
  // Raised as a call enters, before it may hang, so a test can wait until the hang has really
  // begun.
  int levelCalls = 0;
  // Not counted as a reference. The constructor sets it and the destructor clears it, both under
  // the lock.
  FakeEngine* last = nullptr;  // the last control made, while it lives
};

// Made at first use and never deleted, so that a control destroyed late, while the process shuts
// down, still finds a valid lock.
Script& State() {
  static auto* script = new Script;
  return *script;
}

// Text of a value for records and lookups, such as "2" for the number 2. A value that has no text
// form gives an empty string and still holds its place among the arguments.
std::wstring AsText(const VARIANT& value) {
  CComVariant text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return {};
  return std::wstring(text.bstrVal, SysStringLen(text.bstrVal));
}

// The levels the file named by ORVA_FAKE_ENGINE_LEVELS holds, when it names one.
bool LevelsFromFile(LONG* channel0, LONG* channel1) {
  const char* path = std::getenv("ORVA_FAKE_ENGINE_LEVELS");
  if (!path || !*path) return false;
  std::ifstream file(path);
  // A file that cannot be opened leaves both levels as the caller set them.
  return static_cast<bool>(file >> *channel0 >> *channel1);
}

// Appends the call to the file ORVA_FAKE_ENGINE_CALLS names, when it names one
// (a test reads what the control in another process was asked).
void LogCallToFile(const RecordedCall& call) {
  const char* path = std::getenv("ORVA_FAKE_ENGINE_CALLS");
  if (!path || !*path) return;
  // Opened and closed for each call, so that a line is complete for a reader in another process as
  // soon as the call has been logged.
  std::ofstream(path, std::ios::app) << winbase::ToNarrow(call.Text()) << "\n";
}

LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// The control itself: automation for commands, a connection point for events, and just enough of
// the OLE interfaces for a host to place a window.
class FakeEngine final : public CUnknown,
                         public IDispatch,
                         public com::ConnectionPointContainer,
                         public IOleObject,
                         public IOleInPlaceObject {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT*) { return new FakeEngine(outer); }
  // The base gets only the address of events_, which is constructed after it; nothing may be read
  // through that pointer yet. The newest control becomes the one that FireEvent and ControlWindow
  // use.
  explicit FakeEngine(IUnknown* outer) : CUnknown(L"FakeEngine", outer), com::ConnectionPointContainer({&events_}) {
    std::lock_guard guard(State().lock);
    State().last = this;
  }
  ~FakeEngine() override {
    {
      std::lock_guard guard(State().lock);
      // A newer control may have taken the place already, and must keep it.
      if (State().last == this) State().last = nullptr;
    }
    // The parent may have destroyed its child window already, so the handle is checked first.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
  }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // The engine's command interface is answered with IDispatch, as its members are reached
    // through Invoke. The casts here and below pick the base whose table of methods the caller
    // expects.
    if (iid == IID_IDispatch || iid == IID_IRTMPActiveXCommands)
      return GetInterface(static_cast<IDispatch*>(this), object);
    if (iid == IID_IConnectionPointContainer) {
      return GetInterface(static_cast<IConnectionPointContainer*>(this), object);
    }
    if (iid == IID_IOleObject) return GetInterface(static_cast<IOleObject*>(this), object);
    if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow) {
      return GetInterface(static_cast<IOleInPlaceObject*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }

  // No type information and no names: callers must know the member ids, as early-bound clients do.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT*) override;

  HRESULT SetClientSite(IOleClientSite* site) override {
    site_ = site;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** site) override {
    if (!site) return E_POINTER;
    *site = site_;
    // The caller receives a reference of its own and must release it.
    if (*site) (*site)->AddRef();
    return S_OK;
  }
  HRESULT Close(DWORD) override { return InPlaceDeactivate(); }
  // The verb is ignored: whichever comes first creates the window, and later ones keep it where it
  // is. SetObjectRects moves it.
  HRESULT DoVerb(LONG, MSG*, IOleClientSite*, LONG, HWND parent, const RECT* position) override {
    // A static initializer runs once per process, even with several threads, so the window class
    // is registered a single time however many controls there are.
    static const bool registered = [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = &ControlWindowProc;
      windowClass.lpszClassName = L"OrvaFakeEngine";
      RegisterClassExW(&windowClass);
      return true;
    }();
    (void)registered;
    // Without a position the window is made at 0,0 with no size, until SetObjectRects gives it
    // one.
    const RECT place = position ? *position : RECT{};
    if (!window_) {
      window_ = CreateWindowExW(0, L"OrvaFakeEngine", L"", WS_CHILD | WS_VISIBLE, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, parent, nullptr, nullptr, nullptr);
    }
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT GetExtent(DWORD, SIZE* extent) override {
    if (extent) *extent = SIZE{};
    return S_OK;
  }
  HRESULT GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    // Win32 lets a window be destroyed only by the thread that made it. The handle is forgotten in
    // either case, so a later DoVerb makes a new window.
    if (window_ && IsWindow(window_) && IsOwnedByCaller()) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* position, const RECT*) override {
    if (position && window_) {
      // MoveWindow takes a width and height, not corners: left 10 and right 330 give a width of
      // 320.
      MoveWindow(window_, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
    }
    return S_OK;
  }

  HRESULT Fire(DISPID id, const std::vector<std::wstring>& arguments) {
    std::vector<CComVariant> values;
    for (const std::wstring& argument : arguments) values.emplace_back(argument.c_str());
    // Plain copies that share their strings with values. They own nothing and must not be cleared,
    // and values has to outlive the call to Fire.
    std::vector<VARIANT> plain(values.begin(), values.end());
    return events_.Fire(id, plain);
  }
  HWND Window() const { return window_; }

 private:
  bool IsOwnedByCaller() const { return winbase::IsOwnedByCaller(window_); }
  LONG AudioLevel(LONG channel);

  // Constructed after the CUnknown base, whose GetOwner it needs.
  com::ConnectionPoint events_{GetOwner(), this, IID_IRTMPActiveXEvents};
  CComPtr<IOleClientSite> site_;
  HWND window_ = nullptr;
};

// Level of one channel, from the script or from the levels file, which wins when it can be read.
// While a test holds the hang, the caller blocks here.
LONG FakeEngine::AudioLevel(LONG channel) {
  Script& s = State();
  std::unique_lock held(s.lock);
  ++s.levelCalls;
  // Waiting gives up the lock, so tests can still script, count calls and end the hang. The levels
  // are copied after it, so values set during the hang are the ones returned.
  s.released.wait(held, [&] { return !s.hang; });
  LONG levels[2] = {s.levels[0], s.levels[1]};
  // The file is read without the lock, so that slow disk access does not hold up other calls.
  held.unlock();
  LevelsFromFile(&levels[0], &levels[1]);
  // Any channel but 0 and 1 gets 100, whatever is scripted.
  return channel == 0 || channel == 1 ? levels[channel] : 100;
}

// Records the call, then answers in a fixed order: a scripted failure beats everything, then the
// audio level or a matching command, then a result by first argument, then one by member and
// flags. An unscripted property reads as 0, and an unscripted method returns an empty value.
HRESULT FakeEngine::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT*) {
  RecordedCall call{id, flags, {}};
  // IDispatch passes arguments last to first. With two, the loop reads index 1 and then 0, so the
  // record has them in the order of the call.
  for (UINT i = params ? params->cArgs : 0; i-- > 0;) call.arguments.push_back(AsText(params->rgvarg[i]));
  std::optional<Failure> failure;
  CComVariant answer;
  {
    std::lock_guard guard(State().lock);
    // Recorded before any answer is chosen, so calls that fail or hang are in the list as well.
    State().calls.push_back(call);
    if (id != kGetAudioLevel) LogCallToFile(call);  // the levels are polled all the time
    const auto key = std::make_pair(id, flags);
    if (auto found = State().failures.find(key); found != State().failures.end()) failure = found->second;
    const auto byArgument = State().resultsByArgument.find({id, call.arguments.empty() ? L"" : call.arguments[0]});
    if (byArgument != State().resultsByArgument.end())
      answer = byArgument->second;
    else if (auto found = State().results.find(key); found != State().results.end())
      answer = found->second;
    else if (flags == DISPATCH_PROPERTYGET)
      answer = CComVariant(LONG{0});
    // The exact pair of command and argument wins; otherwise the entry scripted for the command
    // with no argument serves. A match replaces an answer found above.
    if (id == kControlCommand && call.arguments.size() == 2) {
      const auto& commands = State().commands;
      auto found = commands.find({call.arguments[0], call.arguments[1]});
      if (found == commands.end()) found = commands.find({call.arguments[0], L""});
      if (found != commands.end()) answer = CComVariant(found->second);
    }
  }
  if (failure) {
    // Without an EXCEPINFO to fill, the code itself is the return value; otherwise it travels in
    // scode under DISP_E_EXCEPTION.
    if (!exception) return failure->code;
    *exception = EXCEPINFO{};
    exception->scode = failure->code;
    // Both strings pass to the caller, who has to free them.
    exception->bstrDescription = SysAllocString(failure->description.c_str());
    exception->bstrSource = SysAllocString(L"FakeEngine");
    return DISP_E_EXCEPTION;
  }
  // Outside the block above because AudioLevel takes the same lock, which is not recursive. A
  // missing or non-numeric argument means channel 0.
  if (id == kGetAudioLevel) {
    const LONG channel = call.arguments.empty() ? 0 : std::wcstol(call.arguments[0].c_str(), nullptr, 10);
    answer = CComVariant(AudioLevel(channel));
  }
  // Hands the value over to the caller, who clears it. A caller that wants no result loses nothing
  // but the answer.
  if (result) answer.Detach(result);
  return S_OK;
}

const com::ClassEntry kClasses[] = {{engine::CLSID_RTMPActiveX, L"Fake engine control", &FakeEngine::CreateInstance}};

}  // namespace

// One line such as "get NumberOfVideoSources" or "method GetResolution 2 0". A member without a
// known name shows its number, and flags other than exactly get or put read as "method".
std::wstring RecordedCall::Text() const {
  const auto name = kNames.find(id);
  std::wstring text = kind == DISPATCH_PROPERTYGET ? L"get" : kind == DISPATCH_PROPERTYPUT ? L"put" : L"method";
  text += L" ";
  text += name == kNames.end() ? std::to_wstring(id) : name->second;
  for (const std::wstring& argument : arguments) text += L" " + argument;
  return text;
}

// Registers this module for the real engine's class id, so that a client creating the engine gets
// the fake. The address of this very function identifies the module whose path is stored.
HRESULT Register() {
  return com::RegisterInprocServer(engine::CLSID_RTMPActiveX, L"Fake engine control",
                                   com::ModulePathFromAddress(reinterpret_cast<const void*>(&Register)));
}

// Back to an empty script. The pointer to the last control stays, as that control may still be
// alive.
void Reset() {
  Script& s = State();
  std::lock_guard guard(s.lock);
  s.calls.clear();
  s.results.clear();
  s.resultsByArgument.clear();
  s.failures.clear();
  s.commands.clear();
  s.levels[0] = s.levels[1] = 0;
  s.hang = false;
  s.levelCalls = 0;
  // The hang flag is already false under the lock, so callers blocked in AudioLevel wake and
  // return zero levels unless the levels file gives others.
  s.released.notify_all();
}

// A copy, so a test can walk through it while the control goes on recording.
std::vector<RecordedCall> Calls() {
  std::lock_guard guard(State().lock);
  return State().calls;
}

std::vector<std::wstring> CallTexts() {
  std::vector<std::wstring> texts;
  for (const RecordedCall& call : Calls()) texts.push_back(call.Text());
  return texts;
}

// Replaces an earlier result for the same member and kind, and holds until Reset.
void ScriptResult(DISPID id, WORD kind, const CComVariant& value) {
  std::lock_guard guard(State().lock);
  State().results[{id, kind}] = value;
}

// The argument is compared as text, so the number 2 is scripted as "2". It applies to any kind of
// call.
void ScriptResultFor(DISPID id, const std::wstring& firstArgument, const CComVariant& value) {
  std::lock_guard guard(State().lock);
  State().resultsByArgument[{id, firstArgument}] = value;
}

// Holds for each matching call until Reset, not just for the next one.
void ScriptFailure(DISPID id, WORD kind, HRESULT code, const std::wstring& description) {
  std::lock_guard guard(State().lock);
  State().failures[{id, kind}] = Failure{code, description};
}

void ScriptCommand(const std::wstring& command, const std::wstring& argument, LONG answer) {
  std::lock_guard guard(State().lock);
  State().commands[{command, argument}] = answer;
}

void ScriptAudioLevels(LONG channel0, LONG channel1) {
  std::lock_guard guard(State().lock);
  State().levels[0] = channel0;
  State().levels[1] = channel1;
}

void HangAudioLevel(bool hang) {
  std::lock_guard guard(State().lock);
  State().hang = hang;
  // Needed when the hang ends: waiting callers look at the flag again only when woken. With the
  // hang on, they wake and go back to waiting.
  State().released.notify_all();
}

int AudioLevelCalls() {
  std::lock_guard guard(State().lock);
  return State().levelCalls;
}

// Fires on the caller's thread, and gives E_FAIL when there is no control.
HRESULT FireEvent(DISPID id, const std::vector<std::wstring>& arguments) {
  FakeEngine* control = nullptr;
  {
    std::lock_guard guard(State().lock);
    control = State().last;
  }
  // The lock is released by now, because a listener may call back into Invoke, which takes it. The
  // control must stay alive until Fire returns, as no reference is held here.
  return control ? control->Fire(id, arguments) : E_FAIL;
}

// Null when there is no control, or when the control has no window yet or was deactivated.
HWND ControlWindow() {
  std::lock_guard guard(State().lock);
  return State().last ? State().last->Window() : nullptr;
}

}  // namespace fakeengine

// The module's COM entry points, serving the one class in the table.
ORVA_INPROC_SERVER_EXPORTS(fakeengine::kClasses)
