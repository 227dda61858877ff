// The broadcast branch of the engine's graphs built by the engine's own
// steps (encoder groups, writers, encoders, tees, wiring) from the synthetic
// devices, with the real writer, encoder and tee modules, an nginx RTMP
// server and a loopback UDP receiver; ffprobe reads what was written.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "core/plugins/rtmppush/sink/name_value_list.h"
#include "engine/pipeline/graph_utils.h"
#include "engine_fixture.h"
#include "strmbase/uuids.h"
#include "support/loopback.h"
#include "support/nginx_rtmp.h"
#include "support/wait_until.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

using engine::CGraphBuilder;
using engine::GraphKind;
using engine::kMaxOutputs;

// Returns the bare values without section names. Error output is merged in, so a failed probe
// shows up as unexpected text in the comparison that uses it.
std::string Probe(const std::filesystem::path& file, const std::string& entries) {
  return orvatest::RunCommandOutput("ffprobe -v error " + entries + " -of csv=p=0 '" + file.string() + "' 2>&1");
}

// The codecs of a recording in name order ("aac h264 "): a server's recording
// lists its streams in the order their first messages arrived.
std::string CodecNames(const std::filesystem::path& file) {
  std::istringstream lines(Probe(file, "-show_entries stream=codec_name"));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  // Sorting makes the result independent of stream order: "h264" then "aac" gives "aac h264 ",
  // with the trailing space that the tests expect.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += name + " ";
  return joined;
}

// A file that does not exist yet counts as 0 bytes and throws nothing, so the wait loops can poll
// it before a writer or server has created it.
std::uintmax_t FileSize(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// The options record an H.264 encoder runs with (zeroes when it has none).
H264CodecOptions EncoderOptions(IBaseFilter* encoder) {
  CComQIPtr<IOrvaCodecOpts> options(encoder);
  // Zeroed first, so a filter without the options interface reads as rate 0 and mode 0, values
  // that the tests do not expect from an encoder.
  H264CodecOptions record{};
  if (options) options->GetOptions(&record, kCodecOptionsVersion);
  return record;
}
// The options hold kilobits while the outputs hold bits: an output of 3000000 reads as 3000 here.
int EncoderKilobits(IBaseFilter* encoder) { return EncoderOptions(encoder).common.bitrate; }

// Datagrams sent to 127.0.0.1:Port(), appended to a file.
class UdpReceiver {
 public:
  explicit UdpReceiver(std::filesystem::path file) : file_(std::move(file)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system pick a free port; the number it chose is read back after the bind, so
    // tests can run side by side.
    sockaddr_in address = orvatest::LoopbackAddress(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    port_ = orvatest::BoundPort(fd_);
    // Started last, when the socket is bound and the flag and the counter have their initial
    // values, because the thread uses all of them at once.
    thread_ = std::thread([this] { Receive(); });
  }
  // The order matters: the flag ends the wait, the join makes sure that the thread is done with
  // the socket, and then the descriptor is closed. Closing it earlier could leave the thread
  // reading a number already reused.
  ~UdpReceiver() {
    stopping_ = true;
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }
  // Read by the test while the receiving thread adds to it, hence the atomic counter.
  std::uintmax_t Bytes() const { return bytes_.load(); }

 private:
  void Receive() {
    std::ofstream out(file_, std::ios::binary);
    // Larger than the biggest UDP payload, so no datagram is cut short.
    char buffer[65536];
    while (orvatest::WaitReadable(fd_, stopping_, orvatest::kNoTimeout)) {
      const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
      // An empty datagram or a failed read is skipped; the loop ends through the wait above, once
      // the stop flag is set.
      if (got <= 0) continue;
      out.write(buffer, got);
      out.flush();
      // Counted after the flush, so a test that sees 100000 bytes here finds at least that many in
      // the file.
      bytes_ += static_cast<std::uintmax_t>(got);
    }
  }

  std::filesystem::path file_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uintmax_t> bytes_{0};
  std::thread thread_;
};

// tshark on the loopback, capturing one TCP port into a file until it goes.
class LoopbackCapture {
 public:
  LoopbackCapture(int port, std::filesystem::path file) : port_(port), file_(std::move(file)) {
    const std::string log = file_.string() + ".log";
    // Starting the process is not enough: packets sent before tshark listens would be missing from
    // the file. The constructor therefore waits until its log says "Capturing on"; while the log
    // does not exist yet, it reads as empty.
    started_ = process_.Start("tshark -i lo -f 'tcp port " + std::to_string(port) + "' -w '" + file_.string() +
                                  "' > '" + log + "' 2>&1",
                              orvatest::kPeerLimitSeconds) &&
               orvatest::WaitForPeer(process_, [&] {
                 std::ifstream in(log);
                 return std::string(std::istreambuf_iterator<char>(in), {}).find("Capturing on") != std::string::npos;
               });
  }
  // False if tshark did not start or did not begin to capture in time; a test asserts this before
  // it relies on Messages.
  bool Started() const { return started_; }
  // Ends the capture (the file is complete then) and decodes the port's RTMP
  // data messages (type 18) and commands (type 20): one line a message, the
  // type and its AMF values.
  std::string Messages() {
    // The capture must have ended before the second tshark reads the file. The port is mapped to
    // RTMP by hand, as the test server does not sit on the protocol's usual port.
    process_.Stop(SIGTERM);
    return orvatest::RunCommandOutput("tshark -r '" + file_.string() + "' -d tcp.port==" + std::to_string(port_) +
                                      ",rtmpt -Y 'rtmpt.header.typeid == 18 || rtmpt.header.typeid == 20' -T fields "
                                      "-e rtmpt.header.typeid -e amf.string -e amf.number -e amf.integer "
                                      "-e amf.boolean 2>&1");
  }

 private:
  int port_;
  std::filesystem::path file_;
  orvatest::PeerProcess process_;
  bool started_ = false;
};

// One line of LoopbackCapture::Messages: a TCP segment's messages, with the
// values of each AMF kind (strings, numbers, integers, booleans) joined by commas.
enum AmfKind { kAmfStrings = 1, kAmfNumbers, kAmfIntegers, kAmfBooleans };
// Field 0 holds the message types, which is why AmfKind counts from 1: a kind is directly the
// index of its column.
struct CapturedValues {
  std::vector<std::string> fields;  // tab-separated: the message types, then the kinds
  bool Has(AmfKind kind, const std::string& value) const {
    // Splitting with getline drops an empty last column, so a line can have fewer fields than were
    // asked for. A column that is absent holds no value.
    if (static_cast<std::size_t>(kind) >= fields.size()) return false;
    std::istringstream values(fields[kind]);
    // Compares whole items between commas, so "4" is not found in "42". A value that itself
    // contains a comma would be split and not match.
    for (std::string item; std::getline(values, item, ',');) {
      if (item == value) return true;
    }
    return false;
  }
};
// The line whose strings hold `strings`; empty when there is none.
CapturedValues ValuesOf(const std::string& messages, const std::string& strings) {
  // Takes the first line that contains the text. As tshark joins strings with commas, a text such
  // as "onWireTitle,on the wire" also requires them to be neighbours in that order. With no match
  // the result has no fields and Has returns false for all kinds.
  std::istringstream lines(messages);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(strings) == std::string::npos) continue;
    CapturedValues values;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) values.fields.push_back(field);
    return values;
  }
  return {};
}

