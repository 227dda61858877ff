// Builds graphrun's graph: a demux source per file, the filters and the sink
// loaded from their modules, every source pin connected through the filters
// in order to the sink with intelligent connect.
#pragma once

#include <string>

#include "com/comptr.h"
#include "command_line.h"
#include "strmbase/graph_interfaces.h"

namespace graphrun {

// A source pin goes through each filter that takes it (on a free input pin)
// and on from that filter's first free output pin; every filter must take at
// least one stream, and the sink every stream. --dest goes to the sink's
// IFileSinkFilter and the --prop values to the filters' ICodecAPI before
// anything is connected. On failure: the HRESULT, with
// what failed in *failure.
HRESULT BuildGraph(IGraphBuilder* graph, const Options& options, CComPtr<IBaseFilter>& sink, std::string* failure);

}  // namespace graphrun
