// What the TS writer's end-to-end runs share: the module, clips made by
// ffmpeg, readers of the written stream (ffprobe, the stream checker, the
// packets themselves) and a loopback receiver that keeps every datagram with
// its arrival time.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ts_test_support.h"
#include "udp_receiver.h"

namespace tse2e {

inline const std::string kTsWriter = "tspush.so:{2C6E92AB-523E-4C90-8A01-394FC0FC273C}";

using Bytes = std::vector<unsigned char>;

// ffmpeg -v error -y <arguments> <output>; false when it failed.
bool MakeClip(const std::string& arguments, const std::filesystem::path& output);
Bytes ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const Bytes& bytes);

// ffprobe's "-of flat" values of the programs and streams.
std::map<std::string, std::string> Probe(const std::filesystem::path& file, const std::string& format = "");
// Packets (access units) ffprobe reads in the first stream of that kind
// ("v", "a"); -1 when none. A source's packets are its frames, also those a
// decoder drops by the container's edit list (AAC priming).
int CountPackets(const std::filesystem::path& file, const std::string& kind, const std::string& format = "");
// What `ffmpeg -v warning` prints while decoding the whole file (empty: clean;
// cut to its first 2000 characters).
std::string DecodeWarnings(const std::filesystem::path& file, const std::string& format = "");

// The stream checker (ts_check.py): its exit status and output.
struct CheckResult {
  int status = -1;
  std::string output;
  int Count(const std::string& name) const;  // from the summary line, e.g. "null", "SDT"
};
CheckResult CheckStream(const std::filesystem::path& file, const std::string& arguments);

// One transport stream packet's header fields.
using tstest::ReadPackets;
using tstest::TsPacket;
// Bits per second from the first to the last PCR.
double RateFromPcrs(const std::vector<TsPacket>& packets);

// Collects every datagram sent to it on a thread of its own until Stop.
// Threads: the collecting thread alone touches the arrivals until Stop joins
// it; no lock.
class DatagramCollector {
 public:
  using Clock = std::chrono::steady_clock;
  struct Arrival {
    Bytes bytes;
    Clock::time_point time;
  };

  // On `port`, or on a free one for 0.
  explicit DatagramCollector(const std::string& address, int port = 0);
  ~DatagramCollector();
  int Port() const { return receiver_.Port(); }
  // Waits until nothing came for a short while, then stops; every datagram in order.
  std::vector<Arrival> Stop();

 private:
  udptest::UdpReceiver receiver_;
  std::atomic<bool> stopping_{false};
  std::vector<Arrival> arrivals_;  // the thread's until Stop
  std::thread thread_;
};

Bytes Concatenated(const std::vector<DatagramCollector::Arrival>& arrivals);

// Tests that send to fixed ports or to multicast groups run inside a network
// namespace the outer test makes, whose only interface is its own loopback,
// so no datagram can leave the machine and no port is taken from anyone.
bool InsideNamespace();
// Makes the namespace, runs the test program's tests that match `filter`
// inside it and deletes it; skips the caller when no namespace can be made.
void RunInsideNamespace(const std::string& filter);

}  // namespace tse2e
