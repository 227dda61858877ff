// Connecting filters in the engine's graph: direct connections, the colour
// converter fallbacks in their order, intelligent connect at last, the
// failures recorded for the host and the graph dumps written while tracing.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../platform/dshow/test_filters.h"
#include "com/builtin_classes.h"
#include "engine_fixture.h"
#include "strmbase/mapper.h"

namespace enginetest {
namespace {

using dshowtest::kSubtypeA;
using dshowtest::kSubtypeB;
using dshowtest::NumberedSource;
using dshowtest::PassTransform;
using dshowtest::RecordingRenderer;
using engine::CGraphBuilder;
using engine::GraphKind;

// Builds small graphs through the engine's own BuildGraph and checks how two filters are joined
// and what each attempt leaves in the log, the last error and the private folder. BuildAndConnect
// installs a recipe that adds a source of subtype A and a renderer of a chosen subtype, runs the
// test's connect function on them and carries its result out. A renderer of subtype A connects
// directly, while one of subtype B needs a converter, which RegisterConverter makes available to
// intelligent connect.
constexpr CLSID CLSID_TestConverter = com::GuidLiteral("{7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F04}");

CUnknown* NewTestConverter(IUnknown* outer, HRESULT*) { return new PassTransform(outer, CLSID_TestConverter); }

// The mapper entry made below carries the same class id, which is how a filter found by its pin
// types leads to this factory.
const com::ClassEntry kTestClasses[] = {{CLSID_TestConverter, L"Test converter", &NewTestConverter}};

// Registers the converter (subtype A in, B out) for intelligent connect.
void RegisterConverter() {
  // Both registrations are needed: this one lets the class be created, and the mapper entry lets a
  // search by media type find it.
  com::RegisterBuiltinClasses(kTestClasses);
  CComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             reinterpret_cast<void**>(&mapper)),
            S_OK);
  const REGPINTYPES inputType{&MEDIATYPE_Video, &kSubtypeA};
  const REGPINTYPES outputType{&MEDIATYPE_Video, &kSubtypeB};
  // The pin without flags is the input and the flagged one the output. These arrays and the types
  // they point to are locals, so they must stay in scope until RegisterFilter returns.
  const REGFILTERPINS2 pins[] = {{0, 1, 1, &inputType, 0, nullptr, nullptr},
                                 {REG_PINFLAG_B_OUTPUT, 1, 1, &outputType, 0, nullptr, nullptr}};
  REGFILTER2 data{};
  // Version 2 makes the structure's pin list be read as REGFILTERPINS2 entries, matching rgPins2
  // below; cPins2 has to equal the length of that array.
  data.dwVersion = 2;
  // Intelligent connect passes over filters whose merit is MERIT_DO_NOT_USE or lower, so the
  // converter needs a higher one to be tried.
  data.dwMerit = MERIT_NORMAL;
  data.cPins2 = 2;
  data.rgPins2 = pins;
  ASSERT_EQ(mapper->RegisterFilter(CLSID_TestConverter, L"Test converter", nullptr, nullptr, nullptr, &data), S_OK);
}

class FilterConnectionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  }

  // Builds a graph of a source of subtype A and a renderer of `accepted`,
  // then runs `connect` on the building thread and answers its result.
  HRESULT BuildAndConnect(const GUID& accepted,
                          const std::function<HRESULT(CGraphBuilder&, IBaseFilter*, IBaseFilter*)>& connect) {
    // Stays the answer when the recipe never reaches the connect call, so a skipped build cannot
    // look like a successful connection.
    HRESULT connected = E_UNEXPECTED;
    // The recipe captures this call's locals and parameters by reference, so it is usable only
    // during the BuildGraph call below; each call of this helper installs a new one.
    UseRecipe([&](CGraphBuilder& engine, GraphKind) {
      CComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new NumberedSource(L"Source", 1)));
      CComPtr<IBaseFilter> renderer(static_cast<IBaseFilter*>(new RecordingRenderer(L"Renderer", accepted)));
      engine.AddFilter(source, L"Source");
      engine.AddFilter(renderer, L"Renderer");
      connected = connect(engine, source, renderer);
      // The recipe succeeds even when the connection failed, which keeps the build's result and
      // the connection's result separate.
      return S_OK;
    });
    EXPECT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
    return connected;
  }

  // The names passed here show up in the first attempt's messages; the last attempt is logged as
  // SmartTee Preview -> VideoRenderer although it joins the same two filters.
  static HRESULT ConnectWithConverter(CGraphBuilder& engine, IBaseFilter* up, IBaseFilter* down) {
    return engine.ConnectFiltersWithOptionalColorspaceConverter(nullptr, up, down, true, L"Source", L"Renderer");
  }

  // A file that cannot be opened gives an empty string, so a search in it simply finds nothing.
  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

