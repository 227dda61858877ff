// graphrun's --prop and the TS writer's refusals: each failure names what failed.
#include <gtest/gtest.h>

#include "graphrun_process.h"
#include "ts_clips.h"
#include "ts_e2e_support.h"

namespace tse2e {
namespace {

TEST(GraphrunPropTest, WrongPropertiesAndDestinationsFailWithTheirName) {
  const auto clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  const std::string out = (ScratchDir() / "refused%s.ts").string();
  struct Case {
    std::string arguments;
    std::string message;
  };
  for (const Case& c : {
           Case{"--prop PROPID_orvaNoSuchThing=1", "unknown property PROPID_orvaNoSuchThing"},
           Case{"--prop PROPID_orvaUDPPacketSize=100", "the property PROPID_orvaUDPPacketSize=100 is refused"},
           Case{"--prop PROPID_orvaHLSWriterSegmentSize=ten",
                "the property PROPID_orvaHLSWriterSegmentSize=ten: not a value of this property"},
           // A segment pattern without an integer conversion is refused when the graph starts.
           Case{"--prop PROPID_orvaHLSWriterSegmentSize=10", "cannot run the graph"},
       }) {
    const e2e::GraphrunResult run = e2e::RunGraphrun(
        "--source " + clip.string() + " --sink " + kTsWriter + " --dest " + out + " " + c.arguments, 60);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tse2e
