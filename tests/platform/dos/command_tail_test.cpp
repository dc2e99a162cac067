// The command tail: host arguments are UTF-8 and become code page 437; a
// tail marked by the parent's launcher arrives byte for byte; the mark goes
// no further than the program it was meant for.
#include "platform/dos/command_tail.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kx {
namespace {

std::string TailOf(std::vector<const char*> args) {
  args.insert(args.begin(), "COMMAND.COM");
  return CommandTailFromArguments(static_cast<int>(args.size()), args.data());
}

TEST(CommandTailTest, FromTheHostOrFromTheParent) {
  const std::string utf8 = "COPY A:\\\xC3\xA4.txt C:\\\xC3\xB6.txt";  // ä, ö
  const std::string cp437 = "COPY A:\\\x84.txt C:\\\x94.txt";
  struct Case {
    const char* name;
    std::optional<std::string> mark;
    std::vector<const char*> args;
    std::string want;
  };
  const std::string parent = std::to_string(getppid());
  const std::string stranger = std::to_string(getpid());  // a process not our parent
  const Case cases[] = {
      {"host text", std::nullopt, {"/C", utf8.c_str()}, "/C " + cp437},
      {"host text, lacking in code page 437", std::nullopt, {"\xE2\x82\xAC"}, "?"},
      {"from the parent", parent, {"/C", cp437.c_str()}, "/C " + cp437},
      {"a mark of some other process", stranger, {utf8.c_str()}, cp437},
      {"a mark that is no number", std::string("x"), {utf8.c_str()}, cp437},
      {"no arguments", parent, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mark) {
      setenv(kCommandTailMarkVariable, c.mark->c_str(), 1);
    } else {
      unsetenv(kCommandTailMarkVariable);
    }
    EXPECT_EQ(TailOf(c.args), c.want);
    EXPECT_EQ(getenv(kCommandTailMarkVariable), nullptr) << "the mark is taken out";
  }
}

TEST(CommandTailTest, MarkEntries) {
  EXPECT_EQ(CommandTailMark(42), std::string(kCommandTailMarkVariable) + "=42");
  EXPECT_TRUE(IsCommandTailMark(CommandTailMark(7).c_str()));
  EXPECT_FALSE(IsCommandTailMark("KUBARIX_TAIL_CP4370=1"));
  EXPECT_FALSE(IsCommandTailMark("PATH=/bin"));
}

}  // namespace
}  // namespace kx