TEST_F(FilterConnectionTest, ADirectConnectionSucceedsAndListsTheFilters) {
  EXPECT_EQ(BuildAndConnect(kSubtypeA,
                            [](CGraphBuilder& engine, IBaseFilter* up, IBaseFilter* down) {
                              return engine.ConnectFilters(up, down, false, L"connect %s -> %s", L"Source",
                                                           L"Renderer");
                            }),
            S_OK);
  EXPECT_NE(LogText().find("CGraphBuilder::ConnectFiltersCheckSuccess: succeeded: connect Source -> Renderer"),
            std::string::npos);
  // The set compares in sorted order, so it does not matter that the source was added first.
  EXPECT_EQ(engine_->KnownFilterNames(), (std::set<std::wstring>{L"Renderer", L"Source"}));
  EXPECT_EQ(engine_->GetLastError(), 0);
}

// A failure is recorded for the host, and while tracing at level 3 the graph
// is saved under the connection's description in the private folder.
TEST_F(FilterConnectionTest, AFailedConnectionIsRecordedAndDumpedWhileTracing) {
  // Level 2 has to come first: both passes share one private folder and one dump name, so a file
  // left by level 3 would break the check that level 2 writes none.
  for (DWORD level : {2u, 3u}) {
    SCOPED_TRACE(level);
    commontest::LogCapture log(level);
    EXPECT_TRUE(FAILED(BuildAndConnect(kSubtypeB, [](CGraphBuilder& engine, IBaseFilter* up, IBaseFilter* down) {
      return engine.ConnectFilters(up, down, false, L"connect %s -> %s", L"Source", L"Renderer");
    })));
    EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040402));
    EXPECT_EQ(engine_->LastErrorMessage(), L"connect Source -> Renderer");
    EXPECT_NE(log.Text().find("***ERROR: CGraphBuilder::ConnectFiltersCheckSuccess: FAILED to connect Source -> "
                              "Renderer"),
              std::string::npos);
    // The file name is a fixed prefix followed by the formatted description, the same text that
    // LastErrorMessage returns.
    const auto dump = PrivateFolder() / "live_fail_connect_ConnectFilters_connect Source -> Renderer.grf";
    EXPECT_EQ(std::filesystem::exists(dump), level >= 3);
    if (level >= 3) {
      EXPECT_EQ(std::filesystem::status(PrivateFolder()).permissions(), std::filesystem::perms::owner_all);
      // Both filters are still in the graph and the source's pin is unconnected, so the dump shows
      // the state the failed attempt left behind.
      EXPECT_NE(FileText(dump).find("Filter \"Source\"\n  Pin \"Out\" out (not connected)\nFilter \"Renderer\""),
                std::string::npos)
          << FileText(dump);
    }
  }
}

TEST_F(FilterConnectionTest, TheConverterFallbacksRunInOrderAndOnlyTheLastFailureIsRecorded) {
  EXPECT_TRUE(FAILED(BuildAndConnect(kSubtypeB, &ConnectWithConverter)));
  // The search is case-sensitive and moves forward only: the lower-case "failed" belongs to the
  // first, unrecorded attempt and the upper-case "FAILED" to the last, whose description becomes
  // the error message.
  EXPECT_TRUE(
      InOrder(LogText(), {"failed to connect Source -> Renderer", "Warning: Connect 1 failed, trying other filters",
                          "Warning: Microsoft color space used", "Can't add orva color space converter filter to graph",
                          "FAILED to connect SmartTee Preview -> VideoRenderer"}))
      << LogText();
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040402));
  EXPECT_EQ(engine_->LastErrorMessage(), L"connect SmartTee Preview -> VideoRenderer");
}

TEST_F(FilterConnectionTest, IntelligentConnectInsertsARegisteredConverterLast) {
  RegisterConverter();
  // The filters and the call are those of the preceding test, which fails; the registered
  // converter from A to B is what makes this one succeed.
  EXPECT_EQ(BuildAndConnect(kSubtypeB, &ConnectWithConverter), S_OK);
  EXPECT_TRUE(InOrder(LogText(), {"Warning: Connect 1 failed, trying other filters",
                                  "succeeded: connect SmartTee Preview -> VideoRenderer",
                                  "new Filter was added since last time: Test converter"}))
      << LogText();
  EXPECT_EQ(engine_->GetLastError(), 0);  // the attempts before the last record nothing
}

}  // namespace
}  // namespace enginetest
