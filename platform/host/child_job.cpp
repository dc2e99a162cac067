// The child's job: signals passed on, stops shared, an ending that waits for
// the child.
#include "platform/host/child_job.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kx {
namespace {

// Shared with the signal handler, so plain data only. One child runs at a
// time (RunProgram waits for it).
volatile sig_atomic_t gChild = 0;   // its pid; 0 before the fork
volatile sig_atomic_t gEarly = 0;   // a signal to pass on that came before
volatile sig_atomic_t gEnding = 0;  // the signal that ends this program
volatile sig_atomic_t gChildStopped = 0;

void PassOn(int signal) {
  const pid_t child = gChild;
  if (child > 0) {
    kill(child, signal);
  } else {
    gEarly = signal;
  }
}

void JobHandler(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  // A signal typed at the terminal (Ctrl-C, Ctrl-\, Ctrl-Z while the child
  // has the terminal in its normal modes) went to the whole job already.
  const bool typed = info != nullptr && info->si_code == SI_KERNEL;
  switch (signal) {
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
      if (signal == SIGQUIT && typed) break;
      PassOn(signal);
      // A stopped child must run to take the signal (a running one is not
      // woken: its continue handler would take the terminal again).
      if (gChild > 0 && gChildStopped) kill(gChild, SIGCONT);
      if (gEnding == 0) gEnding = signal;
      break;
    case SIGINT:
    case SIGTSTP:
      if (!typed) PassOn(signal);
      break;
    default:
      break;
  }
  errno = savedErrno;
}

// The child stopped (Ctrl-Z, or a stop sent to it alone): this program
// stops too, so that the shell sees the job stopped, and continues the
// child when the shell continues the job. A stop by SIGTTIN or SIGTTOU
// reached the whole job already and is not repeated.
void StopWithChild(pid_t child, int stopSignal, ChildHandover* handover) {
  if (stopSignal == SIGTTIN || stopSignal == SIGTTOU) return;
  // A child stopped by SIGSTOP could not give the terminal back.
  if (handover != nullptr) handover->ChildHeld();
  // The shell names the stop as it came (SIGTSTP "Stopped", SIGSTOP
  // "Stopped (signal)"). In a process group without a job-control shell
  // the kernel drops SIGTSTP: then nobody stopped, and the child, which got
  // the same treatment, goes on.
  const int own = stopSignal == SIGTSTP ? SIGTSTP : SIGSTOP;
  struct sigaction byDefault {};
  struct sigaction before {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(own, &byDefault, &before);
  sigset_t set;
  sigset_t mask;
  sigemptyset(&set);
  sigaddset(&set, own);
  sigprocmask(SIG_UNBLOCK, &set, &mask);
  raise(own);  // stopped here until the job is continued
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(own, &before, nullptr);
  if (handover != nullptr) handover->ChildContinues();
  kill(child, SIGCONT);
}

void Nap() {
  const timespec pause{0, 10'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace

ChildJob::ChildJob() {
  gChild = 0;
  gEarly = 0;
  gEnding = 0;
  gChildStopped = 0;
  struct sigaction action {};
  action.sa_sigaction = JobHandler;
  // No SA_RESTART: the wait comes back to look at what happened.
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  int index = 0;
  for (const int signal : kSignals) sigaction(signal, &action, &previous_[index++]);
}

ChildJob::~ChildJob() {
  gChild = 0;
  int index = 0;
  for (const int signal : kSignals) sigaction(signal, &previous_[index++], nullptr);
}

ChildJob::End ChildJob::Wait(pid_t pid, ChildHandover* handover) {
  using Clock = std::chrono::steady_clock;
  if (pid <= 0) return End{.endSignal = gEnding};
  gChild = pid;
  if (const int early = gEarly; early != 0) kill(pid, early);
  End end;
  Clock::time_point deadline{};
  bool deadlineSet = false;
  for (;;) {
    const bool ending = gEnding != 0;
    if (ending && !deadlineSet) {
      deadline = Clock::now() + kGrace;
      deadlineSet = true;
    }
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WUNTRACED | WCONTINUED | (ending ? WNOHANG : 0));
    if (reaped < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (reaped == 0) {
      if (!end.childKilled && Clock::now() >= deadline) {
        kill(pid, SIGKILL);
        end.childKilled = true;
      }
      Nap();
      continue;
    }
    gChildStopped = WIFSTOPPED(status) ? 1 : 0;
    if (WIFSTOPPED(status)) {
      if (gEnding == 0) {
        StopWithChild(pid, WSTOPSIG(status), handover);
      } else {
        kill(pid, SIGCONT);
      }
      gChildStopped = 0;
      continue;
    }
    if (WIFCONTINUED(status)) continue;
    end.crashed = WIFSIGNALED(status);
    end.exitCode = end.crashed ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    break;
  }
  gChild = 0;
  end.endSignal = gEnding;
  return end;
}

bool RunChildInJob(ChildHandover* handover, int* exitCode, const std::function<pid_t()>& start,
                   const std::function<void()>& cleanUp) {
  if (handover != nullptr) handover->BeforeChild();
  ChildJob::End end;
  pid_t pid = -1;
  {
    // Ctrl-C and Ctrl-\ belong to the child while it runs; the child and we
    // are one job for the shell. Taken over before the start, so that no
    // signal falls between the start and the wait.
    ChildJob job;
    pid = start();
    end = job.Wait(pid, handover);
  }
  if (cleanUp) cleanUp();
  if (exitCode != nullptr) *exitCode = end.exitCode;
  if (end.endSignal != 0) {
    // Ended from outside while the child ran: the child is gone and gave
    // the terminal back (or is killed and could not: then it is given back
    // here); nothing more is drawn. The signal now ends this program as it
    // would have without a child.
    if (end.childKilled && handover != nullptr) handover->ChildHeld();
    raise(end.endSignal);
  }
  if (handover != nullptr) handover->AfterChild(end.crashed);
  return pid > 0;
}

}  // namespace kx
