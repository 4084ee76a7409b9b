#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <tlhelp32.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/win32.h"
#include "platform/powershell.h"

namespace norva::platform {

namespace {

// What the launcher needs of a process it did not start: end it, ask its image path, wait.
constexpr DWORD kOpenRights = PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
// What the system grants for another user's process, where ending it is refused.
constexpr DWORD kQueryRights = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
// The longest path Win32 knows, in UTF-16 units.
constexpr DWORD kLongestPath = 32768;

HANDLE Native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds
// a space, a tab or a quote, backslashes doubled only where a quote follows them.
void AppendArgument(std::wstring& line, std::wstring_view arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring CommandLine(const StartOptions& options) {
  std::wstring line;
  AppendArgument(line, options.program.native());
  for (const std::string& arg : options.arguments) AppendArgument(line, ToUtf16(arg));
  return line;
}

// NAME=value texts, each ended by a zero, and one more zero after the last.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
  std::wstring block;
  for (const std::string& entry : environment) {
    block += ToUtf16(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Inheritable copies of this process's standard output and error, the only handles a
// started program gets; the copies are closed once it has started.
class StandardHandles {
 public:
  StandardHandles() {
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE own = GetStdHandle(which);
      HANDLE copy = nullptr;
      if (own && own != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        list_[count_++] = copy;
      }
      (which == STD_OUTPUT_HANDLE ? output_ : error_) = copy;
    }
  }
  ~StandardHandles() {
    for (int i = 0; i < count_; ++i) CloseHandle(list_[i]);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

  HANDLE output() const { return output_; }
  HANDLE error() const { return error_; }
  HANDLE* list() { return list_; }
  int count() const { return count_; }

 private:
  HANDLE output_ = nullptr, error_ = nullptr;
  HANDLE list_[2] = {};
  int count_ = 0;
};

// The start-up attribute that limits inheritance to the handles in `handles`.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(StandardHandles& handles) {
    if (handles.count() == 0) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = LastWin32Error("start attributes");
      storage_.reset();
      return;
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.list(),
                                   handles.count() * sizeof(HANDLE), nullptr, nullptr)) {
      error_ = LastWin32Error("start attributes");
    }
  }
  ~HandleListAttribute() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;

  // Null when nothing is inherited.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
  const Error& error() const { return error_; }

 private:
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  Error error_;
};

// Windows PowerShell from the system folder, never one found first on the search path.
Expected<Path> PowerShellProgram() {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::unexpected(LastWin32Error("system folder"));
  return Path(std::wstring(system, n)) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

// A failure to read about a process, as ErrProcessGone when that is because it ended.
Error AboutProcess(std::intptr_t handle, const Error& cause) {
  if (WaitForSingleObject(Native(handle), 0) == WAIT_OBJECT_0) {
    return Error::Wrap(cause.Message(), ErrProcessGone);
  }
  return cause;
}

// The TOKEN_USER record of a process's token, in a buffer of its own.
Expected<std::vector<unsigned char>> TokenUserOf(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) {
    return std::unexpected(LastWin32Error("open the process token"));
  }
  const Win32Handle token(opened);
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token.get(), TokenUser, user.data(),
                                static_cast<DWORD>(user.size()), &size);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    user.resize(size);
    ok = GetTokenInformation(token.get(), TokenUser, user.data(), size, &size);
  }
  if (!ok) return std::unexpected(LastWin32Error("read the process token"));
  return user;
}

}  // namespace

Expected<std::vector<ProcessEntry>> ListProcesses() {
  const Win32Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::unexpected(LastWin32Error("process list"));
  std::vector<ProcessEntry> out;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    out.push_back({entry.th32ProcessID, FromUtf16(entry.szExeFile)});
  }
  const DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) return std::unexpected(Win32Error("process list", code));
  return out;
}

std::vector<std::string> Environment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return out;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    out.push_back(FromUtf16(entry));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

Expected<Process> Process::Start(const StartOptions& options) {
  const std::string what = "cannot start " + PathToUtf8(options.program);
  std::wstring command_line = CommandLine(options);
  std::wstring environment;
  if (options.environment) environment = EnvironmentBlock(*options.environment);

  StandardHandles handles;
  const HandleListAttribute inherited(handles);
  if (inherited.error()) return std::unexpected(Wrapf(inherited.error(), "{}", what));
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = handles.output();
  startup.StartupInfo.hStdError = handles.error();
  startup.lpAttributeList = inherited.get();
  // A console program gets no console, so no console window and no console host that
  // would outlive it holding our standard handles; a windowed program is not affected.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS;
  if (inherited.get()) flags |= EXTENDED_STARTUPINFO_PRESENT;

  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, inherited.get() != nullptr,
                      flags, options.environment ? environment.data() : nullptr,
                      options.folder.empty() ? nullptr : options.folder.c_str(),
                      &startup.StartupInfo, &started)) {
    const DWORD code = GetLastError();
    // The system's text is in the user's language; callers look for "elevation" in it, so
    // this one refusal always says it in English too.
    constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED; MinGW lacks the name
    if (code == kElevationRequired) {
      return std::unexpected(
          Errorf("{}: the requested operation requires elevation (error 740)", what));
    }
    return std::unexpected(Win32Error(what, code));
  }
  CloseHandle(started.hThread);
  Process process;
  process.pid_ = started.dwProcessId;
  process.handle_.reset(reinterpret_cast<std::intptr_t>(started.hProcess));
  process.started_here_ = true;
  return process;
}

