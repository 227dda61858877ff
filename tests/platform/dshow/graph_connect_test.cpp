// Connecting pins: direct connections, intelligent connect through filters
// already in the graph and registered filters, rendering, reconnecting.
#include <gtest/gtest.h>

#include "com/builtin_classes.h"
#include "graph_fixture.h"
#include "test_filters.h"

namespace dshowtest {
namespace {

// The low merit CLSID sorts before the high merit one, and the merit test depends on that order.
inline constexpr CLSID CLSID_LowMeritTransform = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0011}");
inline constexpr CLSID CLSID_HighMeritTransform = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0012}");
inline constexpr CLSID CLSID_RegisteredRenderer = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0013}");
// Has no entry in kTestClasses; it only identifies a transform that a test creates and adds
// itself.
inline constexpr CLSID CLSID_UnregisteredTransform = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0014}");
inline constexpr CLSID CLSID_WrongOutputTransform = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0015}");

// The CLSID is a template argument because a class entry holds a plain function pointer with no
// room for data; each CLSID thus gets a factory of its own.
template <const CLSID& Clsid>
CUnknown* NewTransform(IUnknown* outer, HRESULT*) {
  return new PassTransform(outer, Clsid);
}

// Puts out subtype C, although the test registers it with output B. The registration makes it look
// fitting, and only the real connection to the renderer fails.
CUnknown* NewWrongOutputTransform(IUnknown* outer, HRESULT*) {
  return new PassTransform(outer, CLSID_WrongOutputTransform, nullptr, kSubtypeC);
}

CUnknown* NewRendererOfB(IUnknown*, HRESULT*) { return new RecordingRenderer(L"Registered", kSubtypeB); }

// Factories for the filters the graph creates by CLSID. An entry here does not offer a filter for
// connecting; a test does that with Register, which supplies pins and merit.
const com::ClassEntry kTestClasses[] = {
    {CLSID_LowMeritTransform, L"Low merit transform", &NewTransform<CLSID_LowMeritTransform>},
    {CLSID_HighMeritTransform, L"High merit transform", &NewTransform<CLSID_HighMeritTransform>},
    {CLSID_WrongOutputTransform, L"Wrong output transform", &NewWrongOutputTransform},
    {CLSID_RegisteredRenderer, L"Registered renderer", &NewRendererOfB},
};

class GraphConnectTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    // Registrations outlive a single graph, so those of an earlier test are dropped first;
    // otherwise a leftover transform could make a connection that should fail succeed.
    ClearFilterRegistrations();
    com::RegisterBuiltinClasses(kTestClasses);
    ASSERT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                              reinterpret_cast<void**>(&mapper)));
    ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  }
  void TearDown() override {
    // Released here because the member's own destructor would run only after the base class
    // teardown.
    mapper.Release();
    GraphTest::TearDown();
  }

  // Registers a filter with an input pin of `input` and, when `output` is
  // given, an output pin of that subtype.
  void Register(REFCLSID clsid, const wchar_t* name, DWORD merit, const GUID& input, const GUID* output) {
    const REGPINTYPES inputType{&MEDIATYPE_Video, &input};
    const REGPINTYPES outputType{&MEDIATYPE_Video, output};
    // Both pins are always filled in, but cPins2 decides how many count. Without an output it is
    // 1, so the second entry with its null subtype is left out, and the input pin is marked as a
    // renderer's.
    const REGFILTERPINS2 pins[] = {
        {output ? 0 : REG_PINFLAG_B_RENDERER, 1, 1, &inputType, 0, nullptr, nullptr},
        {REG_PINFLAG_B_OUTPUT, 1, 1, &outputType, 0, nullptr, nullptr},
    };
    REGFILTER2 data{};
    // Version 2 selects the REGFILTERPINS2 form of the pin list, the one that rgPins2 points to.
    data.dwVersion = 2;
    data.dwMerit = merit;
    data.cPins2 = output ? 2 : 1;
    data.rgPins2 = pins;
    ASSERT_EQ(mapper->RegisterFilter(clsid, name, nullptr, nullptr, nullptr, &data), S_OK);
  }

  // The class of the filter the graph holds under `name`.
  CLSID ClassOf(const wchar_t* name) {
    // Stays GUID_NULL when no filter has that name, so a comparison with a real CLSID fails
    // instead of reading a null pointer.
    CComPtr<IBaseFilter> filter;
    CLSID clsid = GUID_NULL;
    if (graph->FindFilterByName(name, &filter) == S_OK) filter->GetClassID(&clsid);
    return clsid;
  }

  bool IsConnected(IPin* pin) {
    // ConnectedTo hands out a reference to the peer, which the smart pointer gives back.
    CComPtr<IPin> peer;
    return pin->ConnectedTo(&peer) == S_OK;
  }

  CComPtr<IFilterMapper2> mapper;
  // In the graph from SetUp on, which is why each expected name list contains "Source" first. It
  // delivers five samples, numbered 0 to 4.
  Owned<NumberedSource> source{new NumberedSource(L"Source", 5)};
};

