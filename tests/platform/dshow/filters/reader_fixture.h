// Opening a media file reader in a test: the reader, or null with a test failure naming the reason.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dshow/filters/media_file_reader.h"

namespace orvatest {

inline std::unique_ptr<dshowfilters::MediaFileReader> OpenReaderOrFail(const std::filesystem::path& path) {
  std::string error;
  auto reader = dshowfilters::MediaFileReader::Open(path.string(), &error);
  EXPECT_TRUE(reader) << error;
  return reader;
}

}  // namespace orvatest
