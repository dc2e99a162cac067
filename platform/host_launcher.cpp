#include "platform/host_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_job.h"
#include "platform/command_tail.h"

extern char** environ;

namespace kx {
namespace {

// Signals whose disposition we change; the child starts with the defaults.
constexpr int kResetSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT, SIGWINCH, SIGTERM,
                                 SIGHUP, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

}  // namespace

void HostLauncher::Run(const RunRequest& request) {
  // Everything the child needs is prepared before the fork: after it, only
  // async-signal-safe calls are allowed (the sound system may run threads).
  const std::string path = request.hostPath.string();
  const int program = request.programFd;
  const int dir = request.dirFd;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  if (!request.tail.empty()) argv.push_back(const_cast<char*>(request.tail.c_str()));
  argv.push_back(nullptr);
  // The child's environment: ours, and the mark that its tail comes in code
  // page 437 from us, byte for byte.
  const std::string tailMark = CommandTailMark(getpid());
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!IsCommandTailMark(*entry)) envp.push_back(*entry);
  }
  envp.push_back(const_cast<char*>(tailMark.c_str()));
  envp.push_back(nullptr);
  const int sharedFd = handover_ != nullptr ? handover_->SharedFd() : -1;
  const int childStderr = handover_ != nullptr ? handover_->ChildStderr() : -1;

  if (handover_ != nullptr) handover_->BeforeChild();

  // Ctrl-C and Ctrl-\ belong to the child while it runs; the child and we
  // are one job for the shell.
  std::optional<ChildJob> job(std::in_place);

  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (const int signal : kResetSignals) sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (childStderr >= 0) dup2(childStderr, 2);
    if (sharedFd >= 0) {
      const int flags = fcntl(sharedFd, F_GETFD);
      if (flags >= 0) fcntl(sharedFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    // The child starts in the folder its parent stands in and runs the file
    // that was checked, both by their descriptors: no name is looked up
    // again, so nothing swapped in since can take their place.
    if (fchdir(dir) != 0) _exit(127);
    fexecve(program, argv.data(), envp.data());
    // A script (#!) is read by its interpreter through /dev/fd/N, which a
    // descriptor closed at the exec cannot give: the kernel refuses with
    // ENOENT, and the script gets the descriptor kept open.
    if (errno == ENOENT) {
      const int flags = fcntl(program, F_GETFD);
      if (flags >= 0 && fcntl(program, F_SETFD, flags & ~FD_CLOEXEC) == 0) {
        fexecve(program, argv.data(), envp.data());
      }
    }
    _exit(127);
  }

  ChildJob::End end;
  if (pid > 0) end = job->Wait(pid, handover_);
  job.reset();

  if (end.endSignal != 0) {
    // Ended from outside while the child ran: the child is gone and gave
    // the terminal back (or is killed and could not: then it is given back
    // here); nothing more is drawn. The signal now ends this program as it
    // would have without a child.
    if (end.childKilled && handover_ != nullptr) handover_->ChildHeld();
    raise(end.endSignal);
  }
  if (handover_ != nullptr) handover_->AfterChild(end.crashed);
}

}  // namespace kx
