// SharedUnitReader: one MediaFileReader shared by the pins of a source, so the
// file is read and demultiplexed once however many streams go out. Each pin
// asks for the next unit of its own stream; units of the other streams read
// on the way wait in their streams' queues until those pins ask. A pin whose
// downstream holds back never stalls the others: its units queue meanwhile
// (libavformat hands out units in about decode order, so the queue holds
// what lies between the two pins' times). End and failure reach each stream
// after every unit queued for it.
//
// Threads: any thread; one lock guards the reader and the queues.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "dshow/filters/media_file_reader.h"

namespace dshowfilters {

class SharedUnitReader {
 public:
  // Reads the units of `streams` (file indices) from `reader`.
  SharedUnitReader(std::unique_ptr<MediaFileReader> reader, std::span<const int> streams);

  // The next unit of `stream`, else the end or the failure (with its reason).
  MediaFileReader::Result ReadUnit(int stream, AccessUnit* unit, std::string* error);
  // `stream` is no longer read: its queued units go, and it is not read further.
  void Release(int stream);

 private:
  std::mutex lock_;
  std::unique_ptr<MediaFileReader> reader_;
  std::map<int, std::deque<AccessUnit>> queues_;  // by stream index: the streams still read
};

}  // namespace dshowfilters
