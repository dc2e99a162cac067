// Messages held while the screen is up, told when it is given back.
#include "platform/host/held_messages.h"

#include <cstdio>
#include <vector>

#include "platform/host/shown_text.h"

namespace kx {
namespace {

// One program, one screen: the lines are the process's, like standard
// error itself.
struct Held {
  bool holding = false;
  std::vector<std::string> lines;
};

Held& TheHeld() {
  static Held held;
  return held;
}

void Write(const std::string& line) {
  const std::string whole = ShownText(line) + "\n";
  std::fputs(whole.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void TellOnStandardError(const std::string& line) {
  Held& held = TheHeld();
  if (held.holding) {
    held.lines.push_back(line);
  } else {
    Write(line);
  }
}

std::vector<std::string> HeldLines() { return TheHeld().lines; }

HeldMessages::HeldMessages() { TheHeld().holding = true; }

HeldMessages::~HeldMessages() { Release(); }

bool HeldMessages::Any() const { return !TheHeld().lines.empty(); }

void HeldMessages::Release() {
  Held& held = TheHeld();
  if (!held.holding) return;
  held.holding = false;
  for (const std::string& line : held.lines) Write(line);
  held.lines.clear();
}

}  // namespace kx