const Error ErrProcessGone = Error::New("the process has ended");

Expected<Process> Process::Open(std::uint32_t pid) {
  HANDLE handle = OpenProcess(kOpenRights, FALSE, pid);
  if (!handle && GetLastError() == ERROR_ACCESS_DENIED)
    handle = OpenProcess(kQueryRights, FALSE, pid);
  if (!handle) {
    const DWORD code = GetLastError();
    const Error err = Win32Error(fmt::format("open process {}", pid), code);
    // The system's answer for an id that no running process has.
    if (code == ERROR_INVALID_PARAMETER) {
      return std::unexpected(Error::Wrap(err.Message(), ErrProcessGone));
    }
    return std::unexpected(err);
  }
  Process process;
  process.pid_ = pid;
  process.handle_.reset(reinterpret_cast<std::intptr_t>(handle));
  return process;
}

// The system keeps a process's exit status as long as a handle is open, and nothing has to
// be collected: closing the handle is all.
void Process::release() {
  handle_.reset();
}

Expected<ExitStatus> Process::Wait() {
  if (!handle_) return std::unexpected(Error::New("wait: no process"));
  if (collected_) return std::unexpected(Errorf("wait: process {} was already waited for", pid_));
  NORVA_TRY(WaitFor(std::chrono::milliseconds(-1)));
  DWORD code = 0;
  if (!GetExitCodeProcess(Native(handle_.get()), &code)) {
    return std::unexpected(LastWin32Error(fmt::format("wait {}", pid_)));
  }
  collected_ = true;
  return ExitStatus{static_cast<int>(code), 0};
}

Expected<bool> Process::WaitFor(std::chrono::milliseconds limit) {
  if (!handle_) return std::unexpected(Error::New("wait: no process"));
  if (collected_) return true;
  // INFINITE is the largest count: a longer limit waits as long as that.
  const DWORD timeout = limit.count() < 0
                            ? INFINITE
                            : static_cast<DWORD>(std::min<std::int64_t>(limit.count(), INFINITE));
  switch (WaitForSingleObject(Native(handle_.get()), timeout)) {
    case WAIT_OBJECT_0:
      return true;
    case WAIT_TIMEOUT:
      return false;
    default:
      return std::unexpected(LastWin32Error(fmt::format("wait {}", pid_)));
  }
}

Error Process::Terminate() {
  if (!handle_) return Error::New("terminate: no process");
  if (TerminateProcess(Native(handle_.get()), 0)) return {};
  const Error err = LastWin32Error(fmt::format("terminate {}", pid_));
  // A process that has ended already refuses to be ended: nothing is left to do.
  if (WaitForSingleObject(Native(handle_.get()), 0) == WAIT_OBJECT_0) return {};
  return err;
}

Expected<Path> Process::ImagePath() const {
  std::wstring image(kLongestPath, L'\0');
  DWORD size = kLongestPath;
  if (!QueryFullProcessImageNameW(Native(handle_.get()), 0, image.data(), &size)) {
    return std::unexpected(
        AboutProcess(handle_.get(), LastWin32Error(fmt::format("image path of process {}", pid_))));
  }
  image.resize(size);
  return Path(image);
}

Expected<bool> Process::OfThisUser() const {
  const std::string what = fmt::format("owner of process {}", pid_);
  auto theirs = TokenUserOf(Native(handle_.get()));
  if (!theirs)
    return std::unexpected(AboutProcess(handle_.get(), Wrapf(theirs.error(), "{}", what)));
  auto ours = TokenUserOf(GetCurrentProcess());
  if (!ours) return std::unexpected(Wrapf(ours.error(), "{}", what));
  return EqualSid(reinterpret_cast<TOKEN_USER*>(theirs->data())->User.Sid,
                  reinterpret_cast<TOKEN_USER*>(ours->data())->User.Sid) != 0;
}

Error StartElevated(const Path& program, const Path& folder, bool wait) {
  const Path powershell = NORVA_TRY(PowerShellProgram());
  auto started = Process::Start(
      {powershell,
       {"-NoProfile", "-NonInteractive", "-Command", RunAsCommand(program, folder, wait)},
       folder,
       {}});
  if (!started) return started.error();
  const ExitStatus status = NORVA_TRY(started->Wait());
  if (!status.Success()) return Errorf("PowerShell ended with status {}", status.code);
  return {};
}

}  // namespace norva::platform
