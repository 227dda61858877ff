// A graph of File Source (Async) -> the test splitter -> one recording sink
// per output pin, over a test container written to a temp file.
#pragma once

#include <fstream>

#include "com/cocreate.h"
#include "platform/dshow/graph_fixture.h"
#include "splitter_test_filters.h"
#include "support/temp_dir.h"

namespace splittertest {

// Builds a connected graph from a list of records, so that a test only has to start it and look at
// what the sinks recorded. Build writes the container, loads it into the source, connects the
// splitter and then gives each output pin its own sink, so sinks[i] belongs to Output(i). Build
// has to run before the other helpers, which use the pointers it sets.
class SplitterGraphFixture : public dshowtest::GraphTest {
 protected:
  // Builds and connects the graph; false (with a failure added) when it could not.
  void Build(const std::vector<BYTE>& kinds, REFERENCE_TIME duration, const std::vector<Record>& records) {
    const auto path = dir_ / "clip.tspl";
    const std::vector<BYTE> bytes = TestStream(kinds, duration, records);
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before Load opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&source_)),
              S_OK);
    CComPtr<IFileSourceFilter> load;
    ASSERT_EQ(source_.QueryInterface(&load), S_OK);
    ASSERT_EQ(load->Load(path.wstring().c_str(), nullptr), S_OK);
    ASSERT_EQ(Add(source_, L"Source"), S_OK);
    splitter = new TestSplitter();
    splitterFilter_ = static_cast<IBaseFilter*>(splitter);
    ASSERT_EQ(Add(splitterFilter_, L"Splitter"), S_OK);
    CComPtr<IEnumPins> pins;
    source_->EnumPins(&pins);
    CComPtr<IPin> output;
    ASSERT_EQ(pins->Next(1, &output, nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(output, splitter->InputPin(), nullptr), S_OK);
    // The output pins exist as soon as the input is connected: one per track, plus the input pin
    // itself.
    ASSERT_EQ(splitter->GetPinCount(), static_cast<int>(kinds.size()) + 1);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      auto* sink = new RecordingSink();
      sinkFilters_.emplace_back(static_cast<IBaseFilter*>(sink));
      sinks.push_back(sink);
      ASSERT_EQ(Add(sinkFilters_.back(), (L"Sink " + std::to_wstring(i)).c_str()), S_OK);
      ASSERT_EQ(graph->ConnectDirect(splitter->Output(static_cast<int>(i)), sink->Input(), nullptr), S_OK);
    }
  }
  IMediaSeeking* FilterSeeking() { return static_cast<IMediaSeeking*>(splitter); }
  IMediaSeeking* PinSeeking(int n) { return static_cast<IMediaSeeking*>(splitter->Output(n)); }
  bool AllEnded() {
    // Sinks are waited for in turn, and the first one that does not end makes the answer false
    // without waiting for the rest.
    for (RecordingSink* sink : sinks) {
      if (!sink->WaitForEndOfStream()) return false;
    }
    return true;
  }
  void ClearAll() {
    for (RecordingSink* sink : sinks) sink->ClearEvents();
  }

  // Borrowed pointers to the concrete classes; the private references below own the filters.
  TestSplitter* splitter = nullptr;
  std::vector<RecordingSink*> sinks;

 private:
  // Declared before the filter references, so it is destroyed after they are released.
  orvatest::TempDir dir_{"splittergraph"};
  CComPtr<IBaseFilter> source_;
  CComPtr<IBaseFilter> splitterFilter_;
  std::vector<CComPtr<IBaseFilter>> sinkFilters_;
};

}  // namespace splittertest
