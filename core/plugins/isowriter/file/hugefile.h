// The file object under the MP4 box writer: 64-bit positions, numbered renaming
// of an existing target, and write failures reported as named "error" events
// instead of exceptions.
//
// The file is opened for ordinary synchronous I/O: the overlapped and
// unbuffered modes of the original file layer have no use here (the box writer
// writes whole boxes and whole samples, and the page cache does the rest).
//
// Writes that fall inside the disk space kept ahead (Reserve) are gathered in
// a write buffer and reach the system in large writes: a recording's small
// audio samples one by one cost more in system calls than their bytes. Such a
// write cannot fail for want of room, which is what a write reports at once.
// The buffer is written out when it is full, before any move, read, resume or
// close, and on Flush (the recovery journal calls it before its own lines
// reach the system, so the journal never lists bytes the file does not hold).
//
// Threads: a hugefile belongs to one sink and is used by one thread at a time
// (the sink's multiplex thread, or its open and close calls); it has no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "winbase/types.h"

class hugefile {
 public:
  // Mode bits for Open.
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;
  static constexpr int kAppend = 6;      // open or create, positioned at the end
  static constexpr int kCreateNew = 11;  // read/write, only a file that does not exist yet
  static constexpr int kUpdate = 7;      // read/write, an existing file as it is

  hugefile() = default;
  ~hugefile();
  hugefile(const hugefile&) = delete;
  hugefile& operator=(const hugefile&) = delete;

  // Mode 1 opens an existing file for reading; 2 and 3 create or truncate;
  // 6 opens or creates and moves to the end; any other mode opens an existing
  // file. `name` is UTF-8. `attributes` 0 means FILE_ATTRIBUTE_NORMAL.
  bool Open(const char* name, int mode, DWORD attributes = 0);
  // False (and still open) when the handle could not be closed.
  bool Close();

  // Creates `name` for reading and writing, or, when it exists, the first
  // free "<stem>_<n><ext>" (n = 1..1000, numbered as renameIfExists does); an
  // existing file is never opened or replaced. The name taken goes to `taken`.
  bool OpenUnused(const char* name, std::string* taken);

  // Moves an existing `name` out of the way to the first free "<stem>_<n><ext>"
  // (n = 1..1000, inserted before the extension of the file name). True when
  // `name` is free afterwards.
  static bool renameIfExists(const char* name);

  // Absolute move; returns the new position (the old one when the move failed,
  // which also sets the end flag).
  uint64_t Seek(uint64_t position);
  // Seek, then `count` zero bytes written in blocks of at most 4096 bytes.
  // False when a block could not be written.
  bool SeekAndZeroFill(uint64_t position, uint64_t count);
  // Reads up to `count` bytes; sets the end flag when fewer came.
  DWORD Read(void* buffer, DWORD count);
  // Writes the whole buffer at the current position, retrying once after
  // 100 ms; returns the bytes written, 0 after the second failure (which sets
  // the error flag). Once the error flag is set nothing more is written (0 at
  // once) until the file is closed or opened again. Bytes inside the room kept
  // ahead may wait in the write buffer (see above).
  DWORD Write(const void* buffer, DWORD count);
  // Room for `count` bytes at the end of the write buffer, for a caller that
  // builds its bytes there instead of handing them to Write (one copy fewer);
  // CommitBufferSpace(count) then takes them as Write would. Null where Write
  // would not buffer them (outside the room kept ahead, too large, after a
  // failure, no memory): the caller then hands them to Write.
  BYTE* BufferSpace(DWORD count);
  void CommitBufferSpace(DWORD count) { buffered_ += count, position_ += count; }
  // Writes out what waits in the write buffer; false when that failed (which
  // sets the error flag and makes LostBufferedBytes true).
  bool Flush();

  // Keeps disk space up to `end` without changing the file's size (in steps,
  // so not every call reaches the disk): what is written up to there cannot
  // fail for want of room. A disk without that room fails it as a write fails
  // (the same two "error" events and the error flag); a file system that
  // keeps no space ahead takes it as done. Close gives back what is left.
  bool Reserve(uint64_t end);
  // After a failed write, for finishing the file with what it holds: writes
  // are taken again, and anything past `end` (a write that stopped halfway)
  // is cut off. False when the file could not be cut.
  bool Resume(uint64_t end);

  // A write from the write buffer failed: bytes Write had taken are not in
  // the file (cleared by Open).
  bool LostBufferedBytes() const { return lostBuffered_; }

  bool IsOpen() const { return open_; }
  bool IsEnd() const { return end_; }
  bool IsError() const { return error_; }
  uint64_t Position() const { return position_; }

 private:
  // One try and, after a pause, a second; the second failure is reported
  // and sets the error flag.
  template <class Operation>
  bool Retried(Operation operation);
  // Write without the buffer: at the system's file position, which is
  // position_ minus what the buffer holds.
  bool WriteThrough(const void* buffer, DWORD count);
  bool MoveTo(uint64_t position);

  std::unique_ptr<BYTE[]> buffer_;  // bytes written but not yet given to the system
  size_t buffered_ = 0;             // how many of them

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint64_t reserved_ = 0;  // disk space kept up to here
  bool reserving_ = true;  // the file system keeps space ahead
  uint64_t position_ = 0;
  bool end_ = true;
  bool open_ = false;
  bool error_ = false;
  bool lostBuffered_ = false;
};
