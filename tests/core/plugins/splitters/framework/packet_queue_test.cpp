// Packet queues and the buffered reader over pushed data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "com/comptr.h"
#include "core/plugins/splitters/framework/async_buffer_reader.h"
#include "core/plugins/splitters/framework/packet.h"
#include "support/wait_until.h"
#include "winbase/hresult.h"

namespace {

std::unique_ptr<Packet> MakePacket(std::size_t bytes, REFERENCE_TIME start, bool appendable = true,
                                   bool discontinuity = false, bool withType = false, BYTE fill = 0) {
  auto packet = std::make_unique<Packet>();
  packet->data.assign(bytes, fill);
  packet->start = start;
  packet->appendable = appendable;
  packet->discontinuity = discontinuity;
  if (withType) packet->mediaType = std::make_unique<CMediaType>();
  return packet;
}

TEST(PacketBufferPoolTest, ReusesBuffersThatFitWithinItsBounds) {
  CPacketBufferPool pool;
  EXPECT_EQ(pool.Take(100).size(), 100u);  // an empty pool makes a new buffer

  std::vector<BYTE> large(50000, 2);
  std::vector<BYTE> medium(8000, 1);
  const BYTE* largeBytes = large.data();
  pool.Give(std::move(large));
  pool.Give(std::move(medium));
  // The last given that holds the request, its bytes kept (the medium one
  // does not hold 40000 bytes).
  std::vector<BYTE> taken = pool.Take(40000);
  EXPECT_EQ(taken.data(), largeBytes);
  EXPECT_EQ(taken.size(), 40000u);
  EXPECT_EQ(taken[39999], 2);
  pool.Give(std::move(taken));
  taken = pool.Take(5000);
  EXPECT_EQ(taken.data(), largeBytes);
  pool.Give(std::move(taken));
  // None holds 45000 bytes, the large one has the room: it grows in place,
  // its new bytes zero.
  taken = pool.Take(45000);
  EXPECT_EQ(taken.data(), largeBytes);
  EXPECT_EQ(taken[0], 2);
  EXPECT_EQ(taken[44999], 0);
  // None has the room: the roomiest is replaced without its old bytes.
  taken = pool.Take(60000);
  EXPECT_EQ(taken.size(), 60000u);
  EXPECT_EQ(taken[0], 0);

  // Small buffers are kept apart: a small request takes one, a large request never does.
  std::vector<BYTE> small(1000, 5);
  const BYTE* smallBytes = small.data();
  pool.Give(std::move(small));
  EXPECT_EQ(pool.Take(5000)[0], 0);  // a new buffer: no large one is left
  EXPECT_EQ(pool.Take(10).data(), smallBytes);

  // A buffer past the pool's byte bound is freed, not kept.
  pool.Give(std::vector<BYTE>(9u << 20));
  EXPECT_LT(pool.Take(5000).capacity(), 9u << 20);

  // Empty buffers are chosen by their room: the last given that has it, else the roomiest grown.
  std::vector<BYTE> roomy;
  roomy.reserve(20000);
  roomy.assign(10, 3);
  const BYTE* roomyBytes = roomy.data();
  pool.Give(std::move(roomy));
  pool.Give(std::vector<BYTE>(5000, 4));
  taken = pool.TakeEmpty(10000);
  EXPECT_EQ(taken.data(), roomyBytes);
  EXPECT_TRUE(taken.empty());
  taken = pool.TakeEmpty(30000);
  EXPECT_TRUE(taken.empty());
  EXPECT_GE(taken.capacity(), 30000u);
}

TEST(PacketFifoTest, OutputQueueMergesOnlyUntimedContinuations) {
  struct Case {
    const char* what;
    std::unique_ptr<Packet> (*make)();
    bool merged;
  };
  const Case cases[] = {
      {"continuation", [] { return MakePacket(10, kNoPacketTime); }, true},
      {"not appendable", [] { return MakePacket(10, kNoPacketTime, false); }, false},
      {"with a start time", [] { return MakePacket(10, 5); }, false},
      {"a discontinuity", [] { return MakePacket(10, kNoPacketTime, true, true); }, false},
      {"a media type", [] { return MakePacket(10, kNoPacketTime, true, false, true); }, false},
      {"an empty payload", [] { return MakePacket(0, kNoPacketTime); }, false},
  };
  for (const Case& c : cases) {
    CPacketFifo queue;
    queue.Add(MakePacket(100, 0, false));
    queue.Add(c.make());
    EXPECT_EQ(queue.Count(), c.merged ? 1u : 2u) << c.what;
    EXPECT_EQ(queue.Bytes(), c.merged || std::string(c.what) != "an empty payload" ? 110 : 100) << c.what;
  }
  // Nothing merges into an untimed packet, or into an empty queue.
  CPacketFifo queue;
  queue.Add(MakePacket(10, kNoPacketTime));
  queue.Add(MakePacket(10, kNoPacketTime));
  EXPECT_EQ(queue.Count(), 2u);
}

TEST(PacketFifoTest, ReceiveQueueMergesUpToTheLimitAndKeepsTheBytesInOrder) {
  CPacketFifo queue;
  for (BYTE i = 0; i < 6; ++i) queue.Add(MakePacket(400, kNoPacketTime, true, false, false, i), 1000);
  // 400 + 400 + 400 (the last fitted while 800 < 1000), then 400 + 400 + 400.
  ASSERT_EQ(queue.Count(), 2u);
  EXPECT_EQ(queue.Bytes(), 2400);
  queue.Locked([](CPacketFifo::Entries& entries, std::int64_t&) {
    ASSERT_EQ(entries[0]->data.size(), 1200u);
    EXPECT_EQ(entries[0]->data[399], 0);
    EXPECT_EQ(entries[0]->data[400], 1);
    EXPECT_EQ(entries[1]->data[0], 3);
  });
}

// Whether a batch is ready: WaitForBatch asks its give-up condition only when none is.
bool BatchReady(CPacketFifo& queue) {
  bool asked = false;
  queue.WaitForBatch([&] { return asked = true; });
  return !asked;
}

TEST(PacketFifoTest, BatchIsReadyAtItsCountOrBytesOrForAPacketThatMustNotWait) {
  struct Case {
    const char* what;
    void (*fill)(CPacketFifo&);
    bool ready;
  };
  const Case cases[] = {
      {"fewer packets and bytes",
       [](CPacketFifo& q) {
         for (int i = 0; i < 3; ++i) q.Add(MakePacket(10, i, false));
       },
       false},
      {"the count",
       [](CPacketFifo& q) {
         for (int i = 0; i < 4; ++i) q.Add(MakePacket(10, i, false));
       },
       true},
      {"the bytes", [](CPacketFifo& q) { q.Add(MakePacket(1000, 0, false)); }, true},
      {"a discontinuity",
       [](CPacketFifo& q) {
         q.Add(MakePacket(10, 0, false));
         q.Add(MakePacket(10, 1, false, true));
       },
       true},
      {"the end-of-stream marker",
       [](CPacketFifo& q) {
         q.Add(MakePacket(10, 0, false));
         q.Add(nullptr);
       },
       true},
      {"released by the producer",
       [](CPacketFifo& q) {
         q.Add(MakePacket(10, 0, false));
         q.ReleaseBatch();
       },
       true},
      {"released while empty", [](CPacketFifo& q) { q.ReleaseBatch(); }, false},
      {"released, taken, one more",
       [](CPacketFifo& q) {
         q.Add(MakePacket(10, 0, false, true));
         std::unique_ptr<Packet> taken;
         q.Remove(&taken);
         q.Add(MakePacket(10, 1, false));
       },
       false},
      {"the oldest waited",
       [](CPacketFifo& q) {
         const auto first = std::chrono::steady_clock::now();
         q.Add(MakePacket(10, 0, false));
         std::this_thread::sleep_until(first + kBatchDelay);
         q.Add(MakePacket(10, 1, false));
       },
       true},
  };
  for (const Case& c : cases) {
    CPacketFifo queue;
    queue.SetWakeBatch(4, 1000);
    c.fill(queue);
    EXPECT_EQ(BatchReady(queue), c.ready) << c.what;
  }
  // Unbatched (the default), a single packet is a batch.
  CPacketFifo queue;
  queue.Add(MakePacket(10, 0, false));
  EXPECT_TRUE(BatchReady(queue));
}

TEST(PacketFifoTest, ABatchWakesTheWaitingConsumer) {
  CPacketFifo queue;
  queue.SetWakeBatch(4, 1 << 20);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> seen{0};
  std::thread consumer([&] {
    queue.WaitForBatch([&] { return stop.load(); });
    seen = queue.Count();
  });
  for (int i = 0; i < 4; ++i) queue.Add(MakePacket(10, i, false));
  EXPECT_TRUE(orvatest::WaitUntil([&] { return seen.load() == 4; }));
  stop = true;
  queue.Wake();
  consumer.join();
}

TEST(PacketFifoTest, TheEndOfStreamMarkerLeavesInOrder) {
  CPacketFifo queue;
  queue.Add(MakePacket(5, 0));
  queue.Add(nullptr);
  queue.Add(MakePacket(5, kNoPacketTime));  // never merged into the marker
  std::unique_ptr<Packet> entry;
  ASSERT_TRUE(queue.Remove(&entry));
  EXPECT_TRUE(entry);
  ASSERT_TRUE(queue.Remove(&entry));
  EXPECT_FALSE(entry);
  ASSERT_TRUE(queue.Remove(&entry));
  EXPECT_TRUE(entry);
  EXPECT_FALSE(queue.Remove(&entry));
  EXPECT_EQ(queue.Bytes(), 0);
}

// A reader over a receive queue filled with packets of `packetBytes` bytes, each byte its stream position mod 251.
class BufferReaderTest : public ::testing::Test {
 protected:
  void Push(std::size_t packets, std::size_t packetBytes) {
    for (std::size_t i = 0; i < packets; ++i) {
      auto packet = std::make_unique<Packet>();
      packet->data.resize(packetBytes);
      for (BYTE& byte : packet->data) byte = static_cast<BYTE>(pushed_++ % 251);
      queue_.Add(std::move(packet));
    }
  }
  LONGLONG Available() {
    LONGLONG total = -1;
    LONGLONG available = -1;
    EXPECT_EQ(reader_->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 0);
    return available;
  }
  // Reads and checks that the bytes are those of the stream position.
  HRESULT ReadChecked(LONGLONG position, LONG length) {
    std::vector<BYTE> buffer(static_cast<std::size_t>(length), 0xEE);
    const HRESULT hr = reader_->SyncRead(position, length, buffer.data());
    for (LONG i = 0; hr == S_OK && i < length; ++i) {
      if (buffer[i] != static_cast<BYTE>((position + i) % 251)) {
        ADD_FAILURE() << "byte " << position + i;
        break;
      }
    }
    if (hr != S_OK) {
      EXPECT_EQ(buffer, std::vector<BYTE>(buffer.size(), 0xEE)) << "written on failure";
    }
    return hr;
  }

