// Adding filters: the names the engine keeps, and the forced decoders of the
// "AddExtraFilter" key chosen by the source file's extension.
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "engine_fixture.h"
#include "toy_filter_classes.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

using engine::CGraphBuilder;
using engine::GraphKind;

// Exercises adding filters to a graph and removing them again, with the toy filter module standing
// in for real decoders. Most tests pass a body to Build, which installs it as the graph recipe,
// builds a preview and hands back the names the engine then knows. The registry settings are
// loaded before the load folder is set, and both come before any filter is created. The last test
// works on a bare graph without a recipe.
class FilterInsertionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    engine_->SetConfig(L"LoadLibraryPath", winbase::ToWide(ORVA_BUILD_LIB_DIR).c_str());
  }
  // Runs `body` as the graph build and answers the names of the graph's filters.
  std::set<std::wstring> Build(const std::function<void(CGraphBuilder&)>& body) {
    // The recipe answers S_OK whatever the body does, so a failed add inside it doesn't fail the
    // build. `body` is captured by reference, so no graph may be built with this recipe once Build
    // has returned.
    UseRecipe([&](CGraphBuilder& engine, GraphKind) {
      body(engine);
      return S_OK;
    });
    EXPECT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
    return engine_->KnownFilterNames();
  }
};

TEST_F(FilterInsertionTest, TwoFiltersOfOneNameAreBothKnown) {
  CComPtr<IBaseFilter> first, second;
  ASSERT_EQ(engine_->CreateCOMInstance(L"engine_toy_filter.ax", CLSID_EngineToyFilter, &first), S_OK);
  ASSERT_EQ(engine_->CreateCOMInstance(L"engine_toy_filter.ax", CLSID_EngineToyFilter, &second), S_OK);
  const std::set<std::wstring> names = Build([&](CGraphBuilder& engine) {
    EXPECT_EQ(engine.AddFilter(first, L"Toy"), S_OK);
    EXPECT_EQ(engine.AddFilter(second, L"Toy"), VFW_S_DUPLICATE_NAME);  // the graph made the name unique
  });
  // The result is a set, so a second plain "Toy" would collapse into the first; a size of 2 shows
  // that the engine stored the unique name made by the graph.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names.count(L"Toy"));
}

TEST_F(FilterInsertionTest, AFailedAddIsRecorded) {
  Build([](CGraphBuilder& engine) { EXPECT_TRUE(FAILED(engine.AddFilter(nullptr, L"Missing"))); });
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040401));
  EXPECT_EQ(engine_->LastErrorMessage(), L"Could not add filter Missing to graph!");
}

TEST_F(FilterInsertionTest, TheFirstForcedDecoderOfTheFilesKindIsAdded) {
  // Setting this key again appends an entry instead of replacing the last one. The kind is matched
  // without regard to case, so the first two entries are both of kind 2; the null and the
  // unparsable CLSID are dropped, which leaves 2 of 4.
  engine_->SetConfig(L"AddExtraFilter", L"MP4VIDEO;{7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F01};engine_toy_filter.ax;First");
  engine_->SetConfig(L"AddExtraFilter", L"mp4Video;{7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F01};engine_toy_filter.ax;Second");
  engine_->SetConfig(L"AddExtraFilter", L"mpgVideo;{00000000-0000-0000-0000-000000000000};engine_toy_filter.ax;Null");
  engine_->SetConfig(L"AddExtraFilter", L"mpgVideo;not a clsid;engine_toy_filter.ax;Unparsable");
  ASSERT_EQ(engine_->ExtraFilters().size(), 2u);
  EXPECT_EQ(engine_->ExtraFilters()[0].kind, 2);
  const struct {
    const wchar_t* file;
    bool added;
  } cases[] = {{L"clip.MP4", true}, {L"clip.mp4", true},  {L".mp4", true},
               {L".MP4", false},    {L"clip.mpg", false}, {L"clip.flv", false}};
  // After a file name the extension matches in either case, but a bare ".mp4" matches only in
  // lower case. "clip.mpg" adds nothing because both mpgVideo entries were dropped above.
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::ToNarrow(c.file));
    engine_->SetSourceFileName(0, c.file);
    const std::set<std::wstring> names = Build([](CGraphBuilder& engine) {
      EXPECT_EQ(engine.AddExtraAudioDecoder(0), S_OK);  // no audio entry: nothing added
      EXPECT_EQ(engine.AddExtraVideoDecoder(0), S_OK);
    });
    // Two entries fit an MP4 file, yet only "First" appears: the earliest fitting entry wins and
    // the rest are skipped.
    EXPECT_EQ(names, c.added ? std::set<std::wstring>{L"First"} : std::set<std::wstring>{});
  }
}

// Removing the filters gives up the graph's references only: the references
// the caller holds stay, and the graph is empty.
TEST_F(FilterInsertionTest, RemovingAllFiltersReleasesOnlyTheGraphsReferences) {
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(engine_->CreateInstanceOfGraphBuilder(&graph), S_OK);
  CComPtr<IBaseFilter> first, second;
  ASSERT_EQ(engine_->CreateCOMInstance(L"engine_toy_filter.ax", CLSID_EngineToyFilter, &first), S_OK);
  ASSERT_EQ(engine_->CreateCOMInstance(L"engine_toy_filter.ax", CLSID_EngineToyFilter, &second), S_OK);
  ASSERT_EQ(graph->AddFilter(first, L"First"), S_OK);
  ASSERT_EQ(graph->AddFilter(second, L"Second"), S_OK);
  EXPECT_EQ(engine::RemoveAllFilters(graph), 0);
  EXPECT_TRUE(engine::GraphFilters(graph).empty());
  for (IBaseFilter* filter : {first.p, second.p}) {
    // Release returns the count that is left, so the AddRef and Release pair reads the count
    // without changing it. A result of 1 is the CComPtr above; 2 would mean that the graph still
    // held the filter.
    filter->AddRef();
    EXPECT_EQ(filter->Release(), 1u);  // the test's own reference only
  }
}

}  // namespace
}  // namespace enginetest