TEST_F(GraphConnectTest, ConnectInsertsARegisteredTransformAndTheChainDeliversEverySample) {
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeB));
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  EXPECT_NE(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);  // the renderer refuses A
  Register(CLSID_HighMeritTransform, L"Test Transform", MERIT_NORMAL, kSubtypeA, &kSubtypeB);

  ASSERT_EQ(graph->Connect(source->Output(), renderer->Input()), S_OK);
  // The graph adds the transform itself, under its registered name and after the filters already
  // there.
  EXPECT_EQ(FilterNames(), (std::vector<std::wstring>{L"Source", L"Renderer", L"Test Transform"}));

  ASSERT_SUCCEEDED(control->Run());
  ASSERT_TRUE(renderer->WaitForEndOfStream());
  EXPECT_EQ(renderer->Received(), (std::vector<LONG>{0, 1, 2, 3, 4}));
  EXPECT_EQ(NextEventCode(5000), EC_COMPLETE);
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(GraphConnectTest, ConnectFailsAndLeavesTheGraphAsItWasWhenNoFilterFits) {
  struct Case {
    const char* what;
    CLSID transform;  // GUID_NULL: nothing registered
    DWORD merit;
  };
  // The cases share one graph and one mapper, so registrations add up: in the third case the
  // transform marked MERIT_DO_NOT_USE is still registered and must still be passed over.
  const Case cases[] = {
      {"nothing registered", GUID_NULL, 0},
      {"a fitting transform that must not be used", CLSID_HighMeritTransform, MERIT_DO_NOT_USE},
      {"a transform whose output does not fit (tried and removed again)", CLSID_WrongOutputTransform, MERIT_PREFERRED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.transform != GUID_NULL) Register(c.transform, L"Test Transform", c.merit, kSubtypeA, &kSubtypeB);
    Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeB));
    ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);

    EXPECT_EQ(graph->Connect(source->Output(), renderer->Input()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(FilterNames(), (std::vector<std::wstring>{L"Source", L"Renderer"}));
    EXPECT_FALSE(IsConnected(source->Output()));
    EXPECT_FALSE(IsConnected(renderer->Input()));
    // Takes this case's renderer out again, so that the next case starts with the source alone and
    // its name list holds one renderer.
    ASSERT_EQ(graph->RemoveFilter(renderer.ref), S_OK);
  }
}

TEST_F(GraphConnectTest, TheRegisteredFilterOfHighestMeritIsTried) {
  // Registrations are read in CLSID order, which puts the low merit one first.
  Register(CLSID_LowMeritTransform, L"Low", MERIT_NORMAL, kSubtypeA, &kSubtypeB);
  // Both transforms fit equally well, so merit alone can decide. Taking the first one read would
  // pick "Low".
  Register(CLSID_HighMeritTransform, L"High", MERIT_PREFERRED, kSubtypeA, &kSubtypeB);
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeB));
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);

  ASSERT_EQ(graph->Connect(source->Output(), renderer->Input()), S_OK);
  EXPECT_EQ(ClassOf(L"High"), CLSID_HighMeritTransform);
  // Source, renderer and one transform: the low merit filter was not left behind in the graph.
  EXPECT_EQ(FilterNames().size(), 3u);
}

