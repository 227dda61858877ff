// castctl's sink of the control's host events: prints each one as a line
// ("event TYPE TEXT", "stop CODE") and remembers that the control stopped.
//
// Threads: the control fires its events on the thread that pumps its window,
// castctl's main thread; the sink has no lock.
#pragma once

#include <functional>
#include <ostream>

#include "tools/castctl/host_event_sink.h"

namespace castctl {

class EventPrinter final : public HostEventSink {
 public:
  // `onStop` runs after the stop line is printed.
  EventPrinter(std::ostream& out, std::function<void()> onStop);

  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

  bool Stopped() const { return stopped_; }

 private:
  std::ostream& out_;
  std::function<void()> onStop_;
  bool stopped_ = false;
};

}  // namespace castctl
