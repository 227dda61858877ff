// Byte fixtures for the header parsers' tests: fields written bit by bit as
// the standards lay them out, and a splitter file over them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/plugins/splitters/framework/splitter_file_ex.h"
#include "memory_async_reader.h"

namespace splittertest {

class Fields {
 public:
  Fields& Put(int count, std::uint64_t value) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
    return *this;
  }
  Fields& Bytes(std::initializer_list<int> bytes) {
    for (const int byte : bytes) Put(8, static_cast<std::uint64_t>(byte));
    return *this;
  }
  Fields& Bytes(const std::vector<BYTE>& bytes) {
    for (const BYTE byte : bytes) Put(8, byte);
    return *this;
  }
  // ue(v) of H.264.
  Fields& UE(std::uint64_t value) {
    const std::uint64_t code = value + 1;
    int bits = 0;
    while ((code >> (bits + 1)) != 0) ++bits;
    return Put(bits, 0).Put(bits + 1, code);
  }
  Fields& Little32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) Put(8, (value >> (8 * i)) & 0xFF);
    return *this;
  }
  // A 33-bit 90 kHz time stamp behind a 4-bit prefix, with its three marker bits.
  Fields& TimeStamp(int prefix, std::uint64_t ticks) {
    return Put(4, static_cast<std::uint64_t>(prefix))
        .Put(3, ticks >> 30)
        .Put(1, 1)
        .Put(15, (ticks >> 15) & 0x7FFF)
        .Put(1, 1)
        .Put(15, ticks & 0x7FFF)
        .Put(1, 1);
  }
  std::vector<BYTE> Done() const {
    std::vector<BYTE> bytes((bits_.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) bytes[i / 8] |= static_cast<BYTE>(0x80 >> (i % 8));
    }
    return bytes;
  }

 private:
  std::vector<bool> bits_;
};

// A splitter file over the bytes (complete source, small cache).
struct ParsedFile {
  explicit ParsedFile(std::vector<BYTE> bytes) : source(new MemoryAsyncReader(std::move(bytes))) {
    HRESULT hr = S_OK;
    file = std::make_unique<CBaseSplitterFileEx>(source, &hr, 64, true, false);
  }
  CComPtr<MemoryAsyncReader> source;
  std::unique_ptr<CBaseSplitterFileEx> file;
  CBaseSplitterFileEx* operator->() { return file.get(); }
};

}  // namespace splittertest
