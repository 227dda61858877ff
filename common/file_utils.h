// Thin file helpers over the Win32 file API and C streams. None of them logs.
// The seek and position helpers keep the error of their last failure, which
// getLastFileError hands out once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "winbase/types.h"

// Open-and-close probes: 1 when the file could be opened so, else 0.
int fileExists(const wchar_t* name);          // existing file, for reading
int createEmptyFile(const wchar_t* name);     // created or emptied
int ensureFileWritable(const wchar_t* name);  // read and write, created when missing

// An existing file for reading, or INVALID_HANDLE_VALUE.
HANDLE openFileForRead(const wchar_t* name);
// A file created or emptied for writing, or INVALID_HANDLE_VALUE.
HANDLE createFileForWrite(const wchar_t* name);
BOOL closeFile(HANDLE file);
BOOL flushFile(HANDLE file);
// Sets the end of the file at the current position.
BOOL setFileEnd(HANDLE file);
void closeHandleIfSet(HANDLE handle);
BOOL readFileBytes(HANDLE file, void* buffer, DWORD count, DWORD* bytesRead);
BOOL writeFileBytes(HANDLE file, const void* buffer, DWORD count, DWORD* bytesWritten);

// 1, or 0 with the last file error set.
int seekFileStart(HANDLE file);
// Moves by `distance` from `origin` (FILE_BEGIN, FILE_CURRENT, FILE_END) and
// reports the new position when `newPosition` is given; 1, or 0 with the last
// file error set.
int seekFile(HANDLE file, LONGLONG distance, DWORD origin, LONGLONG* newPosition);
// The current position, or 0 with the last file error set.
LONGLONG getFilePosition(HANDLE file);
// Returns the last file error and clears it.
DWORD getLastFileError();

// File sizes, each also stored in `size` when given.
// -1 when the file cannot be opened.
LONGLONG getFileSizeByName(const wchar_t* name, LONGLONG* size);
// -1 when the file cannot be opened, after printing "Input file %s was not found.".
LONGLONG getFileSize(const wchar_t* name, LONGLONG* size);
// -2 when the query fails, 1 for a null handle.
LONGLONG getFileSizeByHandle(HANDLE file, LONGLONG* size);
// -1 for a null stream or a failure; the stream's position is kept.
LONGLONG getFileSizeByStream(FILE* stream, LONGLONG* size);

// The whole text file (UTF-8, CR LF read as LF) as one terminated wide text;
// null when the file cannot be opened or read.
std::unique_ptr<wchar_t[]> readTextFile(const wchar_t* name);

// Writes the bytes into a new file beside `name` (".NAME.PID.N.part") and
// renames it over `name`, so the file holds either what it held or all of the
// new bytes, never a part (also when the disk fills or the process ends
// midway, which may leave the ".part" file). True when done; false with the
// last error set, `name` unchanged and the new file removed. The new file
// keeps the permissions of the file it replaces; a file that did not exist
// gets `newFileMode` less the umask.
bool replaceFileContents(const wchar_t* name, const void* data, std::size_t size, unsigned newFileMode = 0666);

// Tests only: called after each block replaceFileContents wrote (null: none),
// so a test can stop a process in the middle of a write.
void setReplaceFileBlockHook(void (*hook)());
