// The Infinite Pin Tee in a graph: a free output pin is always left, every
// connected output gets every sample and the end of the stream, and the
// input takes only a type every connected output's peer accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dshow/graph_topology.h"
#include "platform/dshow/graph_fixture.h"
#include "platform/dshow/test_filters.h"

namespace dshowtest {
namespace {

std::wstring NameOf(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

std::vector<std::wstring> OutputNames(IBaseFilter* filter) {
  std::vector<std::wstring> names;
  for (const CComPtr<IPin>& pin : dshow::PinsOf(filter, PINDIR_OUTPUT)) names.push_back(NameOf(pin));
  return names;
}

CComPtr<IPin> Input(IBaseFilter* filter) { return dshow::PinsOf(filter, PINDIR_INPUT).at(0); }

class InfTeeTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_SUCCEEDED(
        CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&tee)));
    ASSERT_EQ(Add(tee, L"Tee"), S_OK);
    ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  }
  void TearDown() override {
    tee.Release();
    GraphTest::TearDown();
  }

  // Adds a renderer of subtype A, connected to the tee's free output when it can be.
  Owned<RecordingRenderer> AddRenderer(HRESULT* connected) {
    Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
    EXPECT_SUCCEEDED(Add(renderer.ref, L"Renderer"));
    *connected = graph->ConnectDirect(dshow::FreePinsOf(tee, PINDIR_OUTPUT).at(0), renderer->Input(), nullptr);
    return renderer;
  }

  CComPtr<IBaseFilter> tee;
  Owned<NumberedSource> source{new NumberedSource(L"Source", 5)};
};

TEST_F(InfTeeTest, EveryConnectedOutputGetsEverySampleAndAFreeOutputIsAlwaysLeft) {
  HRESULT connected = S_OK;
  AddRenderer(&connected);
  EXPECT_FAILED(connected);  // an output offers the input's type: none yet
  ASSERT_EQ(graph->ConnectDirect(source->Output(), Input(tee), nullptr), S_OK);
  EXPECT_EQ(OutputNames(tee), std::vector<std::wstring>{L"Output1"});
  std::vector<Owned<RecordingRenderer>> renderers;
  for (int i = 0; i < 3; ++i) {
    renderers.push_back(AddRenderer(&connected));
    ASSERT_EQ(connected, S_OK);
  }
  EXPECT_EQ(OutputNames(tee), (std::vector<std::wstring>{L"Output1", L"Output2", L"Output3", L"Output4"}));

  ASSERT_SUCCEEDED(control->Run());
  for (Owned<RecordingRenderer>& renderer : renderers) {
    ASSERT_TRUE(renderer->WaitForEndOfStream());
    EXPECT_EQ(renderer->Received(), (std::vector<LONG>{0, 1, 2, 3, 4}));
  }
  EXPECT_EQ(NextEventCode(5000), EC_COMPLETE);  // once every renderer has finished
  EXPECT_EQ(NextEventCode(0), 0);
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(InfTeeTest, TheInputTakesOnlyATypeEveryConnectedOutputsPeerAccepts) {
  Owned<NumberedSource> sourceOfB(new NumberedSource(L"Source of B", 5, nullptr, kSubtypeB));
  ASSERT_EQ(Add(sourceOfB.ref, L"Source of B"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), Input(tee), nullptr), S_OK);
  HRESULT connected = E_FAIL;
  Owned<RecordingRenderer> renderer = AddRenderer(&connected);
  ASSERT_EQ(connected, S_OK);
  ASSERT_EQ(graph->Disconnect(source->Output()), S_OK);
  ASSERT_EQ(graph->Disconnect(Input(tee)), S_OK);

  EXPECT_FAILED(graph->ConnectDirect(sourceOfB->Output(), Input(tee), nullptr));  // the renderer takes only A
  EXPECT_EQ(graph->ConnectDirect(source->Output(), Input(tee), nullptr), S_OK);
}

}  // namespace
}  // namespace dshowtest
