// The printer: a host file that collects the bytes, or a command fed on its
// standard input (KUBARIX_PRINTER).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_internal.h"

extern char** environ;

namespace kx::dos_internal {
namespace fs = std::filesystem;

namespace {

struct PrinterSetting {
  fs::path file;                   // when the printer is a file
  std::vector<std::string> words;  // when it is a command
};

PrinterSetting ReadPrinterSetting() {
  PrinterSetting setting;
  const char* value = std::getenv("KUBARIX_PRINTER");
  if (value != nullptr && *value == '|') {
    std::string word;
    for (const char* p = value + 1;; ++p) {
      if (*p == '\0' || *p == ' ' || *p == '\t') {
        if (!word.empty()) setting.words.push_back(word);
        word.clear();
        if (*p == '\0') break;
      } else {
        word += *p;
      }
    }
    if (setting.words.empty()) {
      throw std::runtime_error(
          "KUBARIX_PRINTER=\"|\" names no command; give a command line after the \"|\" "
          "(such as \"|lp\") or a file.");
    }
    return setting;
  }
  if (value != nullptr && *value != '\0') {
    std::error_code ec;
    setting.file = fs::absolute(value, ec);
    return setting;
  }
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') {
    setting.file = fs::path(state) / "kubarix" / "kubarix-printer.txt";
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') {
      throw std::runtime_error(
          "KUBARIX_PRINTER is not set and there is no HOME or XDG_STATE_HOME for its default "
          "file; set KUBARIX_PRINTER to a file or to \"|\" and a command.");
    }
    setting.file = fs::path(home) / ".local" / "state" / "kubarix" / "kubarix-printer.txt";
  }
  return setting;
}

// Writes with SIGPIPE held back, so that a printer command that has gone
// shows as EPIPE instead of ending the program.
int WriteWithoutSigpipe(int fd, std::string_view bytes) {
  sigset_t pipeSet;
  sigset_t old;
  sigset_t pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  const int err = WriteAll(fd, bytes);
  if (err == EPIPE && !wasPending) {
    const timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err;
}

class PrinterSink final : public TextFile::Sink {
 public:
  explicit PrinterSink(PrinterSetting setting) : setting_(std::move(setting)) {}
  ~PrinterSink() override { Finish(); }

  int Write(std::string_view bytes) override {
    if (failed_) return dos_error::kDeviceWriteFault;
    if (fd_ < 0 && !Start()) return dos_error::kDriveNotReady;
    if (WriteWithoutSigpipe(fd_, bytes) != 0 || CommandFailed()) {
      failed_ = true;
      return dos_error::kDeviceWriteFault;
    }
    return 0;
  }

  int Close() override { return Finish() ? 0 : dos_error::kDeviceWriteFault; }

 private:
  // Opens the file or starts the command, at the first byte.
  bool Start() {
    if (setting_.words.empty()) {
      std::error_code ec;
      fs::create_directories(setting_.file.parent_path(), ec);
      fd_ =
          ::open(setting_.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
      return fd_ >= 0;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // What the command says (a job number, say) must not land on the screen.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t defaults;
    sigset_t none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (auto& w : setting_.words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (err != 0) {
      ::close(fds[1]);
      return false;
    }
    pid_ = pid;
    fd_ = fds[1];
    return true;
  }

  // True once the command has ended with a failure.
  bool CommandFailed() {
    if (pid_ < 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done != pid_) return false;
    pid_ = -1;
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Closes the output and waits for the command; false on any failure,
  // also when the command ended without taking every byte (a printer that
  // went away in the middle of the job).
  bool Finish() {
    bool ok = !failed_;
    // A reading end of our own keeps what the command leaves in the pipe
    // countable after it ended; it is opened anew, so the command's end of
    // the pipe stays as it is.
    int unreadProbe = -1;
    if (fd_ >= 0 && !setting_.words.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      unreadProbe = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) ok = false;
    fd_ = -1;
    if (pid_ >= 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) ok = false;
      pid_ = -1;
    }
    if (unreadProbe >= 0) {
      int unread = 0;
      if (::ioctl(unreadProbe, FIONREAD, &unread) == 0 && unread > 0) ok = false;
      ::close(unreadProbe);
    }
    failed_ = false;
    return ok;
  }

  PrinterSetting setting_;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool failed_ = false;
};

[[noreturn]] void Unusable(const char* value, const std::string& why) {
  throw std::runtime_error("KUBARIX_PRINTER=\"" + std::string(value) + "\" cannot be used: " + why +
                           "; set it to a file or to \"|\" and a command (such as \"|lp\").");
}

bool IsRunnable(const fs::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// Whether posix_spawnp would find the command: a name with a slash as it
// stands, any other along PATH (the C library's own default where unset).
bool CommandExists(const std::string& command) {
  if (command.find('/') != std::string::npos) return IsRunnable(command);
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string_view dir = dirs.substr(start, end - start);
    if (IsRunnable(fs::path(dir.empty() ? "." : std::string(dir)) / command)) return true;
    if (end == dirs.size()) return false;
    start = end + 1;
  }
}

// Why bytes could not be appended to `file` (made with its folders at the
// first byte), or nothing when they could.
std::optional<std::string> FileProblem(const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (::access(file.c_str(), W_OK) != 0) return "the file cannot be written";
    return std::nullopt;
  }
  if (const int error = errno; error != ENOENT) {
    return std::string("the file cannot be reached (") + std::strerror(error) + ")";
  }
  // The folders still missing are made at the first byte: the nearest one
  // that is there must take them.
  fs::path folder = file.parent_path();
  while (::stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || folder == folder.parent_path()) {
      return "its folder cannot be reached";
    }
    folder = folder.parent_path();
  }
  if (!S_ISDIR(st.st_mode)) return folder.string() + " is no folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "nothing can be created in " + folder.string();
  return std::nullopt;
}

}  // namespace

void CheckPrinterSetting() {
  const PrinterSetting setting = ReadPrinterSetting();
  const char* value = std::getenv("KUBARIX_PRINTER");
  // The default file is only made when something is printed.
  if (value == nullptr || *value == '\0') return;
  if (!setting.words.empty()) {
    if (!CommandExists(setting.words.front())) {
      Unusable(value, "the command " + setting.words.front() + " is not found or cannot be run");
    }
    return;
  }
  if (const std::optional<std::string> problem = FileProblem(setting.file)) {
    Unusable(value, *problem);
  }
  // The programs started later inherit the setting; a relative file would
  // land in whatever folder they run in.
  if (fs::path(value).is_relative()) ::setenv("KUBARIX_PRINTER", setting.file.c_str(), 1);
}

std::unique_ptr<TextFile::Sink> MakePrinterSink() {
  return std::make_unique<PrinterSink>(ReadPrinterSetting());
}

}  // namespace kx::dos_internal
