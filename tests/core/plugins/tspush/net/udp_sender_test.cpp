/*
 * Exercises the UDP sender over real loopback sockets. Each delivery test binds a receiver first,
 * initialises the sender with the port the system gave that receiver, sends, and then reads the
 * datagrams back to compare content, size, source and TTL. The failure tests check the return
 * values together with the text captured from the log. The last test asks the sender's base class
 * for the machine's interface addresses without opening a socket through Init.
 */
#include "core/plugins/tspush/net/udp_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "../../../../common/log_capture.h"
#include "udp_receiver.h"

namespace udptest {
namespace {

constexpr int kDatagramBytes = 1316;  // 7 transport stream packets

// Bytes count up from seed * 31 and wrap at 256: seed 1 starts 31, 32, 33 and seed 9 starts at 279
// - 256 = 23. Because 31 is odd, seeds less than 256 apart start with different bytes, so a lost
// or swapped datagram shows up as a content mismatch.
Bytes Pattern(int size, int seed) {
  Bytes bytes(size);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed * 31 + i);
  return bytes;
}

std::string Address(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
  return text;
}

// Every datagram arrives, whole and in order, with the TTL of 32, from every
// kind of local interface choice and from a host name as from an address.
TEST(UdpSenderTest, DeliversEveryDatagramToALoopbackReceiver) {
  struct Case {
    const char* localInterface;
    const char* host;
  };
  const Case cases[] = {
      {nullptr, "127.0.0.1"}, {"", "localhost"}, {"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "127.0.0.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.localInterface ? c.localInterface : "(null)") + " -> " + c.host);
    UdpReceiver receiver("127.0.0.1");
    CUDPSender sender;
    ASSERT_TRUE(sender.Init(c.localInterface, c.host, receiver.Port()));
    EXPECT_TRUE(sender.IsOpen());
    constexpr int kCount = 50;
    // All 50 datagrams, 65800 bytes of payload, are sent before the first is read, so they have to
    // wait in the receiver's socket buffer.
    for (int i = 0; i < kCount; ++i)
      ASSERT_TRUE(sender.Send(Pattern(kDatagramBytes, i).data(), kDatagramBytes, kDatagramBytes));
    for (int i = 0; i < kCount; ++i) {
      const auto datagram = receiver.Receive();
      ASSERT_TRUE(datagram) << "datagram " << i << " missing";
      EXPECT_EQ(datagram->bytes, Pattern(kDatagramBytes, i));
      EXPECT_EQ(Address(datagram->source), "127.0.0.1");
      EXPECT_NE(datagram->source.sin_port, 0);
      EXPECT_EQ(datagram->ttl, 32);
    }
  }
}

// A buffer larger than the largest datagram leaves in pieces of that size.
TEST(UdpSenderTest, SplitsABufferIntoDatagramsOfTheLargestSize) {
  UdpReceiver receiver("127.0.0.1");
  CUDPSender sender;
  ASSERT_TRUE(sender.Init(nullptr, "127.0.0.1", receiver.Port()));
  const Bytes buffer = Pattern(3000, 1);
  ASSERT_TRUE(sender.Send(buffer.data(), 3000, kDatagramBytes));
  Bytes joined;
  // 3000 bytes split at 1316 give 1316, 1316 and a remainder of 368. Joining the pieces in arrival
  // order must restore the buffer, which also catches overlaps and gaps.
  for (const int expected : {kDatagramBytes, kDatagramBytes, 3000 - 2 * kDatagramBytes}) {
    const auto datagram = receiver.Receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(static_cast<int>(datagram->bytes.size()), expected);
    joined.insert(joined.end(), datagram->bytes.begin(), datagram->bytes.end());
  }
  EXPECT_EQ(joined, buffer);
}

