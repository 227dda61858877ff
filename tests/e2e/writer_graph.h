// "demux source -> writer filter" built in this process, for runs that need a
// writer setting or operation no interface offers yet, or a callback the host
// registers in the writer's process. The graph runs until its end; a callback
// sees every event, and one called at a set time may act on the running writer.
#pragma once

#include <functional>
#include <string>

#include "com/comptr.h"
#include "com/cunknown.h"
#include "strmbase/graph_interfaces.h"

namespace e2e {

class WriterGraph {
 public:
  using EventHandler = std::function<void(LONG code, LONG_PTR param1, LONG_PTR param2)>;

  // Takes a reference on `writer` (a new filter without references).
  explicit WriterGraph(CUnknown* writer);
  ~WriterGraph();

  // Loads the clip (`live`: delivered in real time), connects video and
  // audio and sets the destination: an empty text, or what failed.
  std::string Build(const std::string& clip, bool live, const std::string& destination);
  // Runs to EC_COMPLETE (empty text) or an error, at most `limitMs`;
  // `onTime` runs once after `atMs`.
  std::string Run(int limitMs, const EventHandler& onEvent, int atMs = -1, const std::function<void()>& onTime = {});

 private:
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IBaseFilter> writer_;
  bool initialised_ = false;
};

}  // namespace e2e
