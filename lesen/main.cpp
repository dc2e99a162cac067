// LESEN.COM: the text viewer of the KUBARIX package.
#include <string_view>

#include "lesen/lesen.h"
#include "platform/dos/program.h"

namespace kx {
int LesenProgram(int argc, char** argv) {
  const std::string_view tail = argc > 1 ? argv[1] : "";
  return kx::RunOnTerminal(
      [tail](kx::Console& console, kx::Dos& dos) { kx::lesen::LesenMain(console, dos, tail); });
}
}  // namespace kx
