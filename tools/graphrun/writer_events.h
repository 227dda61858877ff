// The writers' own graph events in readable form: the RTMP writer's
// connection status and statistics record, each with the sink id text they
// point to, and the MP4 writer's status with the finished file's name.
#pragma once

#include <optional>
#include <string>

#include "winbase/types.h"

namespace graphrun {

// "status=2 id=rtmp://host/app+stre****" or "id=... output_buffer_size=... ..."
// for EC_ORVA_RTMP_WRITER_STATUS and EC_ORVA_RTMP_WRITER_STATS, the stream
// name and the URL's query masked; nothing for other codes. The parameters
// are the graph's copies of what the writer raised. "status=2 file=NAME" or
// "status=0" for EC_ORVA_MP4_MUX_STATUS.
std::optional<std::string> DescribeWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

}  // namespace graphrun