// Runs the engine's own steps for the broadcast branch on synthetic sources. A test adds outputs,
// builds the graph through BuildGraph, which calls BuildBranch as the recipe, and then inspects
// the graph, the log and the files.
class OutputsGraphTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Loaded before anything is configured, since it brings in a fresh set of settings; the module
    // path, the capture size and the empty output list have to come after it.
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    engine_->SetConfig(L"LoadLibraryPath", winbase::ToWide(ORVA_BUILD_LIB_DIR).c_str());
    engine_->RemoveOutputConfiguration(0);  // the one the settings reset adds
    engine_->UpdateSettings([](EngineSettings& s) {
      s.m_videoWidth[0] = 320;
      s.m_videoHeight[0] = 240;
    });
    UseRecipe([this](CGraphBuilder& engine, GraphKind) { return BuildBranch(engine); });
  }
  // The graph is taken down before the second filters are released and before the base fixture
  // ends, because both steps still need the engine's state to be whole.
  void TearDown() override {
    engine_->DestroyGraph();
    for (auto& filter : secondFilters_) filter.Release();
    EngineTest::TearDown();
  }

  // A file output passes an empty stream name. The fixture starts without outputs, so the first
  // call returns index 0, which is also the output's writer slot in the tests below.
  int AddOutput(const std::wstring& url, const std::wstring& stream, int videoBitrate) {
    const int index = engine_->AddOutputConfiguration();
    engine_->UpdateOutput(index, [&](engine::OutputConfiguration& o) {
      o.url = url;
      o.streamName = stream;
      o.videoBitrate = videoBitrate;
    });
    return index;
  }

  // The Test Pattern in I420 at 320x240, 15 frames/s.
  CComPtr<IBaseFilter> Pattern(CGraphBuilder& engine) {
    const std::vector<std::wstring> names = engine.VideoDeviceNames();
    // A name that is not in the list gives an index one past its last entry.
    const int index = static_cast<int>(std::find(names.begin(), names.end(), L"Test Pattern") - names.begin());
    CComPtr<IBaseFilter> filter;
    if (FAILED(engine.GetCaptureDevice(true, index, &filter))) return nullptr;
    CComPtr<IPin> pin;
    // Attach takes over the reference that GetPin returns; a plain assignment would add a second
    // one that nobody releases.
    pin.Attach(engine::GetPin(filter, PINDIR_OUTPUT, engine::kAnyPin, true));
    CComQIPtr<IAMStreamConfig> config(pin.p);
    int count = 0;
    int size = 0;
    if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size))) return nullptr;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps{};
      if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)))) continue;
      auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
      // A bitmap height is negative when the rows run from the top down, so the size is compared
      // without its sign.
      const bool wanted = type->subtype == MEDIASUBTYPE_I420 && info->bmiHeader.biWidth == 320 &&
                          std::abs(info->bmiHeader.biHeight) == 240;
      if (wanted) {
        // 100 ns units: 10000000 / 15 = 666666. The format is set while the pin is still
        // unconnected, so the later connection uses it.
        info->AvgTimePerFrame = 666666;
        config->SetFormat(type);
      }
      // Frees the type on both paths, the matching one and the others. Whether it matched was
      // stored before, because the type cannot be read after this.
      DeleteMediaType(type);
      if (wanted) return filter;
    }
    return nullptr;
  }
  // A failure leaves the filter null, which BuildBranch checks for.
  CComPtr<IBaseFilter> Tone(CGraphBuilder& engine) {
    const std::vector<std::wstring> names = engine.AudioDeviceNames();
    const int index = static_cast<int>(std::find(names.begin(), names.end(), L"Test Tone") - names.begin());
    CComPtr<IBaseFilter> filter;
    engine.GetCaptureDevice(false, index, &filter);
    return filter;
  }

  // The broadcast branch in the order the broadcast graph's build takes it.
  HRESULT BuildBranch(CGraphBuilder& engine) {
    CComPtr<IBaseFilter> video = Pattern(engine);
    CComPtr<IBaseFilter> audio = Tone(engine);
    if (!video || !audio) return E_FAIL;
    engine.AddFilter(video, L"Video Capture");
    engine.AddFilter(audio, L"Audio Capture");
    // Groups come first, as the writers and encoders are set up for them. The encoders follow the
    // writers because their rate control depends on which outputs are still active: a refused RTMP
    // writer leaves a group of files only.
    engine.DetermineEncoderGroup();
    HRESULT hr = engine.SetupSinks(secondFilters_);
    if (FAILED(hr)) return hr;
    // This step reports failure as a negative number that is not passed on, so it is turned into
    // E_FAIL here.
    if (engine.SetupEncoders(true, true) < 0) return E_FAIL;
    CComPtr<IBaseFilter> videoTee;
    CComPtr<IBaseFilter> audioTee;
    // The capture streams need splitting only when several encoder groups and several writers are
    // in use. Otherwise the tees stay null and the connect steps below get null for them.
    if (engine.EncoderGroupCount() > 1 && engine.WriterSlotsInUse() > 1) {
      if (FAILED(hr = engine.SetupInfTee(videoTee, L"Video"))) return hr;
      if (FAILED(hr = engine.SetupInfTee(audioTee, L"Audio"))) return hr;
    }
    if (FAILED(hr = engine.ConnectVideoEncoders(video, videoTee, nullptr))) return hr;
    return engine.ConnectAudioEncoders(audio, L"Audio Capture", audioTee, secondFilters_);
  }

  // Runs the built graph until `done`, then stops and destroys it (files are finished).
  void RunUntil(const std::function<bool()>& done) {
    // ASSERT leaves just this helper, not the test that called it; the graph is then destroyed in
    // TearDown.
    ASSERT_EQ(engine_->MediaControl()->Run(), S_OK);
    // An expectation and not an assertion, so that the graph is destroyed and its files are closed
    // even after a timeout.
    EXPECT_TRUE(orvatest::WaitUntil(done));
    engine_->DestroyGraph();
  }

  std::string GraphText() { return winbase::ToNarrow(engine::DescribeGraph(engine_->Graph())); }

  orvatest::TempDir files_{"orva-outputs"};
  // One entry for each possible output. SetupSinks receives the array and ConnectAudioEncoders
  // gets the same one later, so it has to live as long as the graph.
  CComPtr<IBaseFilter> secondFilters_[kMaxOutputs];
};

