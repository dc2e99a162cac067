// A running child and the program that started it behave as one shell job.
// While the child runs, the signals that concern the job are handled here:
// a signal that ends the program (SIGTERM, SIGHUP, or SIGQUIT from another
// process) goes to the child first, the program waits for the child to end
// and then ends by the same signal; an interrupt or stop sent from another
// process goes on to the child (one typed at the terminal reached the whole
// job already); and when the child stops, the program stops with it and
// continues it again when the shell continues the job.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>

namespace kx {

// What owns the terminal while no child runs.
class ChildHandover {
 public:
  virtual ~ChildHandover() = default;
  // Before the child starts: the screen shown, the terminal in its normal
  // modes.
  virtual void BeforeChild() = 0;
  // After the child ended (`crashed`: by a signal): the terminal taken back.
  virtual void AfterChild(bool crashed) = 0;
  // The child was stopped, or killed, before it could give the terminal
  // back: its normal modes for the shell, nothing taken back.
  virtual void ChildHeld() = 0;
  // The job continues after ChildHeld for a stop: the screen the child drew
  // on is shown again before the child goes on.
  virtual void ChildContinues() {}
  // The descriptor of the shared screen, which the child keeps (-1: none).
  virtual int SharedFd() const = 0;
  // The standard error the child gets (-1: ours as it is).
  virtual int ChildStderr() const = 0;
};

// Signals whose disposition the programs change; a child starts with the
// defaults.
inline constexpr int kChildDefaultSignals[] = {SIGINT,   SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT,
                                               SIGWINCH, SIGTERM, SIGHUP,  SIGSEGV, SIGBUS,
                                               SIGFPE,   SIGILL,  SIGABRT};

class ChildJob {
 public:
  // How long a child that was passed an ending signal may take to end
  // before it is killed.
  static constexpr std::chrono::milliseconds kGrace{3000};

  // Takes over the job's signals. Made before the fork, so that no signal
  // falls between the fork and the wait.
  ChildJob();
  // The previous handlers back.
  ~ChildJob();
  ChildJob(const ChildJob&) = delete;
  ChildJob& operator=(const ChildJob&) = delete;

  struct End {
    bool crashed = false;      // the child ended by a signal
    bool childKilled = false;  // it did not end in time and was killed
    int endSignal = 0;         // the signal that ends this program now; 0: none
    // The child's exit code, or 128 + the signal that ended it (as a shell
    // counts); -1 where no child was waited for.
    int exitCode = -1;
  };

  // Waits until the child `pid` has ended, stopping and continuing with it;
  // `handover` (may be null) puts the terminal's normal modes back while the
  // job is stopped. A pid that is not positive (no child started) waits for
  // nothing and reports only an ending signal that came meanwhile.
  End Wait(pid_t pid, ChildHandover* handover);

 private:
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
  struct sigaction previous_[sizeof kSignals / sizeof(int)];
};

// Runs one child as a part of this program's job, whatever kind of child it
// is: the terminal is handed over (`handover` may be null), `start` starts
// the child while the job's signals are taken over (it returns the child's
// pid, or -1 when it could not start), and the child is waited for. Once it
// is gone, `cleanUp` (may be empty) removes what the run needed; then a
// signal that ended the job meanwhile ends this program too, else the
// terminal is taken back. Returns whether the child started, and gives the
// child's End::exitCode in `exitCode` (may be null; -1 where none started).
bool RunChildInJob(ChildHandover* handover, int* exitCode, const std::function<pid_t()>& start,
                   const std::function<void()>& cleanUp = {});

}  // namespace kx
