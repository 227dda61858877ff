// The bandwidth check's worker: it lets the engine's test broadcast run for
// its time (or until it is stopped), asks the engine for the recommended
// bitrate and posts it to the dialog as WM_APP + 1 (wParam: the bitrate).
// Stopped, it asks nothing and posts nothing; the dialog stops it before it
// ends, so the worker never reaches a dialog that is gone.
//
// Threads: Start and Stop on the UI thread; the worker calls the engine
// through its own reference of the control and only posts to the dialog. The
// stop flag is guarded by mutex_ (the only lock).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "winbase/message.h"
#include "winbase/types.h"

namespace tavoran {

inline constexpr UINT kBandwidthResultMessage = WM_APP + 1;
inline constexpr DWORD kBandwidthCheckTime = 20000;

class BandwidthWorker {
 public:
  ~BandwidthWorker() { Stop(); }

  // Starts a check (a running one is stopped first).
  void Start(IDispatch* control, HWND dialog, DWORD checkTime = kBandwidthCheckTime);
  // Ends the worker and waits for it.
  void Stop();

 private:
  void Run(CComPtr<IDispatch> control, HWND dialog, DWORD checkTime);

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tavoran
