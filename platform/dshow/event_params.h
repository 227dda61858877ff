// Graph events whose parameters point into the raising filter's memory. The
// filter's memory is only sure to hold what the event reports while Notify
// runs, and the host reads the event later on its own thread, so the graph
// copies what such a parameter points to when the event is raised. One table
// lists these codes and their payloads; everything else is queued as it came.
#pragma once

#include "winbase/types.h"

namespace dshow {

struct GraphEvent {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

// The event with every pointed-to parameter of a listed code replaced by a
// copy the graph owns (null stays null). Throws std::bad_alloc.
GraphEvent CopyEventParams(const GraphEvent& raised);

// Frees the copies CopyEventParams made for this event; events of codes
// outside the table own nothing.
void FreeEventParams(const GraphEvent& event);

}  // namespace dshow