TEST_F(GraphConnectTest, FiltersAlreadyInTheGraphComeBeforeRegisteredOnes) {
  // Registered with the higher merit MERIT_PREFERRED and able to do the job, so only the rule that
  // the graph's own filters come first keeps it out.
  Register(CLSID_HighMeritTransform, L"Registered", MERIT_PREFERRED, kSubtypeA, &kSubtypeB);
  Owned<PassTransform> present(new PassTransform(nullptr, CLSID_UnregisteredTransform));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeB));
  ASSERT_EQ(Add(present.ref, L"Present"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);

  ASSERT_EQ(graph->Connect(source->Output(), renderer->Input()), S_OK);
  EXPECT_EQ(FilterNames(), (std::vector<std::wstring>{L"Source", L"Present", L"Renderer"}));
  EXPECT_TRUE(IsConnected(present->Input()));
  EXPECT_TRUE(IsConnected(present->Output()));
}

TEST_F(GraphConnectTest, RenderBuildsTheChainToARegisteredRenderer) {
  // With nothing registered there is no renderer to end the chain, and the failed attempt must
  // leave only the source.
  EXPECT_EQ(graph->Render(source->Output()), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(FilterNames(), std::vector<std::wstring>{L"Source"});

  Register(CLSID_HighMeritTransform, L"Test Transform", MERIT_NORMAL, kSubtypeA, &kSubtypeB);
  // A null output registers a filter with just an input pin, flagged as a renderer, which can end
  // the chain. It takes B, so the source's A has to go through the transform first.
  Register(CLSID_RegisteredRenderer, L"Test Renderer", MERIT_NORMAL, kSubtypeB, nullptr);
  ASSERT_EQ(graph->Render(source->Output()), S_OK);
  EXPECT_EQ(FilterNames(), (std::vector<std::wstring>{L"Source", L"Test Transform", L"Test Renderer"}));
  EXPECT_EQ(graph->Render(source->Output()), VFW_E_ALREADY_CONNECTED);

  ASSERT_SUCCEEDED(control->Run());
  EXPECT_EQ(NextEventCode(5000), EC_COMPLETE);
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(GraphConnectTest, ReconnectJoinsThePinsAgainAndRestoresThemWhenANewTypeIsRefused) {
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);

  EXPECT_EQ(graph->Reconnect(renderer->Input()), S_OK);
  EXPECT_TRUE(IsConnected(source->Output()));

  CComPtr<IFilterGraph2> graph2;
  ASSERT_SUCCEEDED(graph.QueryInterface(&graph2));
  const CMediaType refused = TestType(kSubtypeC);
  // The renderer takes only A, so joining with C fails. The old connection must then be back,
  // which the type read from the renderer's pin shows: a pin left unconnected would have none to
  // give.
  EXPECT_FAILED(graph2->ReconnectEx(source->Output(), &refused));
  AM_MEDIA_TYPE current{};
  ASSERT_EQ(renderer->Input()->ConnectionMediaType(&current), S_OK);
  EXPECT_EQ(current.subtype, kSubtypeA);
  // ConnectionMediaType fills in a copy whose format block belongs to the caller.
  FreeMediaType(current);

  // Disconnect works on one pin, so each end is disconnected by its own call. Reconnect then finds
  // no peer to join the source to again.
  ASSERT_EQ(graph->Disconnect(renderer->Input()), S_OK);
  ASSERT_EQ(graph->Disconnect(source->Output()), S_OK);
  EXPECT_EQ(graph->Reconnect(source->Output()), VFW_E_NOT_CONNECTED);
}

}  // namespace
}  // namespace dshowtest
