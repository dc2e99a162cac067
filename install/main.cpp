// INSTALL.EXE: asks for the game's control keys, graphics card, frame
// colour, sound and help-grid colour and stores them in KUBARIX.CFG.
#include "install/install_program.h"
#include "platform/dos/program.h"

namespace kx {
int InstallProgram(int, char**) {
  return kx::RunOnTerminal(
      [](kx::Console& console, kx::Dos& dos) { kx::install::RunInstall(console, dos); });
}
}  // namespace kx