// A destination or interface that cannot be used fails Init with no socket
// left, so nothing can be sent.
TEST(UdpSenderTest, UnusableDestinationsAndInterfacesFailInit) {
  struct Case {
    const char* name;
    const char* localInterface;
    const char* host;
    int port;
    const char* logged;
  };
  const Case cases[] = {
      {"unresolvable host", nullptr, "no-such-host.invalid", 5000, "UDP server address: 255.255.255.255:5000"},
      {"address 0", nullptr, "0.0.0.0", 5000, "UDP server address: 0.0.0.0:5000"},
      {"limited broadcast", nullptr, "255.255.255.255", 5000, "UDP server address: 255.255.255.255:5000"},
      {"port 0", nullptr, "127.0.0.1", 0, "port 0 refused"},
      {"port above 65535", nullptr, "127.0.0.1", 65536, "port 65536 refused"},
      {"interface not on this machine", "192.0.2.1", "127.0.0.1", 5000, "bind to the interface - failed"},
      {"interface not an address", "eth0", "127.0.0.1", 5000, "bind to the interface - failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commontest::LogCapture log(3);
    // A new sender for each row keeps the state of one failed Init out of the next.
    CUDPSender sender;
    EXPECT_FALSE(sender.Init(c.localInterface, c.host, c.port));
    EXPECT_FALSE(sender.IsOpen());
    const Bytes data = Pattern(10, 0);
    EXPECT_FALSE(sender.Send(data.data(), 10, kDatagramBytes));
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
  }
}

// A datagram the system refuses is reported; the sender stays usable. After
// Close nothing is sent.
TEST(UdpSenderTest, FailedSendsAreReported) {
  UdpReceiver receiver("127.0.0.1");
  CUDPSender sender;
  ASSERT_TRUE(sender.Init(nullptr, "127.0.0.1", receiver.Port()));
  {
    commontest::LogCapture log(1);
    // An IPv4 datagram carries at most 65535 - 20 - 8 = 65507 bytes of UDP payload, so this is one
    // byte too many. The largest size passed to Send is 65508 as well; otherwise the buffer would
    // be split and sent.
    const Bytes tooLarge = Pattern(65508, 2);
    EXPECT_FALSE(sender.Send(tooLarge.data(), 65508, 65508));
    EXPECT_NE(log.Text().find("CUDPBase::Send: sendto FAILED 0x"), std::string::npos) << log.Text();
  }
  const Bytes data = Pattern(kDatagramBytes, 3);
  // A largest datagram size of 0 must be refused, as it could never use up the buffer.
  EXPECT_FALSE(sender.Send(data.data(), kDatagramBytes, 0));
  ASSERT_TRUE(sender.Send(data.data(), kDatagramBytes, kDatagramBytes));
  // The first datagram to arrive is the valid one, which shows that neither refused Send put
  // anything on the wire before it.
  const auto datagram = receiver.Receive();
  ASSERT_TRUE(datagram);
  EXPECT_EQ(datagram->bytes, data);

  EXPECT_TRUE(sender.Close());
  EXPECT_FALSE(sender.IsOpen());
  EXPECT_FALSE(sender.Send(data.data(), kDatagramBytes, kDatagramBytes));
  // The expected result is silence, so a short wait of 200 ms replaces the default of 2000 ms.
  EXPECT_FALSE(receiver.Receive(200));
}

TEST(UdpSenderTest, ListsTheInterfaceAddresses) {
  CUDPBase base;
  const int count = base.GetNumOfAvailableInterfaces();
  ASSERT_GE(count, 1);
  bool loopback = false;
  // Room for the longest dotted address, 15 characters, and its terminator.
  char text[16];
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(base.GetInterfaceAddress(text, sizeof(text), i));
    in_addr address;
    EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
    loopback = loopback || std::string(text) == "127.0.0.1";
  }
  EXPECT_TRUE(loopback);
  // Valid indexes run from 0 to count - 1, so count and -1 are the nearest ones outside the range.
  EXPECT_FALSE(base.GetInterfaceAddress(text, sizeof(text), count));
  EXPECT_FALSE(base.GetInterfaceAddress(text, sizeof(text), -1));
  EXPECT_FALSE(base.GetInterfaceAddress(text, 7, 0));  // no dotted address fits with its terminator
}

}  // namespace
}  // namespace udptest
