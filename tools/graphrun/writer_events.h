// The RTMP writer's own graph events in readable form: the connection status
// and the statistics record, each with the sink id text they point to.
#pragma once

#include <optional>
#include <string>

#include "winbase/types.h"

namespace graphrun {

// "status=2 id=rtmp://host/app+stre****" or "id=... output_buffer_size=... ..."
// for EC_ORVA_RTMP_WRITER_STATUS and EC_ORVA_RTMP_WRITER_STATS, the stream
// name and the URL's query masked; nothing for other codes. The parameters
// are the graph's copies of what the writer raised.
std::optional<std::string> DescribeWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

}  // namespace graphrun
