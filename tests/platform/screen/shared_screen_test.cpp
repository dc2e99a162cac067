// The screen segment shared with children: found only when valid, the same
// memory for parent and child, keys typed ahead passed both ways.
#include "platform/screen/shared_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/memory_console.h"

namespace kx {
namespace {

using kx::testing::Attr;

class SharedScreenTest : public ::testing::Test {
 protected:
  SharedScreenTest() { unsetenv(kScreenVariable); }
  ~SharedScreenTest() override { unsetenv(kScreenVariable); }

  static std::string Variable() {
    const char* value = std::getenv(kScreenVariable);
    return value == nullptr ? "" : value;
  }

  static void ExpectFresh(SharedScreen& screen) {
    EXPECT_FALSE(screen.Inherited());
    const VideoState& video = screen.Video();
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        ASSERT_EQ(video.At(column, row), (Cell{' ', kLightGreyOnBlack}));
        ASSERT_EQ(video.touched[row - 1][column - 1], 0);
        ASSERT_EQ(screen.Shadow().known[row - 1][column - 1], 0);
      }
    }
    EXPECT_EQ(video.cursorColumn, 1);
    EXPECT_EQ(video.cursorRow, 1);
    EXPECT_TRUE(screen.Keys().Empty());
    EXPECT_EQ(Variable(), "fd:" + std::to_string(screen.Fd()));
  }
};

TEST_F(SharedScreenTest, WithoutParentStartsBlankAndNamesItselfForChildren) {
  SharedScreen screen;
  ExpectFresh(screen);
  EXPECT_GE(screen.Fd(), 0);
  EXPECT_TRUE(fcntl(screen.Fd(), F_GETFD) & FD_CLOEXEC) << "handed on only by the launcher";
}

TEST_F(SharedScreenTest, ChildSeesParentsScreenAndKeysBothWays) {
  SharedScreen parent;
  parent.Video().At(10, 3) = Cell{'X', Attr(14, 1)};
  parent.Video().touched[2][9] = 1;
  parent.Video().cursorColumn = 11;
  parent.Video().cursorRow = 3;
  parent.Keys().Push(KeyStroke{'a', 30});
  parent.Keys().Push(KeyStroke{0, 72});
  const std::uint32_t before = parent.AttachCount();

  {
    SharedScreen child;  // as a child finds it through the variable
    EXPECT_TRUE(child.Inherited());
    EXPECT_EQ(parent.AttachCount(), before + 1) << "the parent learns that the child shared";
    EXPECT_EQ(child.Video().At(10, 3), (Cell{'X', Attr(14, 1)}));
    EXPECT_EQ(child.Video().cursorColumn, 11);
    EXPECT_EQ(child.Keys().Pop(), (KeyStroke{'a', 30}));
    child.Video().At(1, 25) = Cell{'Z', Attr(2, 0)};
    child.Video().cursorRow = 25;
    child.Keys().Push(KeyStroke{13, 28});
  }
  EXPECT_EQ(parent.Video().At(1, 25), (Cell{'Z', Attr(2, 0)}));
  EXPECT_EQ(parent.Video().cursorRow, 25);
  EXPECT_EQ(parent.Keys().Pop(), (KeyStroke{0, 72})) << "keys stay in order";
  EXPECT_EQ(parent.Keys().Pop(), (KeyStroke{13, 28}));
  EXPECT_FALSE(parent.Keys().Pop());
}

TEST_F(SharedScreenTest, KeyRingKeepsOrderAcrossItsEndAndDropsWhenFull) {
  SharedScreen screen;
  KeyRing& ring = screen.Keys();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kKeyRingSize; ++i) {
      ASSERT_TRUE(ring.Push(KeyStroke{static_cast<std::uint8_t>(i), 0}));
    }
    EXPECT_FALSE(ring.Push(KeyStroke{'!', 0}));
    for (int i = 0; i < kKeyRingSize - 5; ++i) {
      ASSERT_EQ(ring.Pop(), (KeyStroke{static_cast<std::uint8_t>(i), 0}));
    }
    for (int i = kKeyRingSize - 5; i < kKeyRingSize; ++i) {
      ASSERT_EQ(ring.Pop(), (KeyStroke{static_cast<std::uint8_t>(i), 0}));
    }
    EXPECT_TRUE(ring.Empty());
    ring.Push(KeyStroke{'s', 0});  // moves the start on for the next round
    ring.Pop();
  }
}

TEST_F(SharedScreenTest, InvalidVariableGivesAFreshScreen) {
  // A memory file of the right size whose contents are not ours.
  const int foreign = memfd_create("foreign", 0);
  ASSERT_GE(foreign, 0);
  ASSERT_EQ(ftruncate(foreign, sizeof(ScreenSegment)), 0);
  // A file of another size, and a pipe, which must not even be read.
  const int small = memfd_create("small", 0);
  ASSERT_EQ(ftruncate(small, 100), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "keep", 4), 4);

  const std::string values[] = {"",
                                "fd:",
                                "fd:abc",
                                "fd:-1",
                                "5",
                                "fd:999",
                                "fd:" + std::to_string(foreign),
                                "fd:" + std::to_string(small),
                                "fd:" + std::to_string(pipeFds[0])};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    setenv(kScreenVariable, value.c_str(), 1);
    SharedScreen screen;
    ExpectFresh(screen);
  }
  char buffer[4];
  EXPECT_EQ(read(pipeFds[0], buffer, 4), 4) << "the pipe's data is untouched";
  close(foreign);
  close(small);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(SharedScreenTest, ShadowInvalidateForgetsEveryCellAndTheCursor) {
  SharedScreen screen;
  ScreenShadow& shadow = screen.Shadow();
  std::memset(shadow.known, 1, sizeof shadow.known);
  shadow.cursorKnown = 1;
  shadow.Invalidate();
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) ASSERT_EQ(shadow.known[row][column], 0);
  }
  EXPECT_EQ(shadow.cursorKnown, 0);
}

}  // namespace
}  // namespace kx
