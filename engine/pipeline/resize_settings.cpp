// The per-output resize size, by index or for every output (index below 0).
// The outputs are read and changed under m_outputsLock.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {

// Shared body of the two setters. It returns `value` even when the call is rejected, so a
// rejection shows only in the log.
int CGraphBuilder::SetResizeDimension(int output, int value, bool width) {
  const int outputs = GetOutputCount();
  orvaDbgLog(TRACE, 5, width ? L"SetVideoResizeWidth %d %d (%d)" : L"SetVideoResizeHeight %d %d (%d)", output, value,
             outputs);
  // A negative value is refused before ChangeOutputs runs, so no output is touched; 0 is accepted.
  // The conditional names the member itself, so the assignment lands in the chosen field of the
  // output.
  if (value < 0 ||
      !ChangeOutputs(output, [&](OutputConfiguration& o) { (width ? o.resizeWidth : o.resizeHeight) = value; })) {
    orvaDbgLog(TRACE, 1,
               width ? L"SetVideoResizeWidth %d failed, wrong index or wrong width"
                     : L"SetVideoResizeHeight %d failed, wrong index or wrong height",
               value);
  }
  return value;
}

int CGraphBuilder::SetVideoResizeWidth(int output, int value) { return SetResizeDimension(output, value, true); }
int CGraphBuilder::SetVideoResizeHeight(int output, int value) { return SetResizeDimension(output, value, false); }

// Reads through a pointer to member; for an index that matches no output, the answer is whatever
// OutputField gives.
int CGraphBuilder::GetVideoResizeWidth(int output) {
  const int value = OutputField(output, &OutputConfiguration::resizeWidth);
  orvaDbgLog(TRACE, 5, L"GetVideoResizeWidth %d = %d", output, value);
  return value;
}

int CGraphBuilder::GetVideoResizeHeight(int output) {
  const int value = OutputField(output, &OutputConfiguration::resizeHeight);
  orvaDbgLog(TRACE, 5, L"GetVideoResizeHeight %d = %d", output, value);
  return value;
}

}  // namespace engine
