// KUBARIX.EXE: the game, started by the start menu's first item.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/kubarix_game.h"
#include "platform/dos/program.h"
#include "platform/host/settings.h"
#include "platform/host/shown_text.h"

namespace kx {
int KubarixProgram(int, char**) {
  std::optional<std::uint32_t> seed;
  try {
    seed = kx::game::ParseSeed(std::getenv(kx::game::kSeedVariable));
  } catch (const std::runtime_error& error) {
    const std::string line = kx::ShownText(kx::ProgramName() + ": " + error.what()) + "\n";
    std::fputs(line.c_str(), stderr);
    return 1;
  }
  return kx::RunOnTerminal([seed](kx::Console& console, kx::Dos& dos) {
    kx::game::RemoveHallLeftovers(dos);
    kx::game::KubarixGame(console, dos, seed).Run();
  });
}
}  // namespace kx
