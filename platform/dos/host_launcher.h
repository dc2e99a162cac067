// Runs a host program for RunProgram: the terminal is handed over for the
// time of the run, the child gets the shared screen, a copy of the
// environment and the command tail as its one argument.
#pragma once

#include "platform/dos.h"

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
  // The descriptor of the shared screen, which the child keeps (-1: none).
  virtual int SharedFd() const = 0;
  // The standard error the child gets (-1: ours as it is).
  virtual int ChildStderr() const = 0;
};

class HostLauncher : public ProgramLauncher {
 public:
  // The terminal's owner to hand over to the child; none while unset.
  void SetHandover(ChildHandover* handover) { handover_ = handover; }

  // Starts the file of request.programFd in the folder of request.dirFd
  // with the tail as its one argument (none when empty) and waits for it. A file that cannot be run
  // returns the same way.
  void Run(const RunRequest& request) override;

 private:
  ChildHandover* handover_ = nullptr;
};

}  // namespace kx
