// The fork and exec of a host program for RunProgram; see host_launcher.h.
#include "platform/dos/host_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/command_tail.h"
#include "platform/dos/package_program_script.h"
#include "platform/host/child_job.h"

extern char** environ;

namespace kx {
void HostLauncher::Run(const RunRequest& request) {
  // Everything the child needs is prepared before the fork: after it, only
  // async-signal-safe calls are allowed (the sound system may run threads).
  const std::string path = request.hostPath.string();
  const int program = request.programFd;
  const int dir = request.dirFd;
  // A program of the package is run by this very kubarix where it is one
  // (its copy on drive A: names the kubarix that installed it, which need
  // not be where this one runs from), as the kernel would run the script.
  PackageProgramScript script{request.packageInterpreter, request.packageProgram};
  const bool runSelf = !script.program.empty() && IsOwnInterpreter(script);
  const std::string programOption = std::string(kPackageProgramOption) + script.program;
  std::vector<char*> argv;
  if (runSelf) {
    argv.push_back(const_cast<char*>(script.interpreter.c_str()));
    argv.push_back(const_cast<char*>(programOption.c_str()));
  }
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

  lastExitCode_ = -1;
  RunChildInJob(handover_, &lastExitCode_, [&]() -> pid_t {
    const pid_t pid = fork();
    if (pid == 0) {
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      sigemptyset(&byDefault.sa_mask);
      for (const int signal : kChildDefaultSignals) sigaction(signal, &byDefault, nullptr);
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
      if (runSelf) {
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
      }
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

    return pid;
  });
}

}  // namespace kx
