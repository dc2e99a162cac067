// kx_pty_script: runs a command in a pseudo-terminal of 80 x 25 and follows
// a script of steps against its screen, for checks outside the test suite
// (an installed package in CI). Steps:
//   wait:TEXT   until TEXT stands anywhere on the screen (10 s)
//   type:TEXT   types TEXT; \r stands for Return
//   key:NAME    up, down, left, right or enter
//   exit:N      waits for the end and expects exit code N
// Usage: kx_pty_script STEP... -- PROGRAM [ARG...]
// The program runs with the caller's HOME and XDG folders.
// Exits 0 when every step held; else prints the failed step and the screen.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/pty_session.h"

namespace {

using kx::e2e::PtySession;

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
      out += '\r';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool OnScreen(PtySession& s, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (s.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool Step(PtySession& s, std::string_view step) {
  const std::size_t colon = step.find(':');
  const std::string_view kind = step.substr(0, colon);
  const std::string arg(colon == std::string_view::npos ? "" : step.substr(colon + 1));
  if (kind == "wait") {
    const bool seen = s.WaitUntil([&] { return OnScreen(s, arg); });
    s.WaitQuiet();
    return seen;
  }
  if (kind == "type") {
    s.Type(Unescape(arg));
    return true;
  }
  if (kind == "key") {
    if (arg == "up") s.TypeKey(VTERM_KEY_UP);
    if (arg == "down") s.TypeKey(VTERM_KEY_DOWN);
    if (arg == "left") s.TypeKey(VTERM_KEY_LEFT);
    if (arg == "right") s.TypeKey(VTERM_KEY_RIGHT);
    if (arg == "enter") s.TypeKey(VTERM_KEY_ENTER);
    return arg == "up" || arg == "down" || arg == "left" || arg == "right" || arg == "enter";
  }
  if (kind == "exit") {
    const auto code = s.WaitForExit();
    return code.has_value() && *code == std::atoi(arg.c_str());
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> steps;
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) steps.push_back(argv[i]);
  if (i + 1 >= argc) {
    std::fputs("usage: kx_pty_script STEP... -- PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  kx::e2e::SessionOptions options;
  options.program = argv[i + 1];
  for (int a = i + 2; a < argc; ++a) options.args.push_back(argv[a]);
  // Not a test of the suite: the program runs in the caller's own home and
  // folders (a scratch root's, in CI), where the caller looks afterwards.
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    if (const char* value = std::getenv(name)) options.env.push_back({name, value});
  }
  PtySession session(options);
  for (const auto step : steps) {
    if (!Step(session, step)) {
      std::fprintf(stderr, "kx_pty_script: step failed: %.*s\nscreen:\n",
                   static_cast<int>(step.size()), step.data());
      for (int row = 1; row <= 25; ++row)
        std::fprintf(stderr, "%s\n", session.RowText(row).c_str());
      return 1;
    }
  }
  return 0;
}
