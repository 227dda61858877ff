// Small filters for driving the base classes without a graph manager: a
// source that numbers its samples, a renderer that records what arrives, and
// helpers to connect and run chains of them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "com/comptr.h"
#include "strmbase/allocator.h"
#include "strmbase/basefilter.h"
#include "strmbase/inputpin.h"
#include "strmbase/source.h"
#include "strmbase/transform.h"
#include "strmbase/transip.h"

namespace strmbasetest {

inline constexpr CLSID CLSID_TestSource = com::GuidLiteral("{0B9D1D1E-3C51-4C1E-9F2C-2A7B6F6E0001}");
inline constexpr CLSID CLSID_TestRenderer = com::GuidLiteral("{0B9D1D1E-3C51-4C1E-9F2C-2A7B6F6E0002}");
inline constexpr CLSID CLSID_TestTransform = com::GuidLiteral("{0B9D1D1E-3C51-4C1E-9F2C-2A7B6F6E0003}");
inline constexpr CLSID CLSID_TestInPlace = com::GuidLiteral("{0B9D1D1E-3C51-4C1E-9F2C-2A7B6F6E0004}");

// A video type with a VIDEOINFOHEADER of the given subtype and size.
CMediaType VideoType(const GUID& subtype, LONG width = 16, LONG height = 16);

// What a test sample carries at the start of its buffer.
struct Payload {
  LONG index;   // the sample's number at the source
  LONG marks;   // incremented by each in-place filter it passes
};

// The samples' start time: one millisecond per sample.
inline REFERENCE_TIME SampleTime(LONG index) { return static_cast<REFERENCE_TIME>(index) * 10000; }

class TestSourceStream : public CSourceStream {
 public:
  TestSourceStream(HRESULT* hr, CSource* filter, const CMediaType& type, LONG count);
  // Fails the stream with `error` at sample `index` instead of delivering it.
  void FailAt(LONG index, HRESULT error);
  LONG Delivered() const { return next_; }
  // Waits (bounded) until the downstream pin refused a sample; true when it did.
  bool WaitForRefusal();

 protected:
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT GetMediaType(CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  CMediaType type_;
  const LONG count_;
  std::atomic<LONG> next_{0};
  LONG failAt_ = -1;
  HRESULT failWith_ = S_OK;
  std::atomic<bool> refused_{false};
};

class TestSource : public CSource {
 public:
  // A source with one stream of `count` samples of `type`.
  TestSource(const CMediaType& type, LONG count);
  TestSourceStream* Stream() { return static_cast<TestSourceStream*>(m_paStreams[0]); }
};

// Receives samples on one input pin that accepts a single subtype.
class TestRenderer : public CBaseFilter {
 public:
  explicit TestRenderer(const GUID& acceptedSubtype);
  ~TestRenderer() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* Input();

  // Indexes of the samples received, in order, with their marks and start times.
  std::vector<Payload> Received();
  std::vector<REFERENCE_TIME> StartTimes();
  int EndOfStreamCount();
  int FlushCount();
  void Clear();
  // Waits (bounded) until `count` samples arrived or end of stream; true when it happened.
  bool WaitForSamples(size_t count);
  bool WaitForEndOfStream();
  // While set, Receive waits until released: holds the upstream streaming thread.
  void HoldReceive(bool hold);

 private:
  class Pin;
  friend class Pin;
  HRESULT OnReceive(IMediaSample* sample);
  void OnEndOfStream();
  void OnFlush();

  CCritSec filterLock_;
  const GUID accepted_;
  Pin* pin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Payload> received_;
  std::vector<REFERENCE_TIME> startTimes_;
  int endOfStream_ = 0;
  int flushes_ = 0;
  bool hold_ = false;
};

// Turns RGB32 video into YUY2 video: copies the payload and adds 100 to its marks.
class TestTransform : public CTransformFilter {
 public:
  TestTransform();
  // Drops (Transform answers S_FALSE) the samples whose index is a multiple of `every`.
  void DropEvery(LONG every) { dropEvery_ = every; }

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

 private:
  LONG dropEvery_ = 0;
};

// Adds 1 to the marks of each YUY2 sample where it is.
class TestInPlace : public CTransInPlaceFilter {
 public:
  TestInPlace();
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT Transform(IMediaSample* sample) override;
};

// A filter object with the reference the test owns.
template <class T>
struct Owned {
  T* object;
  CComPtr<IBaseFilter> ref;
  explicit Owned(T* created) : object(created), ref(created) {}
  T* operator->() const { return object; }
};

// Connects an output pin to an input pin (a null type lets them agree one).
HRESULT Connect(CBaseFilter* upstream, int outputPin, CBaseFilter* downstream, int inputPin,
                const AM_MEDIA_TYPE* type = nullptr);
// Pauses (or runs) filters given from downstream to upstream, as a graph does.
HRESULT PauseAll(const std::vector<CBaseFilter*>& downstreamFirst);
HRESULT RunAll(const std::vector<CBaseFilter*>& downstreamFirst);
HRESULT StopAll(const std::vector<CBaseFilter*>& downstreamFirst);
// Breaks every connection of the filters' pins (both sides).
void DisconnectAll(const std::vector<CBaseFilter*>& filters);

}  // namespace strmbasetest
