#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "base/sync.h"

extern char** environ;

namespace norva::platform {

namespace {

// The kernel keeps 15 bytes of a process's name; a longer one is cut there.
constexpr std::size_t kCommLength = 15;

// The name of a process whose name the kernel cut: the file name of its first or second
// argument (a script's interpreter gets the script as its second) that begins with the cut
// name; the cut name itself when none does.
std::string FullName(const std::string& pid, const std::string& comm) {
  auto cmdline = ReadFileHead("/proc/" + pid + "/cmdline", 64 * 1024);
  if (!cmdline) return comm;
  std::string_view rest = *cmdline;
  for (int i = 0; i < 2 && !rest.empty(); ++i) {
    const std::string_view arg = rest.substr(0, rest.find('\0'));
    const std::string_view base = arg.substr(arg.rfind('/') + 1);
    if (base.starts_with(comm)) return std::string(base);
    rest.remove_prefix(std::min(rest.size(), arg.size() + 1));
  }
  return comm;
}

// Name and state from /proc/PID/stat: "PID (NAME) STATE ...". The name may itself hold
// parentheses, so it ends at the last ")".
std::optional<ProcessEntry> ReadEntry(const std::string& pid) {
  auto stat = ReadFile("/proc/" + pid + "/stat");
  if (!stat) return std::nullopt;  // ended meanwhile
  const auto open = stat->find('(');
  const auto close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat->size()) {
    return std::nullopt;
  }
  const char state = (*stat)[close + 2];
  if (state == 'Z' || state == 'X') return std::nullopt;
  std::string name = stat->substr(open + 1, close - open - 1);
  if (name.size() == kCommLength) name = FullName(pid, name);
  return ProcessEntry{static_cast<std::uint32_t>(std::stoul(pid)), std::move(name)};
}

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// Start settings made with the C interfaces, released on every path.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Process descriptors through the system calls themselves: glibc 2.36 declares its wrappers
// without C linkage.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdKill(int fd) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0));
}

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

ExitStatus StatusFrom(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return {info.si_status, 0};
  return {0, info.si_status};
}

}  // namespace

const Error ErrProcessGone = Error::New("the process has ended");

Expected<std::vector<ProcessEntry>> ListProcesses() {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::unexpected(SystemError("open /proc", errno));
  std::vector<ProcessEntry> out;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!AllDigits(entry->d_name)) continue;
    if (auto process = ReadEntry(entry->d_name)) out.push_back(std::move(*process));
  }
  return out;
}

std::vector<std::string> Environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
  return out;
}

Expected<Process> Process::Start(const StartOptions& options) {
  const std::string program = options.program.string();
  SpawnSettings settings;
  posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&settings.actions, options.folder.c_str());
  }
  // Nothing of ours beyond the standard three reaches the program: a client that outlives
  // the launcher must not keep its ports or named objects.
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
  // Signal mask and ignored signals would otherwise carry over into the program.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&settings.attributes, &none);
  posix_spawnattr_setsigdefault(&settings.attributes, &all);
  posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const auto& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, program.c_str(), &settings.actions, &settings.attributes,
                                 argv.data(), options.environment ? envp.data() : environ);
  if (err != 0) return std::unexpected(Errorf("cannot start {}: {}", program, std::strerror(err)));

  const int fd = PidfdOpen(pid);
  if (fd < 0) {
    const int open_error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(SystemError("cannot follow the started " + program, open_error));
  }
  Process process;
  process.pid_ = static_cast<std::uint32_t>(pid);
  process.handle_.reset(fd);
  process.startedHere_ = true;
  return process;
}

Expected<Process> Process::Open(std::uint32_t pid) {
  const int fd = PidfdOpen(static_cast<pid_t>(pid));
  if (fd < 0) {
    const Error err = SystemError(fmt::format("open process {}", pid), errno);
    if (errno == ESRCH) return std::unexpected(Error::Wrap(err.Message(), ErrProcessGone));
    return std::unexpected(err);
  }
  Process process;
  process.pid_ = pid;
  process.handle_.reset(fd);
  return process;
}

