// The children's messages collected while a program holds the screen, and
// told once the terminal is the shell's again.
#include "platform/host/child_messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::ReadFile;
using kx::testing::ScopedEnv;
using kx::testing::WriteFile;

// A pseudo-terminal whose slave side is opened as a user's terminal is;
// `terminal` is -1 where it could not be made.
struct PseudoTerminal {
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int master = -1;
  int terminal = -1;
};

// A program whose standard error is the terminal collects; a child whose
// standard error is that collection passes it on (collects nothing itself,
// and its children write where it writes); a mark that names another file
// is not followed.
TEST(ChildMessagesTest, TheTopProgramCollectsAndTellsEachOnALineOfItsOwn) {
  const fs::path root = MakeTempFolder("child-messages");
  const int savedStderr = dup(2);
  ASSERT_GE(savedStderr, 0);
  ScopedEnv noMark(kChildMessagesVariable, nullptr);
  {
    // Standard error a file: nothing is collected, children keep it.
    const fs::path file = root / "stderr";
    WriteFile(file, "");
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    dup2(fileno(out), 2);
    ChildMessages top;
    EXPECT_EQ(top.ChildFd(), -1);
    EXPECT_EQ(std::getenv(kChildMessagesVariable), nullptr);
    EXPECT_FALSE(StandardErrorGoesToParent());
    std::fclose(out);
  }
  // Standard error a terminal, as when a user starts the program.
  const PseudoTerminal pty;
  ASSERT_GE(pty.terminal, 0);
  dup2(pty.terminal, 2);
  {
    ChildMessages top;
    ASSERT_GE(top.ChildFd(), 0);
    ASSERT_NE(std::getenv(kChildMessagesVariable), nullptr);
    EXPECT_FALSE(top.Any());
    // A child: its standard error is the collection.
    dup2(top.ChildFd(), 2);
    EXPECT_TRUE(StandardErrorGoesToParent());
    {
      ChildMessages child;
      EXPECT_EQ(child.ChildFd(), -1);
      // A foreign child's colours and window title come as text.
      constexpr char kSaid[] = "HEROSHOW: the printer is not ready\n\x1b]0;owned\x07no newline";
      ASSERT_EQ(write(2, kSaid, sizeof kSaid - 1), static_cast<ssize_t>(sizeof kSaid - 1));
    }
    dup2(pty.terminal, 2);
    EXPECT_TRUE(top.Any());
    const fs::path told = root / "told";
    WriteFile(told, "");
    FILE* out = std::fopen(told.c_str(), "w");
    ASSERT_NE(out, nullptr);
    top.Tell(fileno(out), (root / "log").string());
    std::fclose(out);
    EXPECT_EQ(ReadFile(told), "HEROSHOW: the printer is not ready\n\\x1B]0;owned\\x07no newline\n");
    // A standard error that is not the file the mark names.
    EXPECT_FALSE(StandardErrorGoesToParent());
  }
  dup2(savedStderr, 2);
  close(savedStderr);
  fs::remove_all(root);
}

// Children that say a great deal: the terminal is told the first 64 KiB and
// one line on the rest, which goes to the library log (or nowhere); the file
// keeps no more than its limit, and writes past it fail.
TEST(ChildMessagesTest, MuchIsCappedInWhatIsToldAndInWhatIsKept) {
  const fs::path root = MakeTempFolder("child-messages-much");
  const int savedStderr = dup(2);
  ASSERT_GE(savedStderr, 0);
  ScopedEnv noMark(kChildMessagesVariable, nullptr);
  const PseudoTerminal pty;
  ASSERT_GE(pty.terminal, 0);
  dup2(pty.terminal, 2);
  const std::string line(99, 'm');
  const struct {
    const char* what;
    std::size_t lines;  // of 100 bytes each
    std::string log;    // empty: none
    std::string moreLine;
  } cases[] = {
      {"within the limit", kChildMessagesTold / 100, "log", ""},
      {"the rest in the log", 1000, "log", "... 34464 more bytes are in "},
      {"the rest nowhere", 1000, "", "... 34464 more bytes were not kept"},
      {"more than is kept", 20000, "log",
       "... 983040 more bytes are in LOG (and what came after the first 1048576 bytes was not "
       "kept)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = c.log.empty() ? "" : (root / c.log).string();
    fs::remove(root / "log");
    std::size_t kept = 0;
    {
      ChildMessages top;
      ASSERT_GE(top.ChildFd(), 0);
      for (std::size_t i = 0; i < c.lines; ++i) {
        const bool full = kept >= kChildMessagesKept;
        const ssize_t n = write(top.ChildFd(), (line + "\n").data(), 100);
        if (n > 0) kept += static_cast<std::size_t>(n);
        if (full) {
          EXPECT_LE(n, 0);  // nothing more is taken
        }
      }
      const fs::path told = root / "told";
      FILE* out = std::fopen(told.c_str(), "w");
      ASSERT_NE(out, nullptr);
      top.Tell(fileno(out), log);
      std::fclose(out);
      const std::string text = ReadFile(told);
      const std::size_t shown = std::min(kept, kChildMessagesTold);
      ASSERT_GE(text.size(), shown);
      EXPECT_EQ(text.substr(0, shown).find_first_not_of("m\n"), std::string::npos);
      std::string moreLine = c.moreLine;
      if (const auto at = moreLine.find("LOG"); at != std::string::npos) {
        moreLine.replace(at, 3, log);
      } else if (!c.log.empty() && !moreLine.empty() && moreLine.back() == ' ') {
        moreLine += log;
      }
      // The first 64 KiB end in the middle of a line: the rest starts on a new one.
      const std::string after = text.substr(shown);
      EXPECT_EQ(after, moreLine.empty() ? "" : "\n" + moreLine + "\n");
    }
    EXPECT_EQ(kept, std::min(c.lines * 100, kChildMessagesKept));
    if (!c.moreLine.empty() && !c.log.empty()) {
      const std::string logged = ReadFile(root / "log");
      EXPECT_NE(logged.find(std::string(line) + "\n"), std::string::npos);
      // The header line, then the rest as it was said.
      EXPECT_EQ(logged.size() - logged.find('\n') - 1,
                kept - kChildMessagesTold + (kept % 100 == 0 ? 0 : 1));
    }
  }
  dup2(savedStderr, 2);
  close(savedStderr);
  fs::remove_all(root);
}

}  // namespace
}  // namespace kx
