// graphrun's property frame: the pages of one filter of the graph, shown
// modally on the UI thread (the main thread; natively when there is a
// display, else by the headless frame's policy).
//
// Threads: ShowFilterPages on the main thread; CloseFilterPages on any thread.
#pragma once

#include <string>

#include "com/comptr.h"
#include "command_line.h"
#include "strmbase/graph_interfaces.h"

namespace graphrun {

// Registers every module of the command line, so the frame can make their pages.
HRESULT RegisterModules(const Options& options, std::string* failure);
// The graph's filter of that class (null when there is none).
CComPtr<IBaseFilter> FindFilter(IGraphBuilder* graph, const FilterSpec& spec);
// Shows the filter's pages until the frame closes; S_FALSE when it has none.
HRESULT ShowFilterPages(IBaseFilter* filter);
// Asks an open frame to close (Cancel).
void CloseFilterPages();

}  // namespace graphrun
