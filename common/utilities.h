// The small string, time, module and file utilities every module links, in one include.
#pragma once

#include "common/file_utils.h"
#include "common/module_utils.h"
#include "common/string_utils.h"
#include "common/time_utils.h"
