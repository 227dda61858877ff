// The module's debug log: printf-style messages tagged with a category mask and
// a level, written when the module's registry configuration asks for them, to a
// rotating log file, the console (standard output) or the debugger output
// (standard error). Every module links its own copy, so each module has its own
// log state, its own registry key "SOFTWARE\DebugOrva\<module file>" and its
// own output.
//
// Threads: any thread may log at any time; each line is formatted in the
// caller's buffer and written with one write call. When a host has set an
// external lock, every write enters it (the only lock taken on the write path).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "winbase/guid.h"
#include "winbase/types.h"

class COwnedLock;

// One bit per category in a message's category mask; the names are also the
// registry value names. Bits above 0x80 carry no category.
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

// Initialisation and end. The first call reads the registry configuration and
// opens the configured target; later calls do nothing. The module path comes
// from `name` when given, else from the module handle.
void orvaDbgInitialise(HMODULE module);
void orvaDbgInitialiseModule(HMODULE module, const wchar_t* name);
void orvaDbgInitialiseModule(const wchar_t* name);
void orvaDbgTerminate();

// True when a message of that category mask and level is to be written.
bool orvaDbgCheckModuleLevel(DWORD categoryMask, DWORD level);

// Writers: each returns the result of the final write, or 0 when nothing was
// written (also for a null format). A message ending in a backslash is
// continued by the next one.
int orvaDbgLog(DWORD categoryMask, DWORD level, const wchar_t* format, ...);
int orvaDbgLogA(DWORD categoryMask, DWORD level, const char* format, ...);
int orvaDbgLogTrace(DWORD level, const wchar_t* format, ...);
int orvaDbgLogV(DWORD categoryMask, DWORD level, const wchar_t* format, va_list args);
// Always prefix, text and CR LF: raw lines and continuations do not apply.
int orvaDbgLogDirectA(DWORD categoryMask, DWORD level, const char* format, ...);
// Format and write one line without the level test.
int orvaDbgVLog(const wchar_t* format, va_list args);
int orvaDbgVLogA(const char* format, va_list args);
// Write a text unchanged to the output, else to the debugger output.
int orvaDbgOutString(const wchar_t* text);
int orvaDbgOutStringA(const char* text);

// Targets. "Console" (any case) is standard output; "Debug", "Debugger" or
// "Deb" (any case) the debugger output; anything else a file opened for
// appending. Each opening writes the banner lines.
void orvaDbgLogToFile(const wchar_t* name);
void orvaDbgLogToFileA(const char* name);
void orvaDbgOpenConsole();
// 1 when there was no output, else 0.
int orvaDbgCloseLog();
// Renames <base>.log to <base>.1.log and so on; the oldest of `generations`
// is deleted. The base is the path without the extension of its file name.
// -1 for an empty path, else 0.
int orvaDbgRotateLogFiles(const wchar_t* path, int generations);

// A host redirects the module's log to a file of its choice (rotated, opened
// with the banner; TRACE, ERROR and CUSTOM1 get `level`; `lock` guards every
// write), or with the empty name gives it back to the registry configuration.
// Returns 0.
int orvaDbgSetLogFile(const wchar_t* name, DWORD level, COwnedLock* lock);
// The same for a handle the host opened and keeps owning; INVALID_HANDLE_VALUE
// gives the log back; a null handle only closes the current output and
// returns 1; else 0.
int orvaDbgSetLogHandle(HANDLE handle, DWORD level, COwnedLock* lock);

// Setters and queries.
void orvaDbgSetLevels(DWORD categoryMask, DWORD level);
void orvaDbgSetTimeout(DWORD milliseconds);
void orvaDbgSetLogLock(COwnedLock* lock);
void orvaDbgSetLoggingEnabled(bool on);
void orvaDbgSetRawMode(bool on);
// Replaces the output handle and nothing else.
void orvaDbgSetRawLogHandle(HANDLE handle);
HANDLE orvaDbgGetLogHandle();
bool orvaDbgIsLogOpen();
// The name of the target opened last, cut to count - 1 characters and terminated.
void orvaDbgGetLogFileName(wchar_t* buffer, std::size_t count);
// The target name up to its last slash or backslash, terminated. The target
// name never exceeds MAX_PATH - 1 characters, so a MAX_PATH buffer is enough.
void orvaDbgGetLogDirectory(wchar_t* buffer, std::size_t count = MAX_PATH);
// The same for any path; returns the number of characters copied.
int orvaDbgGetPathDirectory(const wchar_t* path, wchar_t* buffer, std::size_t count = MAX_PATH);

// Diagnostics. Without a display the assertion reports are logged at ERROR
// level 0 and the program continues.
void orvaDbgAssert(const wchar_t* conditionText, const wchar_t* fileName, int line);
void orvaDbgBreakPoint(const wchar_t* conditionText, const wchar_t* fileName, int line);
void orvaDbgKernelAssert(const wchar_t* conditionText, const wchar_t* fileName, int line);

// Shows a message box through the user-interface layer and returns its answer.
using OrvaDbgMessageBoxHandler = int (*)(HWND window, const wchar_t* text, const wchar_t* caption, UINT type);
// A user-interface layer installs its message box here (null removes it).
void orvaDbgSetMessageBoxHandler(OrvaDbgMessageBoxHandler handler);
// Runs the installed message box on a thread of its own and waits for its
// answer; without one (or without a thread) it logs the text and returns 2
// (IDCANCEL).
int orvaDbgMessageBox(HWND window, const wchar_t* text, const wchar_t* caption, UINT type);

// Waits with the configured time-out, again for as long as the wait times out.
DWORD orvaDbgWaitForSingleObject(HANDLE handle);
DWORD orvaDbgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll);

// The GUID's registry text in a new buffer of 128 characters, or null when it
// cannot be allocated. The caller frees it with delete[].
wchar_t* orvaDbgGuidToString(REFGUID guid);

// Dumps of media types and capture capabilities, written at CUSTOM1 level 2
// (the cropping details of the capabilities at level 3); nothing is written
// unless CUSTOM1 is configured at level 2 or more.
struct AM_MEDIA_TYPE;
struct BITMAPINFOHEADER;
struct VIDEO_STREAM_CONFIG_CAPS;
void orvaDbgDisplayType(const AM_MEDIA_TYPE* mediaType);
void orvaDbgDisplayBitmapInfo(const BITMAPINFOHEADER* header);
void orvaDbgDisplayConfigCaps(const VIDEO_STREAM_CONFIG_CAPS* caps);

// Packs the *.log files of the path's folder (the path itself when it is a
// folder) under their bare names into the ZIP archive `archiveName` created in
// that folder, with Deflate. Unless `all`, the numbered generations
// <base>.<digit>.log are left out. True when the archive was written.
bool orvaDbgArchiveLogs(const wchar_t* path, const wchar_t* archiveName, bool all);
