// Multicast runs only inside a network namespace this test makes, whose only
// interface is its own loopback, so no datagram can leave the machine: the
// outer test makes the namespace and runs this program again inside it with
// an environment flag, which lets the inner test run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/registry_settings.h"
#include "core/plugins/tspush/net/udp_sender.h"
#include "support/network_namespace.h"
#include "support/temp_dir.h"
#include "udp_receiver.h"

namespace udptest {
namespace {

constexpr const char* kInsideFlag = "ORVA_UDP_NETNS_TEST";
constexpr const char* kGroup = "239.255.42.1";
constexpr int kPacketBytes = 1316;

bool LoopbackHasGroup() {
  return orvatest::RunCommandOutput("ip maddr show dev lo").find(std::string("inet  ") + kGroup) != std::string::npos;
}

// Joins the group, delivers every datagram to it with the multicast TTL in
// effect, and leaves it on Close.
void SendToGroup(const char* localInterface, int expectedTtl) {
  UdpReceiver receiver(kGroup);  // no membership of its own: it hears the group through the sender's
  CUDPSender sender;
  ASSERT_TRUE(sender.Init(localInterface, kGroup, receiver.Port()));
  EXPECT_TRUE(LoopbackHasGroup());
  constexpr int kCount = 20;
  for (int i = 0; i < kCount; ++i) {
    const Bytes data(kPacketBytes, static_cast<unsigned char>(i));
    ASSERT_TRUE(sender.Send(data.data(), kPacketBytes, kPacketBytes));
  }
  for (int i = 0; i < kCount; ++i) {
    const auto datagram = receiver.Receive();
    ASSERT_TRUE(datagram) << "datagram " << i << " missing";
    EXPECT_EQ(datagram->bytes, Bytes(kPacketBytes, static_cast<unsigned char>(i)));
    EXPECT_EQ(datagram->ttl, expectedTtl);
  }
  EXPECT_TRUE(sender.Close());
  EXPECT_FALSE(LoopbackHasGroup());
}

TEST(UdpSenderInNamespaceTest, JoinsSendsToAndLeavesAMulticastGroup) {
  if (!std::getenv(kInsideFlag)) GTEST_SKIP() << "runs only inside the namespace UdpSenderMulticastTest makes";
  // Nothing is sent unless the loopback is the only interface.
  CUDPBase base;
  ASSERT_EQ(base.GetNumOfAvailableInterfaces(), 1);
  char address[16];
  ASSERT_TRUE(base.GetInterfaceAddress(address, sizeof(address), 0));
  ASSERT_STREQ(address, "127.0.0.1");

  {
    SCOPED_TRACE("default interface, default TTL");
    SendToGroup("", 32);
  }
  {
    SCOPED_TRACE("bound to the loopback, \"MulticastTTL\" 7");
    setRegistryDword(L"SOFTWARE\\orvantis\\UDP", L"MulticastTTL", 7);
    SendToGroup("127.0.0.1", 7);
  }
}

TEST(UdpSenderMulticastTest, MulticastInsideANetworkNamespace) {
  if (std::getenv(kInsideFlag)) GTEST_SKIP() << "already inside the namespace";
  const orvatest::NetworkNamespace ns("udp");
  if (!ns.Created()) GTEST_SKIP() << "no network namespace can be made here (ip netns add failed; needs root)";
  std::string output;
  ASSERT_EQ(ns.Run("ip link set lo up"), 0);
  ASSERT_EQ(ns.Run("ip link set lo multicast on"), 0);
  ASSERT_EQ(ns.Run("ip route add 224.0.0.0/4 dev lo", &output), 0) << output;
  const int status = ns.RunThisProgram(std::string(kInsideFlag) + "=1", "UdpSenderInNamespaceTest.*", &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[       OK ] UdpSenderInNamespaceTest.JoinsSendsToAndLeavesAMulticastGroup"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace udptest
