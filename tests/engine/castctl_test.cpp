// castctl: its command line, its event lines and a session against the
// control module without a run.
#include <sstream>

#include "control_fixture.h"
#include "tools/castctl/command_line.h"
#include "tools/castctl/event_printer.h"
#include "tools/castctl/session.h"

namespace enginetest {
namespace {

using castctl::Options;
using castctl::Step;

TEST(CastctlCommandLineTest, StepsKeepTheirOrderAndValues) {
  std::string error;
  const auto options =
      castctl::ParseCommandLine({"--module", "/x/castengine.so", "--call", "InitEncoder", "--put", "A=b=c", "--config",
                                 "Key=", "--call", "GetConfig=Key", "--broadcast", "10"},
                                error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->module, "/x/castengine.so");
  EXPECT_EQ(options->run, Options::Run::kBroadcast);
  EXPECT_EQ(options->seconds, 10);
  ASSERT_EQ(options->steps.size(), 4u);
  const Step& call = options->steps[0];
  EXPECT_EQ(call.kind, Step::Kind::kCall);
  EXPECT_EQ(call.name, L"InitEncoder");
  EXPECT_FALSE(call.hasValue);
  EXPECT_EQ(options->steps[1].name, L"A");
  EXPECT_EQ(options->steps[1].value, L"b=c");
  EXPECT_EQ(options->steps[2].kind, Step::Kind::kConfig);
  EXPECT_TRUE(options->steps[2].hasValue);
  EXPECT_EQ(options->steps[2].value, L"");
  EXPECT_EQ(options->steps[3].value, L"Key");
}

TEST(CastctlCommandLineTest, BadArgumentsAreNamed) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--put", "NoValue"}, "--put expects NAME=VALUE, not 'NoValue'"},
      {{"--config", "=1"}, "--config expects NAME=VALUE, not '=1'"},
      {{"--call", ""}, "--call expects NAME[=ARG], not ''"},
      {{"--broadcast"}, "--broadcast needs a value"},
      {{"--broadcast", "0"}, "--broadcast expects a whole number of seconds from 1 to 86400, not '0'"},
      {{"--preview", "5s"}, "--preview expects a whole number of seconds from 1 to 86400, not '5s'"},
      {{"--preview", "99999999999"}, "--preview expects a whole number of seconds from 1 to 86400, not '99999999999'"},
      {{"--broadcast", "1", "--preview", "1"}, "only one of --broadcast and --preview may be given"},
      {{"--verbose", "1"}, "unknown argument --verbose"},
      {{"stray"}, "unknown argument stray"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(castctl::ParseCommandLine(c.arguments, error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  const auto none = castctl::ParseCommandLine({}, error);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->run, Options::Run::kNone);
}

TEST(CastctlEventPrinterTest, PrintsOneLinePerEvent) {
  std::ostringstream out;
  int stops = 0;
  CComPtr<IDispatch> printer(static_cast<IRTMPActiveXEvents*>(new castctl::EventPrinter(out, [&] { ++stops; })));
  auto fire = [&](DISPID id, std::vector<CComVariant> arguments) {
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return printer->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  };
  CComVariant nullText;
  nullText.vt = VT_BSTR;
  EXPECT_EQ(fire(engine::kDispidOnEvent, {CComVariant(L"10"), CComVariant(L"{\"sinkId\" : \"a\"}")}), S_OK);
  EXPECT_EQ(fire(engine::kDispidOnEvent, {CComVariant(L"112"), nullText}), S_OK);
  EXPECT_EQ(fire(engine::kDispidOnLMouseDown, {CComVariant(LONG{1}), CComVariant(LONG{2})}), S_OK);
  EXPECT_EQ(fire(engine::kDispidOnStop, {CComVariant(L"0")}), S_OK);
  EXPECT_EQ(fire(99, {}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(out.str(), "event 10 {\"sinkId\" : \"a\"}\nevent 112 \nstop 0\n");
  EXPECT_EQ(stops, 1);
}

// The sink id of a writer event carries the stream key (often the publishing
// key): printed masked as graphrun masks it, the JSON still whole.
TEST(CastctlEventPrinterTest, MasksTheStreamKeyOfSinkIds) {
  struct Case {
    const wchar_t* json;
    const char* printed;
  };
  const Case cases[] = {
      {L"{\"sinkId\" : \"rtmp://127.0.0.1/live+St-Key-4f9c1\", \"connectionStatus\" : \"connected\"}",
       "{\"sinkId\" : \"rtmp://127.0.0.1/live+St-K****\", \"connectionStatus\" : \"connected\"}"},
      {L"{\"sinkId\" : \"rtmp://h/live?token=abcdefgh+key\", \"outputBufferSize\" : 1}",
       "{\"sinkId\" : \"rtmp://h/live?toke****\", \"outputBufferSize\" : 1}"},
      // Escapes are never cut in two.
      {L"{\"sinkId\" : \"rtmp://h/live+\\\"\\u0001key\"}", "{\"sinkId\" : \"rtmp://h/live+\\\"\\u0001ke****\"}"},
      {L"{\"sinkId\" : \"rtmp://h/live\"}", "{\"sinkId\" : \"rtmp://h/live\"}"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    CComPtr<IDispatch> printer(static_cast<IRTMPActiveXEvents*>(new castctl::EventPrinter(out, {})));
    std::vector<VARIANT> arguments(2);
    CComVariant json(c.json);
    CComVariant type(L"11");
    arguments[0] = json;  // the last argument first
    arguments[1] = type;
    DISPPARAMS params{arguments.data(), nullptr, 2, 0};
    EXPECT_EQ(printer->Invoke(engine::kDispidOnEvent, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(out.str(), std::string("event 11 ") + c.printed + "\n");
  }
}

class CastctlSessionTest : public EngineTest {
 protected:
  int Run(std::vector<std::string> arguments, std::string& output) {
    arguments.insert(arguments.begin(), {"--module", std::string(ORVA_BUILD_LIB_DIR) + "/castengine.so"});
    std::string error;
    const auto options = castctl::ParseCommandLine(arguments, error);
    EXPECT_TRUE(options) << error;
    std::ostringstream out;
    const int status = castctl::RunSession(*options, out);
    output = out.str();
    return status;
  }
};

// The engine starts with one empty output; AddOutput adds the second.
TEST_F(CastctlSessionTest, StepsRunInOrderAndAnswerTheirResults) {
  std::string output;
  EXPECT_EQ(Run({"--call", "InitEncoder", "--put", "VideoWidth=1280", "--config", "H264Level=31", "--call",
                 "GetConfig=H264Level", "--call", "AddOutput=/tmp/a.mp4", "--call", "GetNumberOfOutputs"},
                output),
            0);
  EXPECT_EQ(output, "result GetConfig 31\nresult AddOutput 1\nresult GetNumberOfOutputs 2\n");
}

TEST_F(CastctlSessionTest, AFailingStepEndsTheSessionWithItsErrorAndTheLastError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"--put", "NoSuchMember=1", "--call", "InitEncoder"},
       "error 0x80020006 NoSuchMember=1: no member named NoSuchMember"},
      {{"--put", "VideoWidth=wide"}, "error 0x80020005 VideoWidth=wide"},
      {{"--put", "VideoSource=2", "--put", "VideoSource2=2"},
       "error 0x80004005 VideoSource2=2: Cannot select the same video device twice"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.arguments, output), 1);
    EXPECT_EQ(output.substr(0, output.find('\n')), c.firstLine);
    EXPECT_NE(output.find("\nlast error 0x"), std::string::npos) << output;
    EXPECT_EQ(output.find("result"), std::string::npos) << "a step after the failure ran";
  }
}

TEST_F(CastctlSessionTest, AMissingModuleIsReported) {
  castctl::Options options;
  options.module = "/nonexistent/castengine.so";
  std::ostringstream out;
  EXPECT_EQ(castctl::RunSession(options, out), 1);
  EXPECT_EQ(out.str().rfind("error 0x", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("creating the control from /nonexistent/castengine.so"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