// The two outputs at 500000 fall into one group and the one at 1000000 into another. That makes
// three writers but just two encoders of each kind, which the filter counts in the graph text
// confirm.
TEST_F(OutputsGraphTest, TwoRtmpOutputsAndAnMp4OutputShareTwoEncoderPairs) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started());
  const std::wstring rtmp = winbase::ToWide(nginx.Url());
  const std::filesystem::path mp4 = files_.path() / "out.mp4";
  AddOutput(rtmp, L"one", 500000);
  AddOutput(rtmp, L"two", 500000);
  AddOutput(mp4.wstring(), L"", 1000000);
  engine_->SetConfig(L"Auth", kCredentials);  // handed to the RTMP writers, never logged
  engine_->UpdateSettings([](EngineSettings& s) { s.m_useTcpSniffing = 1; });

  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  EXPECT_EQ(engine_->EncoderGroupCount(), 2);
  EXPECT_EQ(engine_->WriterSlotsInUse(), 3);
  const std::string graph = GraphText();
  EXPECT_EQ(Count(graph, "Filter \"orvantis H.264 Video Encoder"), 2) << graph;
  EXPECT_EQ(Count(graph, "Filter \"Audio Encoder"), 2);
  EXPECT_EQ(Count(graph, "Filter \"orvantis RTMP Sink"), 2);
  EXPECT_EQ(Count(graph, "Filter \"orvantis MP4 muxer"), 1);
  CComQIPtr<IRTMPOptions> options(engine_->GraphInterfaces().m_sinkFilter[0].p);
  ASSERT_TRUE(options);
  LPWSTR user = nullptr;
  ASSERT_EQ(options->GetUserName(&user), S_OK);
  EXPECT_EQ(std::wstring(user), L"operator") << "the credentials went through the writer's options";
  // The string was allocated for the caller, who has to free it once it has been compared.
  CoTaskMemFree(user);
  EXPECT_EQ(EncoderOptions(engine_->GraphInterfaces().m_pVideoEncoder[0]).rateControlMode, 1)
      << "all RTMP: constant rate";
  EXPECT_EQ(EncoderOptions(engine_->GraphInterfaces().m_pVideoEncoder[1]).rateControlMode, 2) << "all MP4 files";
  EXPECT_NE(LogText().find("Enabling Sniffing succeeded"), std::string::npos);
  EXPECT_NE(graph.find("Filter \"InfTee Video\""), std::string::npos);
  EXPECT_NE(graph.find("Filter \"InfTee Audio\""), std::string::npos);
  // The capture tee is fed first, then each encoder is joined to it and to its writers. The first
  // group has two writers and needs a tee behind its encoder; the second has one, which is
  // connected directly.
  EXPECT_TRUE(InOrder(
      LogText(), {"connect SmartTee->InfTee", "connect InfTee->VideoEncoder[0]", "connect Video InfiniteTee->Sink[1]",
                  "connect InfTee->VideoEncoder[1]", "connect Video Encoder->Sink"}));

  ASSERT_EQ(engine_->MediaControl()->Run(), S_OK);
  // Both recordings must have grown before metadata is sent, which shows that the two connections
  // are up and media is flowing.
  EXPECT_TRUE(orvatest::WaitUntil(
      [&] { return FileSize(nginx.Recording("one")) > 20000 && FileSize(nginx.Recording("two")) > 20000; }));
  // Index -1 addresses all outputs, yet the log counts two sends, because the third writer is an
  // MP4 file.
  EXPECT_EQ(engine_->SendMetadata(L"onCaption", L"{\"text\":\"hello\"}", L"", -1), S_OK);
  EXPECT_EQ(Count(LogText(), "CGraphBuilder::SendMetadata onCaption"), 2) << "both RTMP writers";
  // Malformed JSON is reported to the caller, unlike a writer that takes no metadata, which still
  // gives S_OK.
  EXPECT_EQ(engine_->SendMetadata(L"onCaption", L"{not json", L"", 0), E_INVALIDARG);
  EXPECT_NE(LogText().find("SendMetaData Error: Invalid Json String?"), std::string::npos);
  EXPECT_EQ(engine_->SendMetadata(L"onCaption", L"{}", L"", 2), S_OK) << "the MP4 writer takes no metadata";
  // Destroying the graph finishes the MP4 file and closes the RTMP connections, and stopping the
  // server ends its recordings. The codecs are probed after both, on complete files.
  engine_->DestroyGraph();
  nginx.Stop();
  EXPECT_EQ(CodecNames(nginx.Recording("one")), "aac h264 ");
  EXPECT_EQ(CodecNames(nginx.Recording("two")), "aac h264 ");
  EXPECT_EQ(CodecNames(mp4), "aac h264 ");
}

