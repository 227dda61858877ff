// A network namespace of a test's own (needs root): its only interface is
// its own loopback, so nothing sent inside it leaves the machine. It is
// deleted, with everything in it, when the object goes (also when the test
// fails).
#pragma once

#include <string>

namespace orvatest {

class NetworkNamespace {
 public:
  // `purpose` goes into the name, with this process's id.
  explicit NetworkNamespace(const std::string& purpose);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  bool Created() const { return created_; }
  // Runs a command line inside the namespace; its exit status, the output
  // (standard output and error) into `output`.
  int Run(const std::string& commandLine, std::string* output = nullptr) const;
  // Runs this test program again inside the namespace with `environment`
  // (NAME=VALUE) set and the given test filter; its exit status.
  int RunThisProgram(const std::string& environment, const std::string& filter, std::string* output) const;

 private:
  std::string name_;
  bool created_ = false;
};

}  // namespace orvatest
