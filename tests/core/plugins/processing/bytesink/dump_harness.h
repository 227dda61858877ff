// The dump filter fed by a push source in a graph, writing into a folder of
// the test's own, with the registry settings the filter reads at each open.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/plugins/processing/bytesink/dump_filter.h"
#include "core/plugins/processing/bytesink/dump_pin.h"
#include "graph_harness.h"
#include "push_source.h"
#include "support/temp_dir.h"

namespace processingtest {

// Bytes that differ from block to block.
std::vector<BYTE> TestBlock(std::size_t bytes, int number);
std::vector<BYTE> ReadFile(const std::filesystem::path& path);
// Sets a DWORD the filter reads under "SOFTWARE\Orvantis\DshowDump".
void SetDumpOption(const wchar_t* name, DWORD value);

class DumpGraphTest : public GraphTest {
 protected:
  void SetUp() override;
  // Source -> dump writing `file` (in `folder`); the source's buffers hold `bufferBytes`.
  void Connect(const std::filesystem::path& file, LONG bufferBytes = 1 << 20);
  HRESULT Push(const std::vector<BYTE>& block);

  orvatest::TempDir folder{"dump"};
  CComPtr<IBaseFilter> dumpFilter;
  CComPtr<IOrvaDump> dump;
  CComPtr<IFileSinkFilter> sink;
  std::unique_ptr<Held<PushSource>> source;
  REFERENCE_TIME nextTime = 0;
};

}  // namespace processingtest
