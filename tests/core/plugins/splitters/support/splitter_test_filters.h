// Filters for the splitter framework's tests: a small splitter of a test
// container derived from the framework (TestSplitter) and a sink that records
// what reaches it (segments, samples, flushes, end of stream), can hold
// back-pressure (block in Receive, keep samples) and can fail.
//
// The test container: "TSPL", a track count (1 byte), the duration (8 bytes),
// one kind byte per track (0 video, 1 audio, 2 text), then records of track
// (1), flags (1: 1 sync point, 2 appendable, 4 no time), start (8), stop (8),
// payload length (4) and the payload; numbers little-endian.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/plugins/splitters/framework/base_splitter_filter.h"
#include "core/plugins/splitters/framework/splitter_file.h"
#include "strmbase/basefilter.h"
#include "strmbase/inputpin.h"

namespace splittertest {

inline constexpr GUID kTestSubtype = FourCCGuid(MAKEFOURCC('T', 'S', 'P', 'L'));
inline constexpr CLSID CLSID_TestSplitter = com::GuidLiteral("{9B1C7D52-3A41-4E8F-9C1D-2F5A7E6B0001}");
inline constexpr CLSID CLSID_RecordingSink = com::GuidLiteral("{9B1C7D52-3A41-4E8F-9C1D-2F5A7E6B0002}");

enum RecordFlags : BYTE { kSync = 1, kAppendable = 2, kUntimed = 4 };

struct Record {
  BYTE track = 0;
  BYTE flags = kSync;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  std::vector<BYTE> payload;
};

// A test container of these tracks (kinds) and records.
std::vector<BYTE> TestStream(const std::vector<BYTE>& kinds, REFERENCE_TIME duration,
                             const std::vector<Record>& records);
// `count` records per track of `bytes` bytes, 40 ms apart, interleaved by time.
std::vector<Record> EvenRecords(int tracks, int count, std::size_t bytes, REFERENCE_TIME spacing = 400000);

class TestSplitter : public CBaseSplitterFilter {
 public:
  TestSplitter();
  ~TestSplitter() override;

  HRESULT BuildOutputs(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemux() override;

  CBaseSplitterOutputPin* Output(int n) { return static_cast<CBaseSplitterOutputPin*>(GetPin(n)); }
  // The stop the next run will use.
  REFERENCE_TIME PendingStop() const { return newStop_; }
  // The starts SeekDemux was called with.
  std::vector<REFERENCE_TIME> Seeks();
  // Runs before every packet is handed over (on the demux thread).
  void SetBeforeDeliver(std::function<void(const Packet&)> hook) { beforeDeliver_ = std::move(hook); }

 private:
  bool ReadRecord(Record* record);

  std::unique_ptr<CBaseSplitterFile> file_;
  std::int64_t dataStart_ = 0;
  std::mutex seeksLock_;
  std::vector<REFERENCE_TIME> seeks_;
  std::function<void(const Packet&)> beforeDeliver_;
};

// What reached a sink, in order.
struct SinkEvent {
  enum Kind { kSegment, kSample, kEndOfStream, kBeginFlush, kEndFlush } kind = kSample;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  double rate = 1.0;
  bool timed = false;
  bool discontinuity = false;
  bool sync = false;
  bool preroll = false;
  bool typeChanged = false;
  std::vector<BYTE> bytes;
};

class RecordingSink : public CBaseFilter {
 public:
  explicit RecordingSink(REFCLSID clsid = CLSID_RecordingSink);
  ~RecordingSink() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* Input();

  std::vector<SinkEvent> Events();
  std::vector<SinkEvent> Samples();
  // Bounded waits (the long test bound): true when it happened.
  bool WaitForEvents(const std::function<bool(const std::vector<SinkEvent>&)>& done);
  bool WaitForEndOfStream();
  bool WaitForSamples(std::size_t count);
  void ClearEvents();

  // Receive waits (until Unblock, a flush or a stop) before it records.
  void Block(bool block);
  // Received samples are kept (not given back to the allocator) until Release, a flush or a stop.
  void HoldSamples(bool hold);
  void ReleaseHeld();
  // From the `count`-th sample on, Receive answers `error`.
  void FailFrom(std::size_t count, HRESULT error);
  // Whether a Receive is waiting now.
  bool IsBlockedInReceive();

 private:
  class Pin;
  friend class Pin;
  HRESULT OnReceive(IMediaSample* sample);
  void Add(SinkEvent event);
  void Unwind();  // a flush or a stop: what waits or is held goes

  CCritSec filterLock_;
  std::unique_ptr<Pin> pin_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<SinkEvent> events_;
  std::vector<IMediaSample*> held_;
  bool block_ = false;
  bool hold_ = false;
  bool waiting_ = false;
  std::size_t received_ = 0;
  std::size_t failFrom_ = SIZE_MAX;
  HRESULT failure_ = S_OK;
  std::uint64_t unwinds_ = 0;
};

}  // namespace splittertest
