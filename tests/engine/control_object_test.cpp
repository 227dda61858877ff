// The engine control as an object: its module's registration and entry
// points, its property bag, and its host events, which reach the host's
// sinks on the thread that pumps the control window, each exactly once.
#include <json/json.h>

#include "../platform/dshow/test_filters.h"
#include "com/classfactory.h"
#include "com/cocreate.h"
#include "com/inprocserver.h"
#include "com/registrykey.h"
#include "common/event_callback.h"
#include "control_fixture.h"
#include "engine/pipeline/engine_events.h"
#include "winbase/guid.h"
#include "winbase/module.h"

namespace enginetest {
namespace {

using DllInstallFunction = HRESULT (*)(BOOL install, LPCWSTR commandLine);

// Exercises the control from outside and from inside. The module tests load the built library,
// call its exported entry points and check the registry and whether COM can create the class;
// those that register it also unregister it. The ControlTest cases make the control directly,
// raise events from other threads, from window messages or from a graph filter, and then compare
// what the sink recorded. Most event tests follow one order: Advise, InitEncoder, raise, pump,
// compare.
const std::string kModule = std::string(ORVA_BUILD_LIB_DIR) + "/castengine.so";

class ControlModuleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    module_ = LoadLibraryA(kModule.c_str());
    ASSERT_TRUE(module_) << kModule;
  }
  // Gives null when the module has no such export. The cast is unchecked, so F must match the
  // exported function's real signature.
  template <class F>
  F Export(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module_, name));
  }
  // Prefix and path are simply joined, so the caller supplies the backslash between them. A null
  // name asks for the key's default value, and an empty optional is how the tests recognise a
  // removed or absent entry.
  static std::optional<std::wstring> ClassValue(HKEY root, const std::wstring& prefix, const std::wstring& path,
                                                const wchar_t* name = nullptr) {
    return com::ReadTextValue(root, prefix + path, name);
  }
  static std::wstring ClassKey() { return L"CLSID\\" + winbase::GuidToString(engine::CLSID_RTMPActiveX); }
  // A new control by its class, answering its version.
  static LONG CreatedControlVersion() {
    CComPtr<IDispatch> control;
    // Creation goes through the registry, so -1 normally means that the class is not registered.
    // The last line also gives -1 when the version is not a 32-bit integer.
    if (FAILED(CoCreateInstance(engine::CLSID_RTMPActiveX, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&control)))) {
      return -1;
    }
    std::wstring name = L"PluginVersion";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    CComVariant version;
    DISPPARAMS none{};
    control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &version, nullptr, nullptr);
    return version.vt == VT_I4 ? version.lVal : -1;
  }

  HMODULE module_ = nullptr;
};

