// Processes: the list of running executables, starting a program, waiting for it, ending it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/unique_handle.h"

namespace norva::platform {

// The process has ended, or no process has that id: `Open`, `ImagePath` and `OfThisUser`
// wrap it, so that a caller walking the process list can tell a process that ended meanwhile
// from one it may not reach.
extern const Error ErrProcessGone;  // "the process has ended"

// A running process as the process list names it.
struct ProcessEntry {
  std::uint32_t pid = 0;
  // The executable's file name without folder, as it was started. Linux: a script counts
  // under its own name, not its interpreter's.
  std::string name;
};

// The processes running now; processes that have ended but were not yet collected by their
// parent (Linux zombies) are not among them. Fails only when the list cannot be read.
Expected<std::vector<ProcessEntry>> ListProcesses();

// The environment of this process as NAME=value texts, in the system's order.
std::vector<std::string> Environment();

struct StartOptions {
  Path program;                        // a path, or a bare name looked up on the system path
  std::vector<std::string> arguments;  // after the program name
  Path folder;                         // working folder; empty keeps this process's
  // The complete environment as NAME=value texts; absent: this process's own.
  std::optional<std::vector<std::string>> environment;
};

// How a process ended.
struct ExitStatus {
  int code = 0;    // the exit code
  int signal = 0;  // Linux: the signal that ended it (then `code` means nothing); else 0
  bool Success() const { return code == 0 && signal == 0; }
};

// A process this program started or opened. Move-only; the object releases its handle when
// destroyed, which leaves the process running. A started process that nobody waited for is
// collected in the background once it ends, so it never lingers as a zombie.
class Process {
 public:
  // Starts a program. It gets this process's standard output and error, no standard input,
  // and no other handle or descriptor of this process: sockets, files and named objects stay
  // here (Linux: every descriptor beyond the standard three is closed in the new process;
  // Windows: inheritance limited to the two standard handles).
  static Expected<Process> Start(const StartOptions& options);
  // A running process by id, to wait for, end or ask its image path (Windows: rights to
  // terminate, query limited information and synchronise; without the right to terminate
  // when the system refuses it, as for another user's process).
  static Expected<Process> Open(std::uint32_t pid);

  Process() = default;
  Process(Process&& other) noexcept = default;
  Process& operator=(Process&& other) noexcept;
  ~Process() { release(); }

  std::uint32_t Pid() const { return pid_; }

  // Blocks until the process has ended. The exit status is known for processes this program
  // started, and on Windows for opened ones too; on Linux waiting for an opened process
  // gives an error once it has ended.
  Expected<ExitStatus> Wait();
  // True when the process ended within `limit`, false when it still runs.
  Expected<bool> WaitFor(std::chrono::milliseconds limit);
  // Ends the process at once (Windows: exit code 0; Linux: SIGKILL).
  Error Terminate();
  // The full path of the process's executable image (Linux: a script's interpreter).
  Expected<Path> ImagePath() const;
  // Whether the process runs as this program's user (Linux: its effective user id;
  // Windows: its token's user).
  Expected<bool> OfThisUser() const;

 private:
  // Lets go of the handle; on Linux a started process nobody waited for goes to a task that
  // collects its end.
  void release();

  std::uint32_t pid_ = 0;
  SystemHandle handle_;        // Linux: a pidfd; Windows: a process HANDLE
  bool started_here_ = false;  // started by this program, so its end is ours to collect
  bool collected_ = false;
};

// Starts `program` with administrator rights after the system asked the player for them,
// with `folder` as working folder, and with `wait` also waits for it to end. Windows: through
// PowerShell's Start-Process with the RunAs verb (`RunAsCommand`), PowerShell getting this
// process's standard output and error; success is PowerShell's. Linux has no such start: an
// error.
Error StartElevated(const Path& program, const Path& folder, bool wait);

}  // namespace norva::platform
