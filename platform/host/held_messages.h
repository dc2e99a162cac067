// The program's own messages for standard error while the screen is up.
// Standard error then goes to the library log (a message written to the
// terminal would land in the middle of the screen), so these are held and
// told once the terminal is the shell's again, where the user reads them.
#pragma once

#include <string>
#include <vector>

namespace kx {

// Tells `line` (a whole line, without its line end) on standard error: at
// once where nothing is held, else once the holding ends.
void TellOnStandardError(const std::string& line);

// The lines held so far, in order (they are still told at the end): a
// program that shows a failure on its screen shows the reason it told.
std::vector<std::string> HeldLines();

// Holds the lines told while it exists; Release (or the end of the object)
// writes them out in order.
class HeldMessages {
 public:
  HeldMessages();
  ~HeldMessages();
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  void Release();
  // Whether lines wait to be told.
  bool Any() const;
};

}  // namespace kx