// Both outputs have the same bitrate and encoder kind and so share one group. Losing the RTMP
// writer must neither fail the build nor stop the file.
TEST_F(OutputsGraphTest, ARefusedRtmpServerRemovesItsWriterWhileTheMp4OutputRecords) {
  orvatest::RefusingPort refusing;
  const std::filesystem::path mp4 = files_.path() / "kept.mp4";
  AddOutput(L"rtmp://127.0.0.1:" + std::to_wstring(refusing.Port()) + L"/live", L"refused", 500000);
  AddOutput(mp4.wstring(), L"", 500000);

  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  // The build returned S_OK, so the last error is where a host learns that one output was lost.
  EXPECT_EQ(static_cast<unsigned>(engine_->GetLastError()), 0x80040411u);
  // With the writer's reason.
  const std::wstring port = std::to_wstring(refusing.Port());
  EXPECT_EQ(engine_->LastErrorMessage(),
            L"RTMP: Unable to connect to server - RTMP: TCP connect failed: "
            L"rtmp://127.0.0.1/live: the TCP connect to 127.0.0.1:" +
                port + L" failed (TcpStatus 4)");
  EXPECT_EQ(engine_->WriterSlotsInUse(), 1);
  EXPECT_EQ(Count(GraphText(), "Filter \"orvantis RTMP Sink"), 0);
  EXPECT_EQ(EncoderOptions(engine_->GraphInterfaces().m_pVideoEncoder[0]).rateControlMode, 2)
      << "the group's only active output is a file";
  EXPECT_NE(LogText().find("Error: Unable to connect to server - removing rtmp sink from graph"), std::string::npos);
  // The stream is named "refused" so that one search shows whether the name got into the log; the
  // word must not appear there for another reason either.
  EXPECT_EQ(LogText().find("refused"), std::string::npos) << "the stream name is masked";
  RunUntil([&] { return FileSize(mp4) > 20000; });
  EXPECT_EQ(CodecNames(mp4), "aac h264 ");

  // The same outputs are built again with the setting that demands all writers, and the lost one
  // now fails the whole build.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_startStreamingWithAllSinks = 1; });
  EXPECT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), E_FAIL);
  EXPECT_NE(LogText().find("At least one sink could not be used in the capture graph -> stopping"), std::string::npos);
}

