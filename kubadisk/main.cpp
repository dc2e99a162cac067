// KUBADISK.EXE: installs the package into C:\GAMES\KUBARIX.
#include "kubadisk/kubadisk.h"
#include "platform/dos/program.h"

namespace kx {
int KubadiskProgram(int, char**) {
  return kx::RunOnTerminal(
      [](kx::Console& console, kx::Dos& dos) { kx::kubadisk::RunInstaller(console, dos); });
}
}  // namespace kx
