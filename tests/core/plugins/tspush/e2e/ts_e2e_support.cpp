/*
 * Runs ffmpeg, ffprobe and the checker script as shell commands and turns their output into values
 * that tests compare. Transport packets are also parsed here directly, and the mux rate is
 * computed from their PCRs. DatagramCollector gathers datagrams on its own thread, and
 * Concatenated joins them into a stream for the same readers. For tests that need their own
 * network, the program starts itself again inside a namespace, with an environment variable
 * telling the inner run where it is.
 */
#include "ts_e2e_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "support/temp_dir.h"

namespace tse2e {
namespace {

constexpr const char* kInsideFlag = "ORVA_TSPUSH_NETNS_TEST";

std::string Quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }
std::string FormatOption(const std::string& format) { return format.empty() ? "" : "-f " + format + " "; }

}  // namespace

bool MakeClip(const std::string& arguments, const std::filesystem::path& output) {
  return orvatest::RunCommand("timeout -k 5 300 ffmpeg -nostdin -v error -y " + arguments + " " + Quoted(output)) == 0;
}

Bytes ReadFile(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::map<std::string, std::string> Probe(const std::filesystem::path& file, const std::string& format) {
  int status = -1;
  const std::string text = orvatest::RunCommandOutput("timeout -k 5 120 ffprobe -v error " + FormatOption(format) +
                                                          "-show_programs -show_streams -of flat " + Quoted(file),
                                                      &status);
  EXPECT_EQ(status, 0) << text;
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    // Strings come quoted and numbers bare: codec_type="video" is stored as video. Escapes inside
    // the quotes stay as printed.
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, equals)] = value;
  }
  return values;
}

int CountPackets(const std::filesystem::path& file, const std::string& kind, const std::string& format) {
  int status = -1;
  const std::string text = orvatest::RunCommandOutput(
      "timeout -k 5 120 ffprobe -v error -count_packets " + FormatOption(format) + "-select_streams " + kind +
          ":0 -show_entries stream=nb_read_packets -of csv=p=0 " + Quoted(file) + " | head -n 1",
      &status);
  // The shell reports the status of head, the pipeline's last command, so a failing ffprobe shows
  // up as empty text.
  if (status != 0 || text.empty()) return -1;
  return std::stoi(text);
}

std::string DecodeWarnings(const std::filesystem::path& file, const std::string& format) {
  // One decoding thread: with more threads than the picture has slices, ffmpeg's MPEG-2 decoder warns on
  // machines with many cores, which says nothing about the stream.
  const std::string text = orvatest::RunCommandOutput("timeout -k 5 120 ffmpeg -nostdin -v warning -threads 1 " +
                                                      FormatOption(format) + "-i " + Quoted(file) + " -f null - 2>&1");
  return text.substr(0, 2000);
}

int CheckResult::Count(const std::string& name) const {
  std::smatch match;
  // The first match counts: "null 12" gives 12 for null. The name goes into the pattern unescaped,
  // and -1 keeps a missing name apart from a count of 0.
  if (!std::regex_search(output, match, std::regex("\\b" + name + " (\\d+)"))) return -1;
  return std::stoi(match[1]);
}

CheckResult CheckStream(const std::filesystem::path& file, const std::string& arguments) {
  CheckResult result;
  result.output =
      orvatest::RunCommandOutput("python3 " TS_CHECK_SCRIPT " " + Quoted(file) + " " + arguments, &result.status);
  return result;
}

