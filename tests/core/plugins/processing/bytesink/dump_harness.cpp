/*
 * Builds the source-to-dump graph and feeds it blocks with predictable bytes and steadily
 * advancing times. SetUp obtains the filter's interfaces, Connect must follow it to create the
 * source and join the pins, and Push relies on that source.
 */
#include "dump_harness.h"

#include <fstream>
#include <iterator>

#include "common/registry_settings.h"
#include "core/plugins/processing/bytesink/dump_settings.h"

namespace processingtest {

std::vector<BYTE> TestBlock(std::size_t bytes, int number) {
  std::vector<BYTE> block(bytes);
  // Reduced modulo 256. The i / 251 term keeps the pattern from repeating exactly every 256 bytes:
  // in block 0, byte 0 is 0 but byte 256 is 1. In block 1 the first byte is 7.
  for (std::size_t i = 0; i < bytes; ++i) block[i] = static_cast<BYTE>(i * 31 + i / 251 + number * 7);
  return block;
}

std::vector<BYTE> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetDumpOption(const wchar_t* name, DWORD value) { setRegistryDword(kDumpRegistryKey, name, value); }

void DumpGraphTest::SetUp() {
  GraphTest::SetUp();
  HRESULT hr = S_OK;
  CUnknown* object = CDump::CreateInstance(nullptr, &hr);
  ASSERT_TRUE(object);
  ASSERT_SUCCEEDED(object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&dumpFilter)));
  ASSERT_SUCCEEDED(dumpFilter.QueryInterface(&dump));
  ASSERT_SUCCEEDED(dumpFilter.QueryInterface(&sink));
}

void DumpGraphTest::Connect(const std::filesystem::path& file, LONG bufferBytes) {
  CMediaType stream(&MEDIATYPE_Stream);
  source = std::make_unique<Held<PushSource>>(new PushSource(stream, bufferBytes));
  ASSERT_SUCCEEDED(Add(source->ref, L"Source"));
  ASSERT_SUCCEEDED(Add(dumpFilter, L"Dump"));
  ASSERT_SUCCEEDED(GraphTest::Connect((*source)->Output(), PinAt(dumpFilter, 0)));
  if (!file.empty()) {
    ASSERT_SUCCEEDED(sink->SetFileName(file.wstring().c_str(), nullptr));
  }
}

HRESULT DumpGraphTest::Push(const std::vector<BYTE>& block) {
  const REFERENCE_TIME start = nextTime;
  // 400,000 units of 100 ns are 40 ms. The time advances even when the push is refused.
  nextTime += 400'000;
  return (*source)->Push(block, start, nextTime);
}

}  // namespace processingtest
