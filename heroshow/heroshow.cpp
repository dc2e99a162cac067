// The main block of HEROSHOW.
#include "heroshow/heroshow.h"

#include "toolkit/title_screen.h"

namespace kx::heroshow {

void Heroshow::Run() {
  console_.ShowCursor(false);
  dos_.OpenPrinter();
  NormalColors(console_);
  ShowTitleScreen(console_, HeroshowTitle());
  ReadHallFile();
  listHeading = HallListHeading();
  ShowHallList();
  NormalColors(console_);
  console_.ClearScreen();
}

}  // namespace kx::heroshow
