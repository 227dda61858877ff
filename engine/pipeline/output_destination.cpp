// Destination texts of the outputs: "url+stream name" kept as its two parts.
// Under m_outputsLock (through UpdateOutput), a leaf lock.
#include "engine/pipeline/graph_builder.h"

namespace engine {

bool CGraphBuilder::StoreOutputDestination(int index, const std::wstring& text) {
  const OutputConfiguration parts = SplitDestination(text);
  return UpdateOutput(index, [&](OutputConfiguration& output) {
    output.url = parts.url;
    output.streamName = parts.streamName;
  });
}

}  // namespace engine