  CPacketFifo queue_;
  CComPtr<IAsyncReader> reader_ = new CAsyncBufferReader(&queue_);
  std::size_t pushed_ = 0;
};

TEST_F(BufferReaderTest, AReadEndingAtAvailableSucceedsOneByteMoreFails) {
  Push(3, 1000);
  EXPECT_EQ(Available(), 3000);
  EXPECT_EQ(ReadChecked(0, 3000), S_OK);
  EXPECT_EQ(ReadChecked(1500, 1500), S_OK);
  EXPECT_EQ(ReadChecked(1500, 1501), S_FALSE);
  EXPECT_EQ(ReadChecked(2999, 1), S_OK);
  EXPECT_EQ(ReadChecked(-1, 1), S_FALSE);
}

TEST_F(BufferReaderTest, NothingIsReleasedAtTwentyMebibytesOrLess) {
  Push(20, 1048576);  // exactly 20 MiB
  for (LONGLONG position = 0; position < 20 * 1048576; position += 1048576) {
    ASSERT_EQ(ReadChecked(position + 1048576 - 10, 10), S_OK);
  }
  EXPECT_EQ(queue_.Count(), 20u);
  EXPECT_EQ(ReadChecked(0, 100), S_OK);
}

TEST_F(BufferReaderTest, ReadsPastWholePacketsReleaseOnePacketEachAboveTwentyMebibytes) {
  Push(22, 1048576);
  ASSERT_EQ(ReadChecked(0, 100), S_OK);  // skips nothing: nothing released
  EXPECT_EQ(queue_.Count(), 22u);
  ASSERT_EQ(ReadChecked(5 * 1048576, 100), S_OK);  // passes five packets, releases one
  EXPECT_EQ(queue_.Count(), 21u);
  ASSERT_EQ(ReadChecked(5 * 1048576, 100), S_OK);
  EXPECT_EQ(queue_.Count(), 20u);  // 20 MiB left: no more releases
  ASSERT_EQ(ReadChecked(5 * 1048576, 100), S_OK);
  EXPECT_EQ(queue_.Count(), 20u);
  EXPECT_EQ(Available(), 22 * 1048576);
  // Released bytes are gone: a read starting before the first kept byte fails, never reads other bytes.
  EXPECT_EQ(ReadChecked(1048576 * 2 - 1, 2), S_FALSE);
  EXPECT_EQ(ReadChecked(1048576 * 2, 2), S_OK);
}

TEST_F(BufferReaderTest, FlushFailsReadsUntilItsEndAndStartsPositionsAgain) {
  Push(22, 1048576);
  ReadChecked(5 * 1048576, 1);  // releases one packet
  ASSERT_EQ(reader_->BeginFlush(), S_OK);
  EXPECT_EQ(ReadChecked(5 * 1048576, 1), S_FALSE);
  queue_.Clear();
  ASSERT_EQ(reader_->EndFlush(), S_OK);
  EXPECT_EQ(Available(), 0);
  pushed_ = 0;
  Push(1, 100);
  EXPECT_EQ(Available(), 100);
  EXPECT_EQ(ReadChecked(0, 100), S_OK);
}

TEST_F(BufferReaderTest, QueuedRequestsAreNotServed) {
  EXPECT_EQ(reader_->Request(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(reader_->WaitForNext(0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(reader_->SyncReadAligned(nullptr), E_NOTIMPL);
  EXPECT_EQ(reader_->RequestAllocator(nullptr, nullptr, nullptr), E_NOTIMPL);
  CComPtr<IAsyncReader> withoutQueue = new CAsyncBufferReader(nullptr);
  LONGLONG available = -1;
  withoutQueue->Length(nullptr, &available);
  EXPECT_EQ(available, 0);
  BYTE byte = 0;
  EXPECT_EQ(withoutQueue->SyncRead(0, 1, &byte), S_FALSE);
}

}  // namespace
