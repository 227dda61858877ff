/*
 * Checks how a destination text is split into scheme, host, path and port, when a destination
 * counts as network output, and how large a datagram becomes at a given mux rate. The tests call
 * free functions with fixed inputs, so no filter is created and no case depends on an earlier one.
 */
#include <gtest/gtest.h>

#include "core/plugins/tspush/filter/ts_destination.h"

namespace {

TEST(DestinationTest, SetDestTakesTheUrlApart) {
  struct Case {
    const char* text;
    LONG port;
    DestinationParts parts;
    bool elementaryStream;
  };
  // The port argument is only a fallback: 5000 in the first URL wins over 1234, while a URL
  // without a port keeps 1234. A text without a scheme goes whole into the host.
  for (const Case& c : {
           Case{"udp://239.0.0.1:5000", 1234, {"udp", "239.0.0.1", "", 5000}, false},
           Case{"udp://239.0.0.1/live/video.m2v", 1234, {"udp", "239.0.0.1", "live/video.m2v", 1234}, true},
           // A path after a port is dropped.
           Case{"udp://239.0.0.1:6000/video.m2v", 1234, {"udp", "239.0.0.1", "", 6000}, false},
           Case{"UDP://host/a+b", 7, {"UDP", "host", "a", 7}, false},
           Case{"/tmp/out.m2v", 1234, {"", "/tmp/out.m2v", "", 1234}, false},
       }) {
    const DestinationParts parts = SplitDestination(c.text, c.port);
    EXPECT_EQ(parts.scheme, c.parts.scheme) << c.text;
    EXPECT_EQ(parts.host, c.parts.host) << c.text;
    EXPECT_EQ(parts.path, c.parts.path) << c.text;
    EXPECT_EQ(parts.port, c.parts.port) << c.text;
    EXPECT_EQ(IsElementaryStreamPath(parts.path), c.elementaryStream) << c.text;
  }
}

TEST(DestinationTest, NetworkOutputSendsToTheUrlsHost) {
  EXPECT_TRUE(IsNetworkDestination("UDP://127.0.0.1:5000"));
  EXPECT_FALSE(IsNetworkDestination("/tmp/udp://x"));
  EXPECT_FALSE(IsNetworkDestination("c:/temp/test.mpg"));
  EXPECT_EQ(NetworkHost("udp://127.0.0.1:5000"), "127.0.0.1");
  EXPECT_EQ(NetworkHost("udp://host.example/path"), "host.example");
  // A host of 1200 characters is cut to 999, not refused.
  EXPECT_EQ(NetworkHost("udp://" + std::string(1200, 'h')).size(), 999u);
}

TEST(DestinationTest, TheDatagramGrowsWithTheMuxRate) {
  struct Case {
    LONG packetSize;
    LONG muxRate;
    LONG datagram;
  };
  // The mux rate sets a lower bound in whole 188-byte packets: 2500000 gives 50 * 188 = 9400 and
  // 5000000 gives 100 * 188 = 18800. A larger packet size wins, as 10000 does over 9400.
  for (const Case& c : {Case{1316, 0, 1316}, Case{1316, 2500000, 9400}, Case{10000, 4999999, 10000},
                        Case{1316, 5000000, 18800}, Case{37600, 5000000, 37600}, Case{188, 2499999, 188}}) {
    EXPECT_EQ(DatagramSize(c.packetSize, c.muxRate), c.datagram) << c.packetSize << " " << c.muxRate;
  }
}

}  // namespace
