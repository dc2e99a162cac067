// KUBAHOME: the start menu of the KUBARIX package.
#include "kubahome/start_menu.h"
#include "platform/dos/program.h"

namespace kx {
int KubahomeProgram(int, char**) { return kx::RunOnTerminal(kx::kubahome::KubahomeMain); }
}  // namespace kx
