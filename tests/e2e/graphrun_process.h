// graphrun run in the background for end-to-end tests: its output is
// collected line by line while the test waits for lines to appear, changes
// the peers, and finally waits for graphrun's exit. Every run is bounded by
// `timeout -k`; every wait has a limit.
#pragma once

#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline const std::string kRtmpWriter = "rtmppush.so:{B4FB59C5-983B-4D96-9204-F8B0E46704EE}";

class GraphrunProcess {
 public:
  // Starts graphrun with the arguments, killed after `limitSeconds`.
  GraphrunProcess(const std::string& arguments, int limitSeconds);
  ~GraphrunProcess();
  GraphrunProcess(const GraphrunProcess&) = delete;
  GraphrunProcess& operator=(const GraphrunProcess&) = delete;

  // Waits until a line after line `from` matches; the matching line's index,
  // or -1 when none came within `limitMs` or graphrun ended first.
  int WaitForLine(const std::regex& line, int limitMs, int from = 0);
  // Sends graphrun itself (not its time limit's process) a signal; false once it has ended.
  bool Signal(int signal);
  // Ends graphrun as a crash would: stopped first, so no system call is cut in
  // the middle (SIGKILL alone can cut a large write short), then killed.
  bool Crash();
  bool Ended();
  // Waits for the end: graphrun's exit status, 128 + the signal that ended it, or -1.
  int Wait();
  // Every line so far.
  std::vector<std::string> Lines();
  std::string Output();

 private:
  void ReadOutput(FILE* pipe);

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;  // under lock_
  bool ended_ = false;              // under lock_
  int pid_ = 0;                     // under lock_: graphrun's, from its first line
  int status_ = -1;                 // under lock_, once ended_
  std::thread reader_;
};

// The whole run, for runs that need no interaction.
struct GraphrunResult {
  int status = -1;
  std::string output;
};
GraphrunResult RunGraphrun(const std::string& arguments, int limitSeconds);

// The values "name=value" of every line of the writer's statistics events, in order.
std::vector<long long> StatisticsValues(const std::vector<std::string>& lines, const std::string& name);
// The status values of the writer's status events, in order.
std::vector<int> StatusValues(const std::vector<std::string>& lines);

}  // namespace e2e
