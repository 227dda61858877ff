// The tee in a graph fed by a push source, with probe renderers on its
// outputs, and the frames the tests push through it.
#pragma once

#include <memory>
#include <vector>

#include "core/plugins/processing/fanout/tee_filter.h"
#include "graph_harness.h"
#include "probe_renderer.h"
#include "push_source.h"

namespace processingtest {

// A FORMAT_VideoInfo type; RGB bottom-up unless `topDown`.
CMediaType VideoType(const GUID& subtype, int width, int height, bool topDown = false);
// Bytes that differ from frame to frame and from row to row.
std::vector<BYTE> TestFrame(std::size_t bytes, int number);

class TeeGraphTest : public GraphTest {
 protected:
  // Adds the source (of that type) and the tee, and connects them.
  void ConnectSource(const CMediaType& type, LONG bufferBytes);
  // A renderer connected to the tee's free output pin.
  ProbeRenderer* ConnectRenderer(const ProbeOptions& options);
  CComPtr<IPin> TeeOutput(int index) { return PinAt(tee.ref, index + 1); }

  Held<CTee> tee{new CTee(nullptr)};
  std::unique_ptr<Held<PushSource>> source;
  std::vector<Held<ProbeRenderer>> renderers;
};

}  // namespace processingtest
