// Destination texts of the outputs: "url+stream name" kept as its two parts.
// Under m_outputsLock (through UpdateOutput), a leaf lock.
#include "engine/pipeline/output_destination.h"

#include "engine/pipeline/graph_builder.h"

namespace engine {

OutputConfiguration SplitDestination(const std::wstring& text) {
  const std::size_t plus = text.find(L'+');
  OutputConfiguration output;
  output.url = text.substr(0, plus);
  if (plus != std::wstring::npos) output.streamName = text.substr(plus + 1);
  return output;
}

bool CGraphBuilder::StoreOutputDestination(int index, const std::wstring& text) {
  const OutputConfiguration parts = SplitDestination(text);
  return UpdateOutput(index, [&](OutputConfiguration& output) {
    output.url = parts.url;
    output.streamName = parts.streamName;
  });
}

}  // namespace engine
