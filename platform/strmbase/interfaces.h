// Every interface, structure and constant of the media framework in one include.
#pragma once

#include "strmbase/capture_interfaces.h"
#include "strmbase/evcode.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/mapper.h"
#include "strmbase/mtype.h"
#include "strmbase/render_interfaces.h"
#include "strmbase/stream_interfaces.h"
#include "strmbase/uuids.h"
