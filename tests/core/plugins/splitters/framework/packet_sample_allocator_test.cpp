// The output pins' own allocator: samples that take a packet's buffer over.
#include "core/plugins/splitters/framework/packet_sample_allocator.h"

#include <gtest/gtest.h>

#include "com/comptr.h"
#include "winbase/hresult.h"

namespace {

CComPtr<IMemAllocator> MakeAllocator(CPacketSampleAllocator** own) {
  HRESULT hr = S_OK;
  *own = new CPacketSampleAllocator(&hr);
  return CComPtr<IMemAllocator>(static_cast<IMemAllocator*>(*own));
}

TEST(PacketSampleAllocatorTest, AcceptsOnlyAlignmentsTheHeapGivesAndNoPrefix) {
  struct Case {
    LONG align;
    LONG prefix;
    HRESULT result;
  };
  for (const Case& c : {Case{1, 0, S_OK}, Case{16, 0, S_OK}, Case{3, 0, VFW_E_BADALIGN}, Case{4096, 0, VFW_E_BADALIGN},
                        Case{1, 8, VFW_E_BADALIGN}}) {
    CPacketSampleAllocator* own = nullptr;
    CComPtr<IMemAllocator> allocator = MakeAllocator(&own);
    ALLOCATOR_PROPERTIES request{2, 100, c.align, c.prefix};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), c.result) << c.align << " " << c.prefix;
    if (c.result == S_OK) EXPECT_EQ(actual.cbAlign, c.align);
  }
}

TEST(PacketSampleAllocatorTest, ASampleTakesThePayloadOverAndGivesItsFormerBufferBack) {
  CPacketSampleAllocator* own = nullptr;
  CComPtr<IMemAllocator> allocator = MakeAllocator(&own);
  ALLOCATOR_PROPERTIES request{1, 100, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);

  std::vector<BYTE> first(5000, 7);
  const BYTE* firstBytes = first.data();
  CPacketSample* sample = nullptr;
  ASSERT_EQ(own->GetPacketSample(&sample), S_OK);
  EXPECT_TRUE(sample->Exchange(std::move(first)).empty());  // a new sample held nothing
  BYTE* pointer = nullptr;
  sample->GetPointer(&pointer);
  EXPECT_EQ(pointer, firstBytes);  // no copy
  EXPECT_EQ(sample->GetSize(), 5000);
  sample->Release();

  // The buffer stays with the sample until the next payload takes its place.
  ASSERT_EQ(own->GetPacketSample(&sample), S_OK);
  std::vector<BYTE> former = sample->Exchange(std::vector<BYTE>(300, 1));
  EXPECT_EQ(former.data(), firstBytes);
  EXPECT_EQ(former[4999], 7);
  EXPECT_EQ(sample->GetSize(), 300);
  sample->Release();

  // A filter that takes a sample to fill it gets at least the size set.
  IMediaSample* filled = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&filled, nullptr, nullptr, 0), S_OK);
  EXPECT_GE(filled->GetSize(), 100);
  EXPECT_EQ(filled->SetActualDataLength(100), S_OK);
  filled->Release();
  EXPECT_EQ(allocator->Decommit(), S_OK);
  EXPECT_EQ(own->GetPacketSample(&sample), VFW_E_NOT_COMMITTED);
}

}  // namespace
