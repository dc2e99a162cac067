// HEROSHOW.EXE: lists the hall of fame of KUBARIX.
#include "heroshow/heroshow.h"
#include "platform/dos/program.h"

int main() {
  return kx::RunOnTerminal(
      [](kx::Console& console, kx::Dos& dos) { kx::heroshow::Heroshow(console, dos).Run(); },
      kx::Printing::kAtStart);
}
