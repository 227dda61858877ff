// The engine's outputs: at most ten, and grouped onto one encoder pair when
// their encoder kind, bitrates and resize size are equal.
#include "engine/pipeline/output_configuration.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using engine::OutputConfiguration;

engine::OutputConfiguration Output(int sinkType, int videoBitrate, int outputFrameRate = 0) {
  OutputConfiguration output;
  output.sinkType = sinkType;
  output.videoBitrate = videoBitrate;
  output.outputFrameRate = outputFrameRate;
  return output;
}

// The output indices of each group, in group order.
std::vector<std::vector<int>> Groups(std::vector<OutputConfiguration> outputs) {
  std::vector<std::vector<int>> groups;
  for (const auto& [key, group] : engine::GroupOutputs(outputs, [](const OutputConfiguration&) { return 0; })) {
    groups.push_back(group.outputs);
  }
  return groups;
}

TEST(OutputConfigurationTest, OutputsWithEqualEncoderSettingsShareAGroup) {
  using G = std::vector<std::vector<int>>;
  EXPECT_EQ(Groups({Output(1, 500000), Output(1, 500000)}), (G{{0, 1}}));
  EXPECT_EQ(Groups({Output(1, 500000), Output(1, 800000)}), (G{{0}, {1}}));
  EXPECT_EQ(Groups({Output(1, 800000), Output(1, 500000)}), (G{{1}, {0}}));  // ordered by video bitrate
  EXPECT_EQ(Groups({Output(1, 500000), Output(3, 500000)}), (G{{0, 1}}));    // RTMP and MP4 file: one encoder kind
  EXPECT_EQ(Groups({Output(1, 500000), Output(8, 500000)}), (G{{0}, {1}}));  // RTMP and MPEG-2 TS never share
  EXPECT_EQ(Groups({Output(1, 500000, 25), Output(1, 500000, 30)}), (G{{0, 1}}));  // the frame rate does not count
}

TEST(OutputConfigurationTest, EncoderKindsBySinkType) {
  const int kinds[] = {0, 0, 3, 0, 0, 5, 4, 6, 5, 0, 5, 0, 0, 4, 5, 7};
  for (int sinkType = 0; sinkType < 16; ++sinkType) {
    EXPECT_EQ(engine::EncoderKindForSinkType(sinkType), kinds[sinkType]) << sinkType;
  }
}

TEST_F(EngineTest, TheEleventhOutputIsRefused) {
  EXPECT_EQ(engine_->GetOutputCount(), 1);  // the settings reset adds one
  for (int i = 1; i < engine::kMaxOutputs; ++i) EXPECT_EQ(engine_->AddOutputConfiguration(), i);
  EXPECT_EQ(engine_->AddOutputConfiguration(), -1);
  EXPECT_EQ(engine_->GetOutputCount(), engine::kMaxOutputs);
  engine_->RemoveOutputConfiguration(engine::kMaxOutputs);  // outside the list: nothing changes
  EXPECT_EQ(engine_->GetOutputCount(), engine::kMaxOutputs);
  engine_->UpdateOutput(0, [](OutputConfiguration& output) {
    output.url = L"rtmp://127.0.0.1/live";
    output.streamName = L"stream";
  });
  EXPECT_EQ(engine_->GetOutputURL(0), L"rtmp://127.0.0.1/live+stream");
}

}  // namespace
}  // namespace enginetest
