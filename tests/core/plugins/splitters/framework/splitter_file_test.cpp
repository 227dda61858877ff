// The splitter file's byte and bit reader over complete and growing sources.
#include "core/plugins/splitters/framework/splitter_file.h"

#include <gtest/gtest.h>

#include "memory_async_reader.h"
#include "winbase/hresult.h"

namespace {

// Each byte is its own position modulo 256, so below 256 an expected value in the tests is simply
// the offset it was read from.
std::vector<BYTE> Counting(std::size_t size) {
  std::vector<BYTE> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i);
  return bytes;
}

// Counts the calls of the completion hook, so that a test can tell one notification from several.
class CountingFile : public CBaseSplitterFile {
 public:
  using CBaseSplitterFile::CBaseSplitterFile;
  void OnSourceComplete() override { ++completions; }
  int completions = 0;
};

TEST(SplitterFileTest, ConstructionRefusesSourcesTheOwnerCannotUse) {
  CComPtr<MemoryAsyncReader> complete = new MemoryAsyncReader(Counting(100));
  CComPtr<MemoryAsyncReader> growing = new MemoryAsyncReader(Counting(100), true);
  growing->Arrive(10);
  struct Case {
    IAsyncReader* source;
    bool randomAccessRequired;
    bool streamingAllowed;
    HRESULT expected;
  };
  for (const Case& c :
       {Case{complete, true, false, S_OK}, Case{growing, false, true, S_OK}, Case{growing, true, true, E_FAIL},
        Case{growing, false, false, E_FAIL}, Case{nullptr, false, true, E_UNEXPECTED}}) {
    // Starts from a code that no case expects, so a constructor that left the result unset would
    // fail every row.
    HRESULT hr = E_ABORT;
    CBaseSplitterFile file(c.source, &hr, 16, c.randomAccessRequired, c.streamingAllowed);
    EXPECT_EQ(hr, c.expected);
  }
  HRESULT hr = S_OK;
  // The object can still be used after a failed construction: a read without a source returns an
  // error.
  CBaseSplitterFile orphan(nullptr, &hr, 16, false, true);
  BYTE byte = 0;
  EXPECT_EQ(orphan.Read(&byte, 1), E_NOINTERFACE);
}

TEST(SplitterFileTest, ReadsThroughTheCacheAndAroundIt) {
  const std::vector<BYTE> bytes = Counting(1000);
  // Size 0 has no cache, 16 is smaller than the 100-byte read, and 2048 exceeds the whole source.
  // The results must be the same for all three: 3 bytes from 7 end at 10, and 100 more end at 110.
  for (const std::int64_t cache : {0, 16, 2048}) {
    CComPtr<MemoryAsyncReader> source = new MemoryAsyncReader(bytes);
    HRESULT hr = E_FAIL;
    CBaseSplitterFile file(source, &hr, cache, true, false);
    ASSERT_EQ(hr, S_OK);
    std::vector<BYTE> out(100);
    file.Seek(7);
    ASSERT_EQ(file.Read(out.data(), 3), S_OK);
    EXPECT_EQ(out[0], 7);
    ASSERT_EQ(file.Read(out.data(), 100), S_OK);  // more than a small cache holds
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[99], 109);
    EXPECT_EQ(file.GetPosition(), 110);
    file.Seek(995);
    EXPECT_NE(file.Read(out.data(), 10), S_OK) << cache;
  }
}

TEST(SplitterFileTest, PeekShowsTheCachedBytesInPlace) {
  CComPtr<MemoryAsyncReader> source = new MemoryAsyncReader(Counting(1000));
  HRESULT hr = E_FAIL;
  CBaseSplitterFile file(source, &hr, 16, true, false);
  ASSERT_EQ(hr, S_OK);
  file.Seek(10);
  std::span<const BYTE> bytes = file.Peek(4);  // refilled from the position
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(file.GetPosition(), 10);
  const int reads = source->reads();
  // The first Peek cached bytes 10 to 25, so 6 remain from position 20. That covers a request for
  // 4 without touching the source, but not one for 8, which refills the cache with bytes 20 to 35.
  file.Seek(20);
  bytes = file.Peek(4);  // the rest of the cache holds enough
  ASSERT_EQ(bytes.size(), 6u);
  EXPECT_EQ(bytes[0], 20);
  EXPECT_EQ(source->reads(), reads);
  bytes = file.Peek(8);  // it does not: refilled
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes[15], 35);
  EXPECT_EQ(file.Peek(100).size(), 16u) << "bounded by the cache";
  file.Seek(995);
  EXPECT_EQ(file.Peek(8).size(), 5u) << "the data ends";
  file.Seek(1000);
  EXPECT_TRUE(file.Peek(1).empty());
  // Bytes the bit reader only peeked at are there again.
  file.Seek(0);
  file.ReadBits(16, true);
  EXPECT_EQ(file.Peek(1)[0], 0);
  CBaseSplitterFile uncached(source, &hr, 0, true, false);
  EXPECT_TRUE(uncached.Peek(1).empty());
}

