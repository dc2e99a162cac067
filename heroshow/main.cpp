// HEROSHOW.EXE: lists the hall of fame of KUBARIX.
#include "heroshow/heroshow.h"
#include "platform/dos/program.h"

namespace kx {
int HeroshowProgram(int, char**) {
  return kx::RunOnTerminal(
      [](kx::Console& console, kx::Dos& dos) { kx::heroshow::Heroshow(console, dos).Run(); },
      kx::Printing::kAtStart);
}
}  // namespace kx
