// The printer as a command fed on its standard input ("|lp"). The command
// belongs to the program: it dies with it (also when the program is killed)
// and is waited for only for a bounded time. It runs in a process group of
// its own, which is ended with it, so that what it starts in the
// background does not outlive it either. Every write waits until the
// command has taken the bytes, so that a command that fails or stops
// reading is seen on the line where it happened.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/child_groups.h"
#include "platform/host/host_text.h"
#include "platform/host/program_search.h"
#include "platform/printer/printer_sinks.h"

extern char** environ;

namespace kx::printer_internal {
namespace {

using printer_wait::Clock;
using printer_wait::End;
using std::chrono::milliseconds;

constexpr const char* kAdvice =
    HostTextLater("try the command by hand, or print into a file with --printer FILE");
constexpr const char* kMissingAdvice =
    HostTextLater("install it or give its path, or print into a file with --printer FILE");

// The command's file as execv wants it: a name with a slash as it stands,
// any other found along PATH; empty when there is none.
std::string FindCommand(const std::string& command) {
  if (command.find('/') != std::string::npos) return command;
  const std::optional<std::filesystem::path> found = FindOnPath(command);
  return found ? found->string() : std::string();
}

class PrinterCommandSink final : public TextSink {
 public:
  PrinterCommandSink(PrinterSetting setting, PrinterJob job)
      : setting_(std::move(setting)), job_(std::move(job)) {}
  // Not closed: the job is given up, and the command with it.
  ~PrinterCommandSink() override { Stop(); }

  int Write(std::string_view bytes) override {
    if (failed_ != 0) return failed_;
    if (pid_ < 0) {
      if (const int code = Start(); code != 0) return Fail(code);
    }
    const PrinterFeed fed = FeedPrinter(fd_, bytes, job_);
    if (fed.end == End::kTimedOut) {
      return Fail(dos_error::kDriveNotReady, HostText("took nothing for a while"));
    }
    if (fed.end == End::kBroken) return Fail(dos_error::kDriveNotReady);
    // EPIPE: the command has gone.
    if (fed.error != 0) return Fail(dos_error::kDeviceWriteFault, Ended());
    return Drain();
  }

  int Close() override {
    int code = failed_;
    if (pid_ >= 0 && code == 0) code = Finish();
    Stop();
    failed_ = 0;
    return code;
  }