std::vector<TsPacket> ReadPackets(const Bytes& stream) {
  std::vector<TsPacket> packets;
  // Packets are cut every 188 bytes from offset 0, so the stream must begin on a packet boundary;
  // an incomplete tail is dropped.
  for (size_t offset = 0; offset + 188 <= stream.size(); offset += 188) {
    const unsigned char* p = stream.data() + offset;
    TsPacket packet;
    // The PID is 13 bits over two bytes: 0x43 0x01 gives 0x301, or 769, with the unit start bit
    // set.
    packet.pid = (p[1] & 0x1F) << 8 | p[2];
    packet.unitStart = (p[1] & 0x40) != 0;
    const bool field = (p[3] & 0x20) != 0;
    // An adaptation field of length 0 has no flags byte, so p[5] would already be payload.
    if (field && p[4] > 0) {
      packet.randomAccess = (p[5] & 0x40) != 0;
      if (p[5] & 0x10) {
        // The 33-bit base counts at 90 kHz and the 9-bit extension at 27 MHz: base 90000 with
        // extension 0 is 1 s. The first byte is widened before its shift because the result can
        // exceed 32 bits.
        const long long base = static_cast<long long>(p[6]) << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7;
        packet.pcr = static_cast<double>(base * 300 + ((p[10] & 1) << 8 | p[11])) / 27000000.0;
      }
    }
    packets.push_back(packet);
  }
  return packets;
}

double RateFromPcrs(const std::vector<TsPacket>& packets) {
  size_t first = packets.size();
  size_t last = packets.size();
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].pcr < 0) continue;
    if (first == packets.size()) first = i;
    last = i;
  }
  // With no PCR or just one, there is no interval to measure.
  if (first == last || last == packets.size()) return 0;
  // PCRs 200 packets and 0.1 s apart give 200 * 1504 / 0.1 = 3008000 bits/s.
  return static_cast<double>(last - first) * 188 * 8 / (packets[last].pcr - packets[first].pcr);
}

DatagramCollector::DatagramCollector(const std::string& address, int port) : receiver_(address, port) {
  thread_ = std::thread([this] {
    for (;;) {
      if (auto datagram = receiver_.Receive(100)) {
        arrivals_.push_back({std::move(datagram->bytes), Clock::now()});
      } else if (stopping_) {
        return;
      }
    }
  });
}

DatagramCollector::~DatagramCollector() { Stop(); }

std::vector<DatagramCollector::Arrival> DatagramCollector::Stop() {
  // After the first Stop the thread is no longer joinable, so another call, or the destructor's,
  // just copies the arrivals.
  if (thread_.joinable()) {
    stopping_ = true;
    thread_.join();
  }
  return arrivals_;
}

Bytes Concatenated(const std::vector<DatagramCollector::Arrival>& arrivals) {
  Bytes all;
  for (const auto& arrival : arrivals) all.insert(all.end(), arrival.bytes.begin(), arrival.bytes.end());
  return all;
}

bool InsideNamespace() { return std::getenv(kInsideFlag) != nullptr; }

void RunInsideNamespace(const std::string& filter) {
  const std::string name = "orva-ts-" + std::to_string(getpid());
  if (orvatest::RunCommand("ip netns add " + name + " 2>/dev/null") != 0) {
    // The skip returns from this function only; a caller with further statements would go on to
    // run them.
    GTEST_SKIP() << "no network namespace can be made here (ip netns add failed; needs root)";
  }
  const std::string inside = "ip netns exec " + name + " ";
  EXPECT_EQ(orvatest::RunCommand(inside + "ip link set lo up"), 0);
  EXPECT_EQ(orvatest::RunCommand(inside + "ip link set lo multicast on"), 0);
  EXPECT_EQ(orvatest::RunCommand(inside + "ip route add 224.0.0.0/4 dev lo"), 0);
  int status = -1;
  const std::string output =
      orvatest::RunCommandOutput(inside + "env " + kInsideFlag + "=1 timeout -k 5 250 /proc/" +
                                     std::to_string(getpid()) + "/exe --gtest_filter='" + filter + "' 2>&1",
                                 &status);
  orvatest::RunCommand("ip netns delete " + name);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
  EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
  // gtest exits with 0 when tests skip themselves, so a skipped inner test has to be found in the
  // text.
  EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

}  // namespace tse2e