TEST_F(ControlModuleTest, RegistrationMakesTheClassCreatableAndUnregistrationRemovesIt) {
  // Checked first, so that the success after registration can only come from the registration.
  ASSERT_EQ(CreatedControlVersion(), -1);
  ASSERT_EQ(Export<com::DllRegisterServerFunction>("DllRegisterServer")(), S_OK);
  EXPECT_EQ(ClassValue(HKEY_CLASSES_ROOT, ClassKey(), L"\\ProgID"), L"castengine.RTMPActiveX.1");
  EXPECT_EQ(ClassValue(HKEY_CLASSES_ROOT, ClassKey(), L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(ClassValue(HKEY_CLASSES_ROOT, L"castengine.RTMPActiveX", L"\\CurVer"), L"castengine.RTMPActiveX.1");
  // The versioned name leads back to the class id, closing the circle with the ProgID read above.
  EXPECT_EQ(ClassValue(HKEY_CLASSES_ROOT, L"castengine.RTMPActiveX.1", L"\\CLSID"),
            winbase::GuidToString(engine::CLSID_RTMPActiveX));
  EXPECT_EQ(CreatedControlVersion(), 3772);
  ASSERT_EQ(Export<com::DllUnregisterServerFunction>("DllUnregisterServer")(), S_OK);
  // Both the class key and the version-independent name are checked, as registration wrote to
  // each, and creation must fail again.
  EXPECT_FALSE(ClassValue(HKEY_CLASSES_ROOT, ClassKey(), L"\\InprocServer32"));
  EXPECT_FALSE(ClassValue(HKEY_CLASSES_ROOT, L"castengine.RTMPActiveX", L"\\CurVer"));
  EXPECT_EQ(CreatedControlVersion(), -1);
}

TEST_F(ControlModuleTest, InstallForTheUserRegistersUnderTheUsersClasses) {
  auto install = Export<DllInstallFunction>("DllInstall");
  ASSERT_TRUE(install);
  ASSERT_EQ(install(TRUE, L"USER"), S_OK);
  EXPECT_TRUE(ClassValue(HKEY_CURRENT_USER, L"Software\\Classes\\", ClassKey() + L"\\InprocServer32"));
  // The machine-wide classes stay untouched, which shows that the creation below works from the
  // user's entry alone.
  EXPECT_FALSE(ClassValue(HKEY_LOCAL_MACHINE, L"Software\\Classes\\", ClassKey() + L"\\InprocServer32"));
  EXPECT_EQ(CreatedControlVersion(), 3772);
  // The user's engine then loads its modules from "LoadLibraryPath" ".".
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  EXPECT_EQ(engine_->GetConfig(L"LoadLibraryPath"), L".");
  // Lower case here and upper case above: both spellings of the command line must select the
  // user's classes, or this would leave the entry behind.
  ASSERT_EQ(install(FALSE, L"user"), S_OK);
  EXPECT_FALSE(ClassValue(HKEY_CURRENT_USER, L"Software\\Classes\\", ClassKey() + L"\\InprocServer32"));
  EXPECT_EQ(CreatedControlVersion(), -1);
}

TEST_F(ControlModuleTest, TheModuleServesOnlyItsClass) {
  auto getClassObject = Export<com::DllGetClassObjectFunction>("DllGetClassObject");
  CComPtr<IClassFactory> factory;
  // An interface id stands in for a class id that the module does not serve.
  EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(getClassObject(engine::CLSID_RTMPActiveX, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  CComPtr<IUnknown> aggregated;
  // Any non-null outer object asks for aggregation, so the factory itself serves as one.
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
}

TEST_F(ControlTest, PropertyBagAllowsWindowlessOnlyForItsTrueTexts) {
  CComQIPtr<IPersistPropertyBag> persist(dispatch_.p);
  ASSERT_TRUE(persist);
  EXPECT_EQ(persist->Load(nullptr, nullptr), E_POINTER);
  struct Case {
    const wchar_t* windowless;
    bool allowed;
  };
  // The match is on exact spellings, not on case-insensitive text: "TRUE" counts but "True" does
  // not. One control loads all the bags in turn, so "yes" following "1" also shows that a later
  // load switches the permission off again.
  for (const Case& c : {Case{L"true", true}, Case{L"TRUE", true}, Case{L"1", true}, Case{L"yes", false},
                        Case{L"True", false}, Case{L"0", false}}) {
    CComPtr<IPropertyBag> bag;
    ASSERT_EQ(
        com::CPropertyBag::CreateWithTexts({{L"windowless", c.windowless}, {L"_cx", L"5000"}, {L"_cy", L"4000"}}, &bag),
        S_OK);
    EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
    EXPECT_EQ(control_->WindowlessAllowed(), c.allowed) << winbase::ToNarrow(c.windowless);
    EXPECT_EQ(control_->Extent().cx, 5000);
    EXPECT_EQ(control_->Extent().cy, 4000);
  }
  CComPtr<IPropertyBag> empty;
  // A bag without any values is still a successful load and does not permit windowless use.
  ASSERT_EQ(com::CPropertyBag::CreateWithTexts({}, &empty), S_OK);
  EXPECT_EQ(persist->Load(empty, nullptr), S_OK);
  EXPECT_FALSE(control_->WindowlessAllowed());
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, engine::CLSID_RTMPActiveX);
}

TEST_F(ControlTest, AWindowlessControlFetchesFramesUntilItCloses) {
  CComQIPtr<IPersistPropertyBag> persist(dispatch_.p);
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(com::CPropertyBag::CreateWithTexts({{L"windowless", L"1"}}, &bag), S_OK);
  // The bag is loaded before InitEncoder because the permission has to be in place when
  // InitEncoder decides whether to start fetching frames.
  ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
  ASSERT_EQ(Method(L"InitEncoder").hr, S_OK);
  EXPECT_TRUE(control_->FetchingFrames());
  EXPECT_EQ(Text(Method(L"GetConfig", {CComVariant(L"SampleGrabberRGB32")}).value), L"1");
  ASSERT_TRUE(WaitForLog("Start fetch frames thread"));
  // No preview runs: the host's buffer stays as it was.
  CHAR pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(control_->GetPreviewImage(pixels, sizeof(pixels)), S_OK);
  EXPECT_EQ(pixels[7], 8);
  // A stop right after the start is seen at once: the thread's stop event exists before the thread.
  persist.Release();
  // persist held a reference to the same object, so only with both released can the control close.
  // From here control_ is invalid and the test reads just the log.
  dispatch_.Release();
  EXPECT_TRUE(InOrder(LogText(), {"Enter StartFetchFrames", "fetch frames exit", "Thread ended normally"}));
  // The log must show the thread leaving by itself; this warning would mean that it had been ended
  // by force.
  EXPECT_EQ(LogText().find("Warning: FetchFrames Thread terminated."), std::string::npos);
}

TEST_F(ControlTest, AWindowOnlyControlFetchesNoFrames) {
  // No property bag was loaded, so the control keeps its default of using a window, and the same
  // call starts no fetching.
  ASSERT_EQ(Method(L"InitEncoder").hr, S_OK);
  EXPECT_FALSE(control_->FetchingFrames());
}

TEST_F(ControlTest, RemoteStateReachesTheHostOnItsOwnThreadOnce) {
  Advise();
  std::thread remote([this] {
    control_->Engine().NotifyRemoteState(0);  // before InitEncoder: no callback registered
  });
  remote.join();
  ASSERT_EQ(Method(L"InitEncoder").hr, S_OK);
  // The callback exists now, so state 1 is queued for the host while 7 is dropped. Joining the
  // thread ensures that both notifications are over before the sink is examined.
  std::thread([this] {
    control_->Engine().NotifyRemoteState(1);
    control_->Engine().NotifyRemoteState(7);  // not a state the host hears of
  }).join();
  EXPECT_TRUE(sink_->Events().empty()) << "an event was fired on the remote thread";
  // The second pump would deliver a repeated message, so the count of one below also rules out
  // duplicates.
  Pump();
  Pump();
  const std::vector<FiredEvent> events = sink_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, engine::kDispidOnEvent);
  EXPECT_EQ(events[0].arguments, (std::vector<std::wstring>{L"2000", L"1"}));
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
}

TEST_F(ControlTest, NamedEventsOfTheEngineReachTheHostUntilTheControlCloses) {
  Advise();
  ASSERT_EQ(Method(L"InitEncoder").hr, S_OK);
  // The event is raised through a free function with no reference to the control, so it arrives
  // only through the callback the control registered. The join makes the empty check below
  // meaningful.
  std::thread([] { OnEvent(L"ClipStarted", L"%s", L"intro.mp4"); }).join();
  EXPECT_TRUE(sink_->Events().empty()) << "an event was fired on the raising thread";
  Pump();
  std::vector<FiredEvent> events = sink_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].arguments, (std::vector<std::wstring>{L"ClipStarted", L"intro.mp4"}));
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
  // SendMessageW returns after the window has handled the close, so the next event is certainly
  // raised afterwards; the count staying at one shows that it no longer reaches the host.
  SendMessageW(control_->ControlWindowHandle(), WM_CLOSE, 0, 0);
  OnEvent(L"ClipStarted", L"%s", L"after close");
  Pump();
  EXPECT_EQ(sink_->Events().size(), 1u);
}

