// Child processes for the end-to-end tests: started with arguments, environment additions
// and a working folder, their standard output read line by line, waited for with a time
// limit, and killed when the test is over.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norva::testing {

struct Launch {
  std::vector<std::string> argv;           // argv[0] is the program's path
  std::map<std::string, std::string> env;  // added to (or replacing) the test's own
  std::vector<std::string> unset;          // removed from the environment
  std::string cwd;                         // empty: the test's own
  bool withStderr = false;                 // standard error joins what is read as output
};

class Subprocess {
 public:
  explicit Subprocess(const Launch& launch);
  ~Subprocess();  // kills the child if it still runs
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // The next line the child wrote to standard output, without the line feed; nullopt at
  // its end or after `limit`.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  // Everything else the child writes to standard output until it exits (or the limit).
  std::string readRest(std::chrono::milliseconds limit);
  // The exit status (or 128 + signal); nullopt when the child is still running after
  // `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);
  void kill(int signal = 9);
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

// Runs a program to its end (at most `limit`) and returns its status and standard output.
struct Ran {
  int status = -1;
  std::string out;
};
Ran Run(const Launch& launch, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace norva::testing
