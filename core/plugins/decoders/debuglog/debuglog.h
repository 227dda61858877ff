// The earlier build of the debug log and registry helpers that the decoder,
// encoder and splitter modules carry: narrow texts only, configured once at
// module load from "SOFTWARE\DebugOrva\<module file>" (current user) and
// "SOFTWARE\DebugOrva\GLOBAL" (local machine); no host-chosen file, no lock.
// Each module links its own copy and keeps its own state.
//
// Threads: any thread may log at any time; each line is formatted in the
// caller's buffer and written with one write call, so lines of two threads
// never mix. Initialisation runs on the loading thread before any filter exists.
#pragma once

#include <cstdarg>

#include "winbase/registry.h"
#include "winbase/types.h"

// One bit per category of a message's mask; the names are the registry value names.
enum LogCategory : DWORD {
  TIMING = 0x01,
  TRACE = 0x02,
  MEMORY = 0x04,
  LOCKING = 0x08,
  ERROR = 0x10,
  CUSTOM1 = 0x20,
  CUSTOM2 = 0x40,
  CUSTOM3 = 0x80,
};

// Reads the module's names, version and log configuration and opens the
// configured target; later calls return at once.
void orvaDbgInitialise(HMODULE instance);
// Writes the message when its level is 0 or at most the configured level of
// one of its categories.
void orvaDbgLog(DWORD categoryMask, DWORD level, const char* format, ...);
void orvaDbgLogTrace(DWORD level, const char* format, ...);
// Formats and writes one line without the level check: the prefix, the text
// (cut to the 2048-byte line), CR LF unless the text ends in a backslash.
void orvaDbgVLog(const char* format, va_list args);
// Opens a target: "Console", "Debug"/"Debugger"/"Deb" (any case) or a file
// appended to, then writes the start banner.
void orvaDbgLogToFile(const char* target);

// A REG_DWORD (or a REG_SZ read as a decimal number) of the current user's
// key, else the local machine's, else the default.
int getRegistryKey(const char* subKey, const char* valueName, int defaultValue);
// A string value (null sub key: "SOFTWARE\orvantis"): 0 with the buffer
// filled and *root set, or -1 with the buffer as it was and *root 0.
int getRegistryKey(const char* subKey, const char* valueName, char* buffer, DWORD bufferBytes, HKEY* root);
// Writes a REG_DWORD under the current user's key (created when missing);
// answers the value whether or not the write worked.
DWORD setRegistryDword(const char* subKey, const char* valueName, DWORD value);
