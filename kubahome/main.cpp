// KUBAHOME: the start menu of the KUBARIX package.
#include "kubahome/start_menu.h"
#include "platform/dos/program.h"

int main() { return kx::RunOnTerminal(kx::kubahome::KubahomeMain); }
