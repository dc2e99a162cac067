// KUBAHOME starting a game that goes wrong: it crashes, it is killed, or it
// leaves the terminal in a mess. Each time the menu comes back whole, the
// terminal in the menu's modes, and the end leaves the terminal as it was.
#include <fcntl.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "tests/e2e/menu_keys.h"
#include "tests/faults/fault_machine.h"

namespace kx::e2e::faults {
namespace {

const std::string kMenuTitle = " START-Menü des KUBARIX - Programm-Paketes ";

// The file flags of the program's standard input (O_NONBLOCK and so on).
long InputFlags(pid_t pid) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/0");
  std::string key;
  while (info >> key) {
    if (key == "flags:") {
      std::string octal;
      info >> octal;
      return std::stol(octal, nullptr, 8);
    }
  }
  return -1;
}

struct ChildCase {
  const char* name;
  const char* mode;
};

class ChildFaultTest : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ChildFaultTest, MenuComesBackWhole) {
  Machine m;
  fs::copy_file(KX_FAULT_CHILD_PATH, m.A() / "KUBARIX.EXE", fs::copy_options::overwrite_existing);
  const fs::path pidFile = m.C() / "child.pid";
  PtySession s(m.Options("KUBAHOME.EXE", {{"KX_FAULT_CHILD", GetParam().mode},
                                          {"KX_FAULT_PIDFILE", pidFile.string()}}));
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  const Screen menu = Snapshot(s);
  const auto cursor = s.Cursor();
  const termios menuModes = s.Modes();
  const long menuFlags = InputFlags(s.Pid());

  s.TypeKey(VTERM_KEY_ENTER);  // item 1: the game
  ASSERT_TRUE(s.WaitUntil([&] { return s.Output().find("THIS IS NOT") != std::string::npos; }))
      << AllRows(s);
  if (std::string(GetParam().mode) == "hang") {
    ASSERT_TRUE(s.WaitUntil([&] { return !ReadFile(pidFile).empty(); }));
    ASSERT_EQ(kill(std::stoi(ReadFile(pidFile)), SIGKILL), 0);
  }
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  ASSERT_TRUE(s.Running());
  const auto difference = FirstDifference(menu, Snapshot(s));
  EXPECT_FALSE(difference) << *difference << "\n" << AllRows(s);
  EXPECT_EQ(s.Cursor(), cursor);
  EXPECT_TRUE(s.CursorVisible());
  const termios modes = s.Modes();
  EXPECT_EQ(modes.c_lflag, menuModes.c_lflag);
  EXPECT_EQ(modes.c_iflag, menuModes.c_iflag);
  EXPECT_EQ(InputFlags(s.Pid()) & O_NONBLOCK, menuFlags & O_NONBLOCK);

  // The menu still works, and its end gives the terminal back as it was.
  ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
  EXPECT_EQ(s.WaitForExit(), 0);
  const termios end = s.Modes();
  EXPECT_NE(end.c_lflag & ICANON, 0u);
  EXPECT_NE(end.c_lflag & ECHO, 0u);
  EXPECT_TRUE(s.CursorVisible());
  // Whatever the child switched on, the shell gets the normal screen back.
  const std::string& out = s.Output();
  const auto altOn = out.rfind("\x1b[?1049h");
  if (altOn != std::string::npos) {
    EXPECT_NE(out.find("\x1b[?1049l", altOn), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Children, ChildFaultTest,
                         ::testing::Values(ChildCase{"Crashes", "segv"},
                                           ChildCase{"IsKilled", "hang"},
                                           ChildCase{"LeavesTheTerminalInAMess", "mess"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx::e2e::faults
