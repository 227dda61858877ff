/*
 * Deals one reader's units out to the streams that ask, parking those read for others in
 * per-stream queues.
 */
#include "dshow/filters/shared_unit_reader.h"

#include <vector>

namespace dshowfilters {

SharedUnitReader::SharedUnitReader(std::unique_ptr<MediaFileReader> reader, std::span<const int> streams)
    : reader_(std::move(reader)) {
  // Creates an empty queue; having one is what marks a stream as still read.
  for (int stream : streams) queues_[stream];
  reader_->SelectStreams(streams);
}

MediaFileReader::Result SharedUnitReader::ReadUnit(int stream, AccessUnit* unit, std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto own = queues_.find(stream);
  // Queued units were read earlier than whatever the reader gives next, so they go first to keep
  // the stream's order.
  if (own != queues_.end() && !own->second.empty()) {
    *unit = std::move(own->second.front());
    own->second.pop_front();
    return MediaFileReader::Result::kUnit;
  }
  for (;;) {
    const MediaFileReader::Result result = reader_->ReadUnit(unit, error);
    if (result != MediaFileReader::Result::kUnit || unit->streamIndex == stream) return result;
    const auto other = queues_.find(unit->streamIndex);
    // A unit whose stream has been released finds no queue and is dropped.
    if (other != queues_.end()) other->second.push_back(std::move(*unit));
  }
}

void SharedUnitReader::Release(int stream) {
  std::lock_guard<std::mutex> hold(lock_);
  queues_.erase(stream);
  std::vector<int> remaining;
  for (const auto& [index, queue] : queues_) remaining.push_back(index);
  reader_->SelectStreams(remaining);
}

}  // namespace dshowfilters