void Process::release() {
  if (!handle_) return;
  if (!startedHere_ || collected_) {
    handle_.reset();
    return;
  }
  const int fd = Fd(handle_.release());
  // Not joined: the process may well outlive this program, which never waits for it.
  Spawn([fd] {
    siginfo_t info;
    while (::waitid(P_PIDFD, fd, &info, WEXITED) != 0 && errno == EINTR) {
    }
    ::close(fd);
  });
}

Expected<ExitStatus> Process::Wait() {
  if (!handle_) return std::unexpected(Error::New("wait: no process"));
  if (collected_) return std::unexpected(Errorf("wait: process {} was already waited for", pid_));
  if (!startedHere_) {
    NORVA_TRY(WaitFor(std::chrono::milliseconds(-1)));
    return std::unexpected(
        Errorf("process {} ended; its exit status is known to its parent only", pid_));
  }
  siginfo_t info = {};
  while (::waitid(P_PIDFD, Fd(handle_.get()), &info, WEXITED) != 0) {
    if (errno != EINTR) return std::unexpected(SystemError(fmt::format("wait {}", pid_), errno));
  }
  collected_ = true;
  return StatusFrom(info);
}

Expected<bool> Process::WaitFor(std::chrono::milliseconds limit) {
  if (!handle_) return std::unexpected(Error::New("wait: no process"));
  if (collected_) return true;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int timeout = -1;
    if (limit.count() >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    pollfd p = {Fd(handle_.get()), POLLIN, 0};
    const int n = ::poll(&p, 1, timeout);
    if (n >= 0) return n == 1;
    if (errno != EINTR) return std::unexpected(SystemError(fmt::format("wait {}", pid_), errno));
  }
}

Error Process::Terminate() {
  if (!handle_) return Error::New("terminate: no process");
  if (PidfdKill(Fd(handle_.get())) == 0 || errno == ESRCH) return {};
  return SystemError(fmt::format("terminate {}", pid_), errno);
}

namespace {

// True once the process behind the descriptor has ended (collected or not), waiting up to
// `within_ms` for it.
bool Ended(std::intptr_t handle, int within_ms = 0) {
  pollfd p = {Fd(handle), POLLIN, 0};
  return ::poll(&p, 1, within_ms) == 1;
}

// A failure to read about a process, as ErrProcessGone when that is because it ended: its
// /proc entry outlives it until it is collected, without the image link.
Error AboutProcess(std::intptr_t handle, std::string message) {
  if (Ended(handle)) return Error::Wrap(std::move(message), ErrProcessGone);
  return Error::New(std::move(message));
}

}  // namespace

Expected<Path> Process::ImagePath() const {
  std::error_code ec;
  Path image = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid_), ec);
  if (!ec) return image;
  std::string message = fmt::format("image path of process {}: {}", pid_, ec.message());
  // The link goes when a process lets go of its memory on the way out, a moment before it
  // counts as ended: that moment is given to it.
  if (ec == std::errc::no_such_file_or_directory && Ended(handle_.get(), 200)) {
    return std::unexpected(Error::Wrap(std::move(message), ErrProcessGone));
  }
  return std::unexpected(AboutProcess(handle_.get(), std::move(message)));
}

Expected<bool> Process::OfThisUser() const {
  struct stat st;
  const std::string what = fmt::format("owner of process {}", pid_);
  if (::stat(fmt::format("/proc/{}", pid_).c_str(), &st) != 0) {
    return std::unexpected(AboutProcess(handle_.get(), SystemError(what, errno).Message()));
  }
  // The id could have gone to a new process before the stat: only ours, still running, counts.
  if (Ended(handle_.get())) return std::unexpected(Error::Wrap(what + ": ended", ErrProcessGone));
  return st.st_uid == ::geteuid();
}

Error StartElevated(const Path& program, const Path&, bool) {
  return Errorf("cannot start {} with administrator rights: not available on this system",
                program.string());
}

}  // namespace norva::platform
