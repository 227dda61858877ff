// Filters and a graph for the video filter and encoder tests: a source that
// delivers given frames with given times, a sink that records every sample
// (and can take or refuse a new type on its running connection), video
// media types, and a graph manager run to its end.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "com/comptr.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/inputpin.h"
#include "strmbase/source.h"

namespace videotest {

inline constexpr CLSID CLSID_FrameSource = com::GuidLiteral("{6A51C2B8-0F7E-4E0E-9D5C-6B1E2A8C0001}");
inline constexpr CLSID CLSID_SampleSink = com::GuidLiteral("{6A51C2B8-0F7E-4E0E-9D5C-6B1E2A8C0002}");

// Bits per pixel of an uncompressed subtype (12 for the 4:2:0 ones).
WORD BitCountOf(const GUID& subtype);
// A video type of an uncompressed subtype; `height` negative for top-down
// RGB. VideoInfo2 types carry `interlaceFlags` and a 4:3 picture aspect.
CMediaType VideoType(const GUID& subtype, int width, int height, bool videoInfo2 = false,
                     REFERENCE_TIME avgTimePerFrame = 400000, DWORD interlaceFlags = 0);

struct Frame {
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool timed = true;
  bool discontinuity = false;
  DWORD streamId = 0;  // AM_STREAM_MEDIA
};

// One output pin of a fixed type delivering the frames in order, then end of stream.
class FrameSource : public CSource {
 public:
  // `beforeFrame` runs on the streaming thread before frame n is delivered.
  FrameSource(const CMediaType& type, std::vector<Frame> frames, std::function<void(size_t n)> beforeFrame = {});
  IPin* Output() { return m_paStreams[0]; }
  // Live: each frame waits until the running graph's stream time reaches its start.
  void SetLive(bool live) { live_ = live; }

 private:
  class Stream;
  // Waits for the frame's time; false when a command for the worker came first.
  bool WaitUntilDue(REFERENCE_TIME start, CSourceStream* stream);
  std::atomic<bool> live_{false};
};

struct Received {
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool timed = false;
  bool stopped = false;  // a stop time came with it
  bool sync = false;
  bool discontinuity = false;
};

// One input pin taking the types `accepts` lets through (any video by default);
// a type a sample brings becomes the connection's.
class SampleSink : public CBaseFilter {
 public:
  explicit SampleSink(std::function<bool(const CMediaType&)> accepts = {}, REFCLSID clsid = CLSID_SampleSink);
  ~SampleSink() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* Input();

  // A new type offered on the running connection is taken (true) or refused.
  void TakeNewTypes(bool take);
  // From the `count`-th sample on, Receive answers `error` and records nothing.
  void RefuseFrom(size_t count, HRESULT error);
  // The Receive of the sample at index `count` records it and waits until LetGo: a downstream that stalls.
  void HoldSample(size_t count);
  // True once a Receive waits in the hold (waiting with the long bound).
  bool WaitUntilHolding();
  // Lets the held Receive return; none is held after it.
  void LetGo();
  std::vector<Received> Samples();
  CMediaType ConnectionType();
  bool WaitForEndOfStream();

 private:
  class Pin;
  friend class Pin;
  void Record(Received sample);
  // Waits while the sample just recorded is the held one.
  void HoldIfAsked();
  void End();
  // What Receive answers now instead of recording; S_OK to record.
  HRESULT Refusal();

  CCritSec filterLock_;
  Pin* pin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> samples_;
  bool ended_ = false;
  size_t refuseFrom_ = SIZE_MAX;  // under mutex_
  size_t hold_ = SIZE_MAX;        // under mutex_
  bool holding_ = false;          // under mutex_
  HRESULT refusal_ = S_OK;
};

// The first pin of that direction that is not connected yet.
CComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction);

// A filter of a module file (the loader maps ".ax" to ".so") made by its
// class factory, as the engine makes the modules it loads; null on failure.
CComPtr<IBaseFilter> FilterFromModule(const wchar_t* moduleFile, REFCLSID clsid);

// Calls the module file's DllRegisterServer (the module stays loaded); E_FAIL when it has none.
HRESULT RegisterModule(const wchar_t* moduleFile);
// The class of the filter whose output pin `input` is connected to; GUID_NULL when none.
CLSID UpstreamFilterClass(IPin* input);
// The platform's demux source with `file` loaded; null on failure. COM must be started.
CComPtr<IBaseFilter> DemuxSourceOn(const std::filesystem::path& file);

// A graph manager on this thread's COM apartment.
class VideoGraph {
 public:
  VideoGraph();
  ~VideoGraph();
  VideoGraph(const VideoGraph&) = delete;
  VideoGraph& operator=(const VideoGraph&) = delete;

  IGraphBuilder* Graph() { return graph_; }
  HRESULT Add(IBaseFilter* filter, const wchar_t* name);
  // With a type: exactly that type; without: the pins agree one.
  HRESULT Connect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type = nullptr);

  using EventHandler = std::function<void(LONG code, LONG_PTR param1, LONG_PTR param2)>;
  // Runs until EC_COMPLETE (S_OK), EC_ERRORABORT (its HRESULT), a failing
  // Run, or `limitMs` (E_ABORT); every event goes to `onEvent` first. Stops
  // the graph before it returns.
  HRESULT RunToEnd(int limitMs, const EventHandler& onEvent = {});

 private:
  bool initialised_ = false;
  CComPtr<IGraphBuilder> graph_;
};

}  // namespace videotest