TEST_F(OutputsGraphTest, WritersMissingOnThisPlatformFailTheirOutputOnly) {
  const std::wstring folder = files_.path().wstring();
  // Each destination selects a writer by its scheme, its extension or, in the last case, a
  // parameter in the address. Each is paired with an MP4 output that has to survive.
  const struct {
    std::wstring destination;
    const wchar_t* text;
  } cases[] = {
      {folder + L"/movie.wmv", L"wmv writer not found."},
      {L"http://host:8080/live", L"wmv writer not found."},
      {L"rtsp://host/stream", L"rtsp writer not found."},
      {L"hls://host/stream", L"HLS TS Sink not found."},
      {folder + L"/movie.webm", L"WebM muxer not found."},
      {L"rtmp://host/app?vid:libx264", L"zq rtmp writer not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::ToNarrow(c.destination));
    while (engine_->GetOutputCount() > 0) engine_->RemoveOutputConfiguration(0);
    // The output list was emptied just before, so the missing writer takes slot 0 and the MP4 file
    // slot 1 in each round.
    AddOutput(c.destination, L"", 500000);
    AddOutput((files_.path() / "kept.mp4").wstring(), L"", 500000);
    EXPECT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
    // The error remains readable after a successful build, with a text that names the missing
    // writer.
    EXPECT_EQ(static_cast<unsigned>(engine_->GetLastError()), 0x80040401u);
    EXPECT_EQ(engine_->LastErrorMessage(), c.text);
    EXPECT_EQ(engine_->WriterSlotsInUse(), 1);
    EXPECT_EQ(engine_->GraphInterfaces().m_sinkConnected[1], 1);
    engine_->DestroyGraph();
  }
}

// The server is running and would accept the stream, so a writer that stays unconnected is due to
// the domain list and not to the network.
TEST_F(OutputsGraphTest, AnRtmpDestinationOutsideAllowDomainIsRefused) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started());
  AddOutput(winbase::ToWide(nginx.Url()), L"blocked", 500000);
  const std::filesystem::path mp4 = files_.path() / "allowed.mp4";
  AddOutput(mp4.wstring(), L"", 500000);
  // Set before the build, because the destination is tested while the writers are set up.
  engine_->SetConfig(L"AllowDomain", L"*.example.com");

  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  EXPECT_EQ(engine_->GraphInterfaces().m_sinkConnected[0], 0);
  EXPECT_EQ(engine_->GraphInterfaces().m_sinkConnected[1], 1) << "an MP4 output is not tested against the list";
  EXPECT_NE(LogText().find("Destination not allowed by AllowDomain"), std::string::npos);
  EXPECT_EQ(LogText().find("SetFilename rtmp"), std::string::npos) << "the writer gets no destination";
}

