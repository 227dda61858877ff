// Interval statistics of a video filter's streaming thread: time idle,
// processing and delivering, and frames in, out, dropped and failed, handed
// to the filter (and from there to the graph as EC_CODEC_STATISTICS) at the
// first state change after each interval has run out.
//
// Threads: no lock of its own. The filter calls it from its streaming
// thread and from starting and stopping, all under its codec lock.
#pragma once

#include <climits>
#include <functional>

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/types.h"

// Graph event of a finished interval: param1 points to the
// CodecStatisticsReport, param2 is the sending filter's IBaseFilter.
inline constexpr LONG EC_CODEC_STATISTICS = 0x80C9;

struct CodecStatisticsReport {
  LONGLONG Interval;  // milliseconds the interval lasted
  LONGLONG Idle;      // milliseconds in each state
  LONGLONG Process;
  LONGLONG Deliver;
  LONGLONG In;  // frames
  LONGLONG Out;
  LONGLONG Drop;
  LONGLONG Fail;
};
static_assert(sizeof(CodecStatisticsReport) == 64);

// How the statistics hand a finished interval to their filter.
struct ICodecStatisticsSink {
  // True when the report was delivered.
  virtual bool OnStatistics(const CodecStatisticsReport* report) = 0;

 protected:
  ~ICodecStatisticsSink() = default;
};

// The host's switch for a filter's statistics; they take effect when streaming next starts.
ORVA_INTERFACE(IOrvaCodecStatistics, "60D60E3B-9A3D-4201-9851-82667041D307") : public IUnknown {
  virtual HRESULT GetStatisticsMode(int* on, int* intervalSeconds) = 0;
  virtual HRESULT SetStatisticsMode(int on, int intervalSeconds) = 0;
};

class CCodecStatistics {
 public:
  enum State : int { kIdle = 0, kProcessing = 1, kDelivering = 2 };
  enum Counter : int { kIn = 0, kOut = 1, kDrop = 2, kFail = 3 };

  // The performance counter and its ticks per second; the filter's statistics
  // read QueryPerformanceCounter, tests a counter of their own.
  struct Clock {
    std::function<LONGLONG()> counter;
    std::function<LONGLONG()> frequency;
  };
  static Clock PerformanceCounter();

  explicit CCodecStatistics(Clock clock = PerformanceCounter()) : clock_(std::move(clock)) {}
  virtual ~CCodecStatistics() = default;

  void Init(ICodecStatisticsSink* sink);
  // Starts measuring with reports every `intervalMs`; below 1 nothing starts.
  void Start(int intervalMs);
  void SetState(int state, bool force);
  // Adds n (below 0: nothing) frames to a counter.
  void Count(int counter, int n);
  // Closes the running state, reports the rest of the interval and stops.
  void Stop();
  bool Running() const { return running_; }

 private:
  void Report(LONGLONG now, bool force);
  void Reset();
  bool HasFrequency();

  Clock clock_;
  bool running_ = false;
  ICodecStatisticsSink* sink_ = nullptr;
  LONGLONG intervalMs_ = 0;
  LONGLONG frequency_ = 0;
  int state_ = kIdle;
  LONGLONG lastChange_ = LLONG_MIN;
  LONGLONG intervalStart_ = LLONG_MIN;
  // One spare value, idle, processing and delivering ticks, In, Out, Drop, Fail.
  LONGLONG accumulators_[8] = {};
  CodecStatisticsReport report_{};
};