TEST(SplitterFileTest, SeekIsClampedToTheLength) {
  CComPtr<MemoryAsyncReader> source = new MemoryAsyncReader(Counting(50));
  HRESULT hr = E_FAIL;
  CBaseSplitterFile file(source, &hr, 16, true, false);
  file.Seek(-5);
  EXPECT_EQ(file.GetPosition(), 0);
  file.Seek(80);
  EXPECT_EQ(file.GetPosition(), 50);
  EXPECT_EQ(file.GetRemaining(), 0);
  // No more data can come from a complete source, so waiting at its end is an error, whereas the
  // growing source below answers S_FALSE for data that has not arrived yet.
  EXPECT_EQ(file.WaitForData(1, 0), E_FAIL);
}

TEST(SplitterFileTest, AGrowingSourceIsFollowedAndCompletesOnce) {
  CComPtr<MemoryAsyncReader> source = new MemoryAsyncReader(Counting(300), true);
  source->Arrive(100);
  HRESULT hr = E_FAIL;
  CountingFile file(source, &hr, 64, false, true);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(file.IsStreaming());
  EXPECT_FALSE(file.IsRandomAccess());
  EXPECT_EQ(file.GetLength(), 100);
  file.Seek(150);
  EXPECT_EQ(file.GetPosition(), 100);  // the length follows what has arrived
  EXPECT_EQ(file.WaitForData(50, 0), S_FALSE);
  // The argument is the total that has arrived, not an increment: with the position at 100, 100
  // bytes remain.
  source->Arrive(200);
  EXPECT_EQ(file.GetRemaining(), 100);
  EXPECT_EQ(file.WaitForData(50, 0), S_OK);
  BYTE byte = 0;
  ASSERT_EQ(file.Read(&byte, 1), S_OK);
  EXPECT_EQ(byte, 100);
  EXPECT_EQ(file.completions, 0);
  source->Complete();
  ASSERT_EQ(file.Read(&byte, 1), S_OK);
  // The second read after completion checks that the hook is not called again.
  ASSERT_EQ(file.Read(&byte, 1), S_OK);
  EXPECT_TRUE(file.IsRandomAccess());
  EXPECT_EQ(file.completions, 1);
}

TEST(SplitterFileTest, BitsAreReadMostSignificantFirstAndPeeksStay) {
  CComPtr<MemoryAsyncReader> source = new MemoryAsyncReader({0xA5, 0x0F, 0x80, 0x01, 0xFF, 0, 0, 0, 0, 0, 0, 0x42});
  HRESULT hr = E_FAIL;
  CBaseSplitterFile file(source, &hr, 16, true, false);
  EXPECT_EQ(file.ReadBits(4, true), 0xAu);
  EXPECT_EQ(file.ReadBits(4), 0xAu);
  // A byte counts as passed once its first bit is consumed, although 4 of its bits are still
  // waiting. The next 12 bits are those 4, 0x5, followed by 0x0F.
  EXPECT_EQ(file.GetPosition(), 1);
  EXPECT_EQ(file.ReadBits(12), 0x50Fu);
  EXPECT_EQ(file.GetPosition(), 2);
  // Already on a byte boundary, so this must skip nothing: the next bit is the top bit of 0x80.
  // The second call drops that byte's other 7 bits.
  file.AlignToByte();
  EXPECT_EQ(file.ReadBits(1), 1u);
  file.AlignToByte();
  EXPECT_EQ(file.GetPosition(), 3);
  // ue(v) of 0000 0001 1111 1111 ...: 7 zeros, then 1, then 7 bits 1111111 -> 127 + 127.
  EXPECT_EQ(file.ReadUnsignedExpGolomb(), 254u);
  // The code above took 15 of 16 bits. Seeking must discard the leftover bit, or the 64-bit read
  // would start with it.
  file.Seek(0);
  EXPECT_EQ(file.ReadBits(64), 0xA50F8001FF000000ull);
  // At the end the bits read are zero and further reads keep failing.
  file.Seek(11);
  EXPECT_EQ(file.ReadBits(8), 0x42u);
  EXPECT_EQ(file.ReadBits(8), 0u);
  EXPECT_EQ(file.ReadBits(32), 0u);
}

TEST(SplitterFileTest, SignedExpGolombAlternatesSigns) {
  // Codes 1, 010, 011, 00100, 00101: 0, 1, -1, 2, -2; then padding.
  CComPtr<MemoryAsyncReader> source = new MemoryAsyncReader({0b10100110, 0b01000010, 0b10000000});
  HRESULT hr = E_FAIL;
  CBaseSplitterFile file(source, &hr, 16, true, false);
  // The unsigned value k maps to (k + 1) / 2 when odd and to -k / 2 when even: 00100 is 3 and
  // gives 2, 00101 is 4 and gives -2. The five codes take 17 bits, so the last one ends in the
  // third byte.
  for (const std::int64_t expected : {0, 1, -1, 2, -2}) EXPECT_EQ(file.ReadSignedExpGolomb(), expected);
}

}  // namespace
