// castctl's watch over the outputs of a run: a second sink of the control's
// host events that keeps each output's last connection status (the "11"
// events) and ends the run when a destination failed at start, unless the
// user asked to keep going. The lines themselves are the printer's.
//
// Threads: the control fires its events on castctl's main thread, which
// pumps its window; the watcher has no lock.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "tools/castctl/host_event_sink.h"

namespace castctl {

class RunWatcher final : public HostEventSink {
 public:
  // `endRun` runs when a destination failed at start and `keepGoing` is false.
  RunWatcher(bool keepGoing, std::function<void()> endRun);

  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

  // True when an output's last status is "failed" (at start) or "disconnected" (lost for good).
  bool OutputLost() const;
  // True once the watcher ended the run.
  bool EndedRun() const { return endedRun_; }

 private:
  void OnStatus(const std::string& json);

  const bool keepGoing_;
  std::function<void()> endRun_;
  std::map<std::string, std::string> statuses_;  // by sink id (as the JSON writes it)
  bool endedRun_ = false;
};

}  // namespace castctl
