// KUBADISK.EXE: installs the package into C:\GAMES\KUBARIX.
#include "kubadisk/kubadisk.h"
#include "platform/dos/program.h"

int main() {
  return kx::RunOnTerminal(
      [](kx::Console& console, kx::Dos& dos) { kx::kubadisk::RunInstaller(console, dos); });
}