TEST_F(ControlTest, ALeftButtonPressIsReportedWithItsPoint) {
  Advise();
  // The point is packed with y in the high word and x in the low: 34 * 65536 + 12 = 2228236,
  // reported as "12" and "34". The message is posted, so it waits for Pump.
  PostMessageW(control_->ControlWindowHandle(), WM_LBUTTONDOWN, 0, (34 << 16) | 12);
  Pump();
  const std::vector<FiredEvent> events = sink_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, engine::kDispidOnLMouseDown);
  EXPECT_EQ(events[0].arguments, (std::vector<std::wstring>{L"12", L"34"}));
}

TEST_F(ControlTest, ClosingTheWindowTwiceRunsTheCloseSequenceTwice) {
  ASSERT_EQ(Method(L"InitEncoder").hr, S_OK);
  SendMessageW(control_->ControlWindowHandle(), WM_CLOSE, 0, 0);
  SendMessageW(control_->ControlWindowHandle(), WM_CLOSE, 0, 0);
  // One log line for each close shows that the window survived the first and handled the second.
  // The call after it shows that the object still answers its host.
  EXPECT_EQ(Count(LogText(), "CloseEncoder: DestroyGraph"), 2);
  EXPECT_EQ(Method(L"GetNumberOfOutputs").hr, S_OK);
}

