// The terminal's traits from the terminfo entry that TERM names, and their
// copy for a line of programs in the shared screen.
#include "platform/screen/terminfo_traits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/screen/shared_screen.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

TEST(TerminfoTraitsTest, FollowTheTerminfoEntryOfTerm) {
  const struct {
    const char* term;  // nullptr: TERM unset
    bool bce;
    bool ech;
  } cases[] = {
      {"xterm", true, true},   {"xterm-256color", true, true},     {"linux", true, true},
      {"rxvt", true, false},   {"screen", false, false},           {"tmux-256color", false, false},
      {"dumb", false, false},  {"no-such-terminal", false, false}, {"", false, false},
      {nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "unset");
    const testing::ScopedEnv term("TERM", c.term);
    const TerminalTraits traits = TerminfoTraits(1);
    EXPECT_EQ(traits.erasesWithBackground, c.bce);
    EXPECT_EQ(traits.erasesCharacters, c.ech);
  }
}

// Whether the terminal takes 24-bit colours (RGB, tmux's and kitty's Tc)
// and how it switches to its alternate screen, from the entry of TERM.
TEST(TerminfoTraitsTest, DirectColourAndTheAlternateScreenFromTheEntry) {
  const struct {
    const char* term;  // nullptr: TERM unset
    bool direct;
    const char* enter;  // "": no alternate screen
    const char* leave;
  } cases[] = {
      {"xterm-256color", false, "\x1b[?1049h\x1b[22;0;0t", "\x1b[?1049l\x1b[23;0;0t"},
      {"xterm-kitty", true, "\x1b[?1049h", "\x1b[?1049l"},
      {"rxvt", false,
       "\x1b"
       "7\x1b[?47h",
       "\x1b[2J\x1b[?47l\x1b"
       "8"},
      {"linux", false, "", ""},
      {"no-such-terminal", false, "", ""},
      {nullptr, false, "", ""},
  };
  // kitty's entry comes with the package kitty-terminfo, not with Debian's
  // base set of terminals: where it is missing, its row is left out.
  const auto installed = [](std::string_view term) {
    const std::string entry = std::string(1, term[0]) + "/" + std::string(term);
    for (const char* folder : {"/etc/terminfo/", "/lib/terminfo/", "/usr/share/terminfo/"}) {
      if (access((folder + entry).c_str(), R_OK) == 0) return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "unset");
    if (c.term != nullptr && std::string_view(c.term) == "xterm-kitty" && !installed(c.term)) {
      continue;
    }
    const testing::ScopedEnv term("TERM", c.term);
    AlternateScreenSwitch alternate{"x", "y"};
    const TerminalTraits traits = TerminfoTraits(1, &alternate);
    EXPECT_EQ(traits.directColour, c.direct);
    EXPECT_EQ(traits.alternateScreen, *c.enter != '\0');
    EXPECT_EQ(alternate.enter, c.enter);
    EXPECT_EQ(alternate.leave, c.leave);
  }
}

// What the first program found of colours and the alternate screen passes
// down the line with the rest.
TEST(TerminfoTraitsTest, AChildTakesDirectColourAndTheAlternateScreenFromTheLine) {
  const TerminalIdentity here{34816, "xterm-kitty"};
  ScreenSegment segment{};
  const auto readTerminfo = [] {
    TerminalTraits found;
    found.directColour = true;
    found.alternateScreen = true;
    return found;
  };
  const TerminalTraits first = LineTerminfoTraits(segment, false, here, readTerminfo);
  EXPECT_TRUE(first.directColour);
  EXPECT_EQ(segment.directColour, 1);
  EXPECT_EQ(segment.alternateScreen, 0) << "set by the program once it switched";
  segment.alternateScreen = 1;
  const TerminalTraits child =
      LineTerminfoTraits(segment, true, here, [] { return TerminalTraits{}; });
  EXPECT_TRUE(child.directColour);
  EXPECT_TRUE(child.alternateScreen);
}

// The first program of a line reads terminfo and leaves what it found in
// the shared screen; its children on the same terminal take that instead
// of reading again.
TEST(TerminfoTraitsTest, ReadOnceForTheLineOfPrograms) {
  const TerminalIdentity parents{34816, "xterm-256color"};
  const struct {
    const char* name;
    bool inherited;
    std::uint8_t recorded;  // terminfoRead in the segment before
    TerminalIdentity here;
    bool reads;
    bool recordsItself;  // what the next child will compare with
  } cases[] = {
      {"the first program", false, 0, parents, true, true},
      {"a child of a program that read it", true, 1, parents, false, true},
      {"a child of a program that did not", true, 0, parents, true, true},
      {"a first program finds nothing to trust", false, 1, parents, true, true},
      {"a child on another terminal", true, 1, {34817, "xterm-256color"}, true, true},
      {"a child with another TERM (tmux in a shell)",
       true,
       1,
       {34816, "tmux-256color"},
       true,
       true},
      {"a TERM too long to record", true, 1, {34816, std::string(80, 'x')}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenSegment segment{};
    segment.terminfoRead = c.recorded;
    segment.erasesWithBackground = 1;  // what the parent found: bce, no ech
    segment.erasesCharacters = 0;
    segment.terminfoDevice = parents.device;
    std::memcpy(segment.terminfoTerm, parents.term.data(), parents.term.size());
    int reads = 0;
    const auto readTerminfo = [&] {
      ++reads;
      TerminalTraits found;
      found.erasesWithBackground = false;
      found.erasesCharacters = true;
      return found;
    };
    const TerminalTraits traits = LineTerminfoTraits(segment, c.inherited, c.here, readTerminfo);
    EXPECT_EQ(reads, c.reads ? 1 : 0);
    EXPECT_EQ(traits.erasesWithBackground, !c.reads);
    EXPECT_EQ(traits.erasesCharacters, c.reads);
    EXPECT_EQ(segment.terminfoRead, c.recordsItself ? 1 : 0);
    if (!c.recordsItself) continue;
    EXPECT_EQ(segment.terminfoDevice, c.here.device);
    EXPECT_EQ(std::string(segment.terminfoTerm), c.here.term);
    EXPECT_EQ(segment.erasesWithBackground, c.reads ? 0 : 1);
    EXPECT_EQ(segment.erasesCharacters, c.reads ? 1 : 0);
  }
}

}  // namespace
}  // namespace kx
