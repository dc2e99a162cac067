// The text screen's start: blank cells, nothing written, the cursor shown at
// the top left.
#include "platform/screen/video.h"

namespace kx {

void VideoState::Reset() {
  for (auto& row : cells) {
    for (auto& cell : row) cell = Cell{};
  }
  for (auto& row : touched) {
    for (auto& flag : row) flag = 0;
  }
  MarkRows(1, kRows);
  cursorColumn = 1;
  cursorRow = 1;
  cursorHidden = 0;
}

}  // namespace kx