// Graph events of a running preview or broadcast reach the host's sink as
// host events, on this thread, each once (the broadcast's CPU-load thread,
// which polls the graph, leaves them to the window); a sink id cannot break
// the JSON they carry.
TEST_F(ControlTest, GraphEventsBecomeHostEventsOnTheHostsThreadOnce) {
  // The recipe sets both variables whenever a graph is built, so each start gets a new raiser. It
  // captures these locals by reference and therefore must not run after the test body ends.
  dshowtest::EventRaiser* raiser = nullptr;
  CComPtr<IBaseFilter> raiserRef;
  control_->Engine().SetGraphRecipe(std::make_shared<FunctionRecipe>([&](engine::CGraphBuilder& engine, auto) {
    raiser = new dshowtest::EventRaiser();
    raiserRef = static_cast<IBaseFilter*>(raiser);
    return engine.AddFilter(raiserRef, L"Event raiser");
  }));
  Advise();
  ASSERT_EQ(Method(L"InitEncoder").hr, S_OK);
  // Pasted unescaped into JSON, the quote and brace would end the value and object early, and the
  // trailing backslash would swallow the closing quote. Parsing the text back and finding exactly
  // two members proves the escaping.
  static const char kSinkId[] = "live\"}, \"x\" : \"\\";
  const LONG connected = 0;
  // The sink keeps everything it has recorded, so this marks where the current round begins: 0 for
  // the preview, then 2, which makes the second round compare only entries 2 and 3.
  std::size_t seen = 0;
  for (const wchar_t* start : {L"StartPreview", L"StartBroadcast"}) {
    SCOPED_TRACE(winbase::ToNarrow(start));
    ASSERT_EQ(Method(start).hr, S_OK);
    // Both parameters are addresses, so what they point to is declared outside the loop and stays
    // valid however late the event is handled.
    raiser->Raise(engine::EC_ORVA_RTMP_WRITER_STATUS, reinterpret_cast<LONG_PTR>(&connected),
                  reinterpret_cast<LONG_PTR>(kSinkId));
    raiser->Raise(EC_COMPLETE, 0, 0);
    // The graph's events may reach the window after Raise returns, so the wait keeps pumping until
    // two more have been recorded.
    ASSERT_TRUE(WaitUntil([&] {
      Pump();
      return sink_->Events().size() >= seen + 2;
    }));
    // One more pump lets a duplicate show up, which would make the size check below fail with
    // three.
    Pump();
    const std::vector<FiredEvent> all = sink_->Events();
    const std::vector<FiredEvent> events(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].arguments.at(0), L"11");
    Json::Value json;
    std::istringstream text(winbase::ToNarrow(events[0].arguments.at(1)));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &json, nullptr)) << text.str();
    EXPECT_EQ(json["sinkId"].asString(), kSinkId);
    EXPECT_EQ(json["connectionStatus"].asString(), "connected");
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(events[1].id, engine::kDispidOnStop);
    EXPECT_EQ(events[1].arguments, std::vector<std::wstring>{L"11"});
    for (const FiredEvent& event : events) EXPECT_EQ(event.thread, std::this_thread::get_id());
    // Gives up this round's filter; the next start stores a new one here.
    raiserRef.Release();
  }
}

}  // namespace
}  // namespace enginetest