// The receiver is bound before the output is added, since its port goes into the address.
TEST_F(OutputsGraphTest, AUdpOutputReachesALoopbackReceiverAsATransportStream) {
  const std::filesystem::path received = files_.path() / "received.ts";
  UdpReceiver receiver(received);
  AddOutput(L"udp://127.0.0.1:" + std::to_wstring(receiver.Port()), L"", 1000000);

  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  EXPECT_NE(LogText().find("Using orvantis UDP TS Writer"), std::string::npos);
  // The port was read out of the address and stored as a setting.
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_destinationPort), receiver.Port());
  // Enough data for ffprobe to recognise the container and both streams. The datagrams were simply
  // appended, which works because a transport stream is a run of packets without a file header.
  RunUntil([&] { return receiver.Bytes() > 100000; });
  EXPECT_EQ(Probe(received, "-show_entries format=format_name"), "mpegts\n");
  // This writer gets MPEG-2 video and MP2 audio, not the H.264 and AAC of the other outputs. "mp2"
  // is not part of "mpeg2video", so the two searches are independent.
  const std::string codecs = CodecNames(received);
  EXPECT_NE(codecs.find("mpeg2video"), std::string::npos) << codecs;
  EXPECT_NE(codecs.find("mp2"), std::string::npos) << codecs;
}

TEST_F(OutputsGraphTest, AVideoBitrateChangeReachesTheRunningEncoderOfTheOutputsGroup) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started());
  // Output 0 is in group 1: the other group has the lower bitrate.
  const int live = AddOutput(winbase::ToWide(nginx.Url()), L"live", 3000000);
  AddOutput(files_.path().wstring() + L"/other.mp4", L"", 100000);
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  ASSERT_EQ(engine_->EncoderGroupCount(), 2);
  // Groups are ordered by video bitrate: 100000 comes first although its output was added second,
  // so the live output's encoder is at index 1.
  IBaseFilter* lowGroup = engine_->GraphInterfaces().m_pVideoEncoder[0];
  IBaseFilter* liveGroup = engine_->GraphInterfaces().m_pVideoEncoder[1];
  EXPECT_EQ(EncoderKilobits(lowGroup), 100);
  EXPECT_EQ(EncoderKilobits(liveGroup), 3000);

  ASSERT_EQ(engine_->MediaControl()->Run(), S_OK);
  // The change is made while media is flowing, so it has to reach an encoder at work and not just
  // a stored value.
  ASSERT_TRUE(orvatest::WaitUntil([&] { return FileSize(nginx.Recording("live")) > 20000; }));
  // 800 is taken as kilobits and returned as 800000 bits, while the encoder's own record reads
  // 800.
  EXPECT_EQ(engine_->SetVideoBitrate(live, 800), 800000);
  EXPECT_NE(LogText().find("SetVideoBitrate on-the-fly 800"), std::string::npos);
  EXPECT_EQ(EncoderKilobits(liveGroup), 800);
  EXPECT_EQ(EncoderKilobits(lowGroup), 100) << "the other group's encoder keeps its rate";
  // With an encoder running, the general setting stays 0; without one, output 0's rate is kept
  // there.
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_videoBitrate), 0);
  engine_->DestroyGraph();
}

// What the host hands the writers reaches the server as the writer encodes
// it: the data message under its handler name with the JSON's members as
// AMF values, and the command with its arguments.
TEST_F(OutputsGraphTest, MetadataAndCommandsReachTheServerAsAmfValues) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started());
  // The capture begins before the graph is built, so the RTMP session is recorded from its first
  // packet. Decoding relies on that, as a session joined halfway cannot be followed.
  LoopbackCapture capture(nginx.Port(), files_.path() / "wire.pcap");
  ASSERT_TRUE(capture.Started());
  AddOutput(winbase::ToWide(nginx.Url()), L"wire", 500000);
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  ASSERT_EQ(engine_->MediaControl()->Run(), S_OK);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return FileSize(nginx.Recording("wire")) > 20000; }));

  EXPECT_EQ(engine_->SendMetadata(L"onCuePoint", L"{\"name\":\"cue-one\",\"time\":12.5,\"done\":true}", L"", 0), S_OK);
  // One argument a command: tshark reads every value after a message's first
  // switch to AMF3 as AMF3, the writer switches before each argument.
  const auto command = [&](const wchar_t* name, const wchar_t* member, const CComVariant& value) {
    // Create returns the list with one reference, which belongs to this lambda and is given up
    // below.
    CNameValueList* arguments = CNameValueList::Create();
    EXPECT_EQ(arguments->Add(member, value), S_OK);
    // The cast goes through INameValueList to pick one definite IUnknown of the object. The
    // variant adds its own reference, so the list outlives the Release that follows, until the
    // command has been sent.
    CComVariant argument(static_cast<IUnknown*>(static_cast<INameValueList*>(arguments)));
    arguments->Release();
    return engine_->SendRTMPCommand(L"wire", name, &argument);
  };
  EXPECT_EQ(command(L"onWireTitle", L"title", CComVariant(L"on the wire")), S_OK);
  EXPECT_EQ(command(L"onWireCount", L"count", CComVariant(42)), S_OK);  // VT_I4
  // Sent before the stop: what the writer took leaves before its connection closes.
  engine_->DestroyGraph();
  // Ends the capture, so no packet after this point is seen; the graph has to be destroyed first.
  const std::string messages = capture.Messages();
  // The JSON's members in name order; the commands' values in AMF3, without their names.
  const CapturedValues cue = ValuesOf(messages, "onCuePoint,done,name,cue-one,time");
  // Each value is looked up in the column of its AMF kind: 12.5 among the numbers, true as 1 among
  // the booleans, and the VT_I4 value 42 among the integers. A value sent with the wrong kind
  // would not be found.
  EXPECT_TRUE(cue.Has(kAmfNumbers, "12.5")) << messages;
  EXPECT_TRUE(cue.Has(kAmfBooleans, "1")) << messages;
  EXPECT_TRUE(ValuesOf(messages, "onWireTitle,on the wire").Has(kAmfStrings, "on the wire")) << messages;
  EXPECT_TRUE(ValuesOf(messages, "onWireCount").Has(kAmfIntegers, "42")) << messages;
}

