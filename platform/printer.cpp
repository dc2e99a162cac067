// The printer: a host file that collects the bytes, or a command fed on its
// standard input (KUBARIX_PRINTER).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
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

  // Closes the output and waits for the command; false on any failure.
  bool Finish() {
    bool ok = !failed_;
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) ok = false;
    fd_ = -1;
    if (pid_ >= 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) ok = false;
      pid_ = -1;
    }
    failed_ = false;
    return ok;
  }

  PrinterSetting setting_;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool failed_ = false;
};

}  // namespace

void CheckPrinterSetting() { ReadPrinterSetting(); }

std::unique_ptr<TextFile::Sink> MakePrinterSink() {
  return std::make_unique<PrinterSink>(ReadPrinterSetting());
}

}  // namespace kx::dos_internal
