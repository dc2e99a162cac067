// Runs a host program for RunProgram: the terminal is handed over for the
// time of the run, the child gets the shared screen, a copy of the
// environment and the command tail as its one argument.
#pragma once

#include "platform/dos/dos.h"
#include "platform/host/child_job.h"

namespace kx {

class HostLauncher : public ProgramLauncher {
 public:
  // The terminal's owner to hand over to the child; none while unset.
  void SetHandover(ChildHandover* handover) { handover_ = handover; }

  // Starts the file of request.programFd in the folder of request.dirFd
  // with the tail as its one argument (none when empty) and waits for it. A file that cannot be run
  // returns the same way.
  void Run(const RunRequest& request) override;
  // A file that was found but could not be run counts as exit code 127, as
  // in a shell.
  int LastExitCode() const override { return lastExitCode_; }

 private:
  ChildHandover* handover_ = nullptr;
  int lastExitCode_ = -1;
};

}  // namespace kx
