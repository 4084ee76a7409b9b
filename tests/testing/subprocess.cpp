/*
 * Starts a child with its output on a pipe, hands that output out by line and reaps the child
 * under a time limit. Bytes read from the pipe collect in a buffer shared by the two reading
 * methods, so they can be mixed without losing text. The exit status is stored once the child is
 * reaped; from then on waiting returns it at once and killing does nothing.
 */
#include "tests/testing/subprocess.h"
#include "base/testing/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace norva::testing {

namespace {

std::vector<std::string> Environment(const Launch& launch) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Removal comes before the additions, so a name in both `unset` and `env` ends up set.
  for (const auto& name : launch.unset) vars.erase(name);
  for (const auto& [k, v] : launch.env) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// The pointers borrow from `strings`, which must outlive the spawn call; the null entry ends the
// array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Subprocess::Subprocess(const Launch& launch) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the child, except for the copies that dup2 makes on
  // 1 and 2.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  if (launch.withStderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  if (!launch.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
  std::vector<std::string> args = launch.argv;
  std::vector<std::string> env = Environment(launch);
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  const int err = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, reading would never reach end of file.
  close(pipe_fds[1]);
  out_ = pipe_fds[0];
  if (err != 0) {
    // The destructor does not run when a constructor throws, so the read end is closed here.
    close(out_);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
  }
}

Subprocess::~Subprocess() {
  if (!status_) {
    kill();
    wait(std::chrono::seconds(10));
  }
  if (out_ >= 0) close(out_);
}

std::optional<std::string> Subprocess::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, n);
  }
}

std::string Subprocess::readRest(std::chrono::milliseconds limit) {
  std::string out;
  while (auto line = readLine(limit)) out += *line + "\n";
  // An unfinished last line, which readLine leaves in the buffer, is kept without a line feed.
  out += buffer_;
  buffer_.clear();
  return out;
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  (void)WaitUntil(
      [this] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // Exit code 3 gives 3; death by signal 9 gives 128 + 9 = 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      {.limit = limit, .period = std::chrono::milliseconds(10)});
  return status_;
}

void Subprocess::kill(int signal) {
  // A reaped child's pid may already belong to another process.
  if (!status_ && pid_ > 0) ::kill(pid_, signal);
}

Ran Run(const Launch& launch, std::chrono::milliseconds limit) {
  Subprocess p(launch);
  Ran ran;
  // Output is drained before waiting, since a child blocked on a full pipe would not exit.
  ran.out = p.readRest(limit);
  ran.status = p.wait(limit).value_or(-1);
  return ran;
}

}  // namespace norva::testing
