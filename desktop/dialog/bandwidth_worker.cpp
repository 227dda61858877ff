/*
 * Runs one delayed engine query on a worker thread. Run sleeps on a condition variable, then
 * queries and posts; Stop sets the flag, wakes it and joins.
 */
#include "dialog/bandwidth_worker.h"

#include <chrono>

#include "common/debuglog.h"
#include "dialog/engine_control.h"
#include "ui/dispatch_client.h"
#include "winbase/message.h"

namespace tavoran {

void BandwidthWorker::Start(IDispatch* control, HWND dialog, DWORD checkTime) {
  // Assigning to a std::thread that is still joinable would end the program.
  Stop();
  stop_ = false;
  thread_ = std::thread(&BandwidthWorker::Run, this, CComPtr<IDispatch>(control), dialog, checkTime);
}

void BandwidthWorker::Stop() {
  {
    // Setting the flag under the lock keeps it from slipping between Run's check and its sleep,
    // which would lose the wake-up.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BandwidthWorker::Run(CComPtr<IDispatch> control, HWND dialog, DWORD checkTime) {
  {
    std::unique_lock lock(mutex_);
    if (stopped_.wait_for(lock, std::chrono::milliseconds(checkTime), [this] { return stop_; })) return;
  }
  // A failed query posts 0, which the dialog reports as no estimate.
  LONG recommended = 0;
  try {
    recommended = QueryStopBandwidthChecker(control);
  } catch (const ui::DispatchException& e) {
    orvaDbgLog(TRACE, 1, L"StopBandwidthChecker failed 0x%x\n", static_cast<unsigned>(e.m_scError));
  }
  orvaDbgLog(TRACE, 1, L"Recommended Bitrate: %d\n", static_cast<int>(recommended));
  PostMessageW(dialog, kBandwidthResultMessage, static_cast<WPARAM>(recommended), 0);
}

}  // namespace tavoran