// SendMetadata takes no lock: the writer it copied out of its slot stays
// alive while another thread (a remote command) stops and starts the broadcast.
TEST_F(OutputsGraphTest, MetadataWhileAnotherThreadStartsAndStopsTheBroadcast) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started());
  AddOutput(winbase::ToWide(nginx.Url()), L"race", 500000);
  std::atomic<bool> done{false};
  std::atomic<int> started{0};
  // Four starts and stops run here while the test's own thread sends metadata without a pause, so
  // sends can fall before, during and after the life of a writer.
  std::thread startsAndStops([&] {
    for (int round = 0; round < 4; ++round) {
      if (engine_->StartBroadcast(nullptr) == S_OK) ++started;
      engine_->StopBroadcast(nullptr, true);
    }
    // Set after the last round whether or not the starts succeeded, so the sending loop is sure to
    // end.
    done = true;
  });
  while (!done) engine_->SendMetadata(L"onRace", L"{\"n\":1}", L"", 0);
  startsAndStops.join();
  EXPECT_EQ(started.load(), 4) << LogText();
  // Without this check the test could pass with all sends falling between two broadcasts.
  EXPECT_GT(Count(LogText(), "CGraphBuilder::SendMetadata onRace"), 0) << "no message met a running writer";
}

// A command needs an RTMP writer: an MP4 file's writer has no command sink,
// and no outputs reach no writer at all.
TEST_F(OutputsGraphTest, ACommandWithoutAnRtmpWriterFails) {
  AddOutput((files_.path() / "only.mp4").wstring(), L"", 500000);
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  // An empty variant, so the command fails for want of a suitable writer and not because the
  // argument is a null pointer.
  const CComVariant none;
  EXPECT_EQ(engine_->SendRTMPCommand(L"stream", L"onCommand", &none), E_FAIL);
  EXPECT_EQ(Count(LogText(), "Error: SendRTMPCommand: no IRTMPCommandSink?"), 1);
  engine_->DestroyGraph();
  engine_->RemoveOutputConfiguration(0);
  EXPECT_EQ(engine_->SendRTMPCommand(L"stream", L"onCommand", &none), E_FAIL);
  // The search text is the common beginning of both messages, "no RTMP?" and "no
  // IRTMPCommandSink?". The total still being 1 shows that the second call logged neither.
  EXPECT_EQ(Count(LogText(), "Error: SendRTMPCommand: no"), 1) << "no writer line without outputs";
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// Returns the destination that a writer holds at the moment, or an empty string if it has no file
// sink interface or no name.
std::wstring CurrentFile(IBaseFilter* writer) {
  CComQIPtr<IFileSinkFilter> sink(writer);
  LPOLESTR name = nullptr;
  if (!sink || FAILED(sink->GetCurFile(&name, nullptr)) || !name) return {};
  std::wstring text = name;
  // The name was allocated for the caller; it is copied into the string first and then freed.
  CoTaskMemFree(name);
  return text;
}

// Changes options on one running broadcast with an RTMP and an MP4 writer, and checks after each
// change that it reached the writer it is meant for and left the other alone.
TEST_F(OutputsGraphTest, TheActingKeysReachTheRunningWriters) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started());
  const std::filesystem::path first = files_.path() / "first.mp4";
  const std::filesystem::path second = files_.path() / "second.mp4";
  AddOutput(winbase::ToWide(nginx.Url()), L"live", 500000);
  AddOutput(first.wstring(), L"", 500000);
  // Set before the build, so the MP4 writer is created as one that can pause.
  engine_->SetConfig(L"Mp4RecordOnTheFly", L"1");
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  ASSERT_EQ(engine_->MediaControl()->Run(), S_OK);
  // A recording that may pause waits for its first "record".
  engine_->SetConfig(L"Mp4RecordOnTheFlyControl", L"1");
  ASSERT_TRUE(orvatest::WaitUntil([&] { return FileSize(first) > 0; }));
  // The stream must be established before the reconnect further down, or the first publish could
  // not be told from the second.
  ASSERT_TRUE(orvatest::WaitUntil([&] { return FileSize(nginx.Recording("live")) > 40000; }));
  IBaseFilter* rtmpWriter = engine_->GraphInterfaces().m_sinkFilter[0];
  // How often nginx took a publish of the stream (its log at level info).
  const auto publishes = [&] { return Count(nginx.ErrorLog(), "publish: name='live'"); };
  // Kept for the comparison after the file name has changed, as that change must pass this writer
  // by.
  const std::wstring rtmpDestination = CurrentFile(rtmpWriter);

  engine_->SetConfig(L"AudioDelay", L"200");
  EXPECT_EQ(Count(LogText(), "SinkOption: SetAudioDelay 200"), 2) << "one line for each writer";

  // Pause the recording, name the next file, resume it.
  EXPECT_EQ(engine_->SetConfig(L"Mp4RecordOnTheFlyControl", L"0"), S_OK);
  EXPECT_EQ(Count(LogText(), "Setting option MP4MuxerRecordOnTheFlyControl: 0"), 1) << "the MP4 writer only";
  // Pausing finishes the file, so it can be probed while the graph is still running.
  EXPECT_TRUE(orvatest::WaitUntil([&] { return CodecNames(first) == "aac h264 "; })) << "closed and whole";
  // The new name is given while the recording is paused and is used when it resumes; the first
  // file is therefore left as it was closed.
  engine_->SetConfig(L"Mp4RecordOnTheFlyChangeName", second.wstring().c_str());
  engine_->SetConfig(L"Mp4RecordOnTheFlyControl", L"1");
  EXPECT_TRUE(orvatest::WaitUntil([&] { return FileSize(second) > 0; }));
  EXPECT_EQ(CurrentFile(rtmpWriter), rtmpDestination) << "the RTMP writer keeps its destination";

  // The RTMP writer reconnects; the recording goes on.
  ASSERT_EQ(publishes(), 1);
  // Success is read from the server's side: its log must show a second publish of the same stream.
  EXPECT_EQ(engine_->SetConfig(L"ForceRtmpReconnect", L"1"), S_OK);
  EXPECT_TRUE(orvatest::WaitUntil([&] { return publishes() == 2; })) << nginx.ErrorLog();

  // Sniffing follows "UseTcpSniffing" when the adaptive control is off.
  engine_->SetConfig(L"UseTcpSniffing", L"1");
  // The line can already be in the log from earlier steps, so the test looks for an increase of
  // one and not for a fixed total.
  const int enabled = Count(LogText(), "Enabling Sniffing succeeded");
  engine_->SetConfig(L"AutoApplyAdaptiveBitrate", L"0");
  EXPECT_EQ(Count(LogText(), "Enabling Sniffing succeeded"), enabled + 1);

  engine_->DestroyGraph();
  nginx.Stop();
  EXPECT_EQ(CodecNames(first), "aac h264 ") << "the first file is whole";
  EXPECT_EQ(CodecNames(second), "aac h264 ") << "the second file is whole";
  // ffprobe prints N/A when it finds no duration, so its absence shows that the second file was
  // completed when the graph was destroyed.
  EXPECT_EQ(Probe(second, "-show_entries format=duration").find("N/A"), std::string::npos);
}

TEST_F(OutputsGraphTest, TheRecordControlChangesNoRtmpWriter) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started());
  AddOutput(winbase::ToWide(nginx.Url()), L"only", 500000);
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kBroadcast, nullptr), S_OK) << LogText();
  ASSERT_EQ(engine_->MediaControl()->Run(), S_OK);
  // The call succeeds even though no writer takes the option. The value is still stored in the
  // settings, as the last check shows.
  EXPECT_EQ(engine_->SetConfig(L"Mp4RecordOnTheFlyControl", L"0"), S_OK);
  EXPECT_EQ(Count(LogText(), "Setting option MP4MuxerRecordOnTheFlyControl"), 0);
  EXPECT_EQ(engine_->Settings().m_mp4RecordOnTheFlyControl, 0);
}

}  // namespace
}  // namespace enginetest