 private:
  int Start() {
    const std::string file = FindCommand(setting_.words.front());
    if (file.empty()) {
      SayPrinterTrouble(setting_,
                        Fill(HostText("cannot start: {1} is not found"), {setting_.words.front()}),
                        kMissingAdvice);
      return dos_error::kDriveNotReady;
    }
    int data[2];
    int status[2];
    if (::pipe2(data, O_CLOEXEC) != 0) return dos_error::kDriveNotReady;
    if (::pipe2(status, O_CLOEXEC) != 0) {
      ::close(data[0]);
      ::close(data[1]);
      return dos_error::kDriveNotReady;
    }
    std::vector<char*> argv;
    for (auto& w : setting_.words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The command dies with the program, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::setpgid(0, 0);
      ::dup2(data[0], STDIN_FILENO);
      // What the command says (a job number, say) must not land on the
      // screen.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(file.c_str(), argv.data(), environ);
      const int err = errno;
      const ssize_t told = ::write(status[1], &err, sizeof err);
      (void)told;
      ::_exit(127);
    }
    ::close(data[0]);
    ::close(status[1]);
    if (pid < 0) {
      ::close(data[1]);
      ::close(status[0]);
      return dos_error::kDriveNotReady;
    }
    // Set on both sides, so that the group is there before either goes on.
    ::setpgid(pid, pid);
    pid_ = pid;
    grouped_ = HoldChildGroup(pid);
    fd_ = data[1];
    // The status pipe closes at the exec; an errno on it is a failed exec.
    int err = 0;
    ssize_t n;
    while ((n = ::read(status[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    // A descriptor that becomes readable when the command ends (the C
    // library's own header for it lacks C linkage here).
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (n > 0) {
      SayPrinterTrouble(setting_,
                        Fill(HostText("cannot start: {1}: {2}"), {file, HostErrorText(err)}),
                        kMissingAdvice);
      Stop();
      return dos_error::kDriveNotReady;
    }
    return 0;
  }

  // Waits until the command has read every byte written so far. It may
  // take its time as long as it goes on taking; one that stops taking is
  // not ready after the stall time, one that ends first has failed.
  int Drain() {
    Clock::time_point deadline = Clock::now() + job_.stall;
    int last = -1;
    auto step = milliseconds(1);
    for (;;) {
      int unread = 0;
      if (::ioctl(fd_, FIONREAD, &unread) != 0) unread = 0;
      if (unread == 0) return 0;
      if (unread != last) {
        last = unread;
        deadline = Clock::now() + job_.stall;
      }
      if (Reap()) return Fail(dos_error::kDeviceWriteFault, Ended());
      const End end =
          printer_wait::WaitFor(pidfd_, POLLIN, std::min(deadline, Clock::now() + step), job_.brk);
      if (end == End::kBroken) return Fail(dos_error::kDriveNotReady);
      if (Clock::now() >= deadline) {
        return Fail(dos_error::kDriveNotReady, HostText("took nothing for a while"));
      }
      step = std::min(step * 2, milliseconds(50));
    }
  }

  // Ends the input and waits, for a bounded time, for the command to end.
  int Finish() {
    ::close(fd_);
    fd_ = -1;
    const End end = printer_wait::WaitFor(pidfd_, POLLIN, Clock::now() + job_.finish, job_.brk);
    if (end == End::kBroken) return dos_error::kDriveNotReady;
    if (end == End::kTimedOut || !Reap()) {
      SayPrinterTrouble(setting_, HostText("did not finish in time and was stopped"), kAdvice);
      return dos_error::kDriveNotReady;
    }
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return 0;
    SayPrinterTrouble(setting_, Ended(), kAdvice);
    return dos_error::kDeviceWriteFault;
  }

  // True once the command has ended; its status is kept. What it left
  // running in its group is ended before it is reaped, while its process id
  // still names the group.
  bool Reap() {
    if (pid_ < 0) return true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    if (info.si_pid != pid_) return false;
    EndGroup();
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return true;
  }

  void EndGroup() {
    ::kill(-pid_, SIGKILL);
    if (grouped_) ReleaseChildGroup(pid_);
    grouped_ = false;
  }

  std::string Ended() {
    if (pid_ >= 0 && !Reap()) return HostText("stopped taking bytes");
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) {
      return HostText("ended before it took every byte");
    }
    if (WIFEXITED(status_)) {
      return Fill(HostText("failed (exit code {1})"), {std::to_string(WEXITSTATUS(status_))});
    }
    return Fill(HostText("was ended by signal {1}"), {std::to_string(WTERMSIG(status_))});
  }

  // Ends the command if it still runs, and forgets it.
  void Stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ >= 0) {
      EndGroup();
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
  }

  int Fail(int code, const std::string& why = "") {
    if (!why.empty()) SayPrinterTrouble(setting_, why, kAdvice);
    failed_ = code;
    Stop();
    return code;
  }

  PrinterSetting setting_;
  PrinterJob job_;
  int fd_ = -1;
  pid_t pid_ = -1;
  bool grouped_ = false;  // the group is held for the signal path
  int pidfd_ = -1;
  int status_ = 0;
  int failed_ = 0;
};

}  // namespace

std::unique_ptr<TextSink> MakePrinterCommandSink(const PrinterSetting& setting, PrinterJob job) {
  return std::make_unique<PrinterCommandSink>(setting, std::move(job));
}

}  // namespace kx::printer_internal
