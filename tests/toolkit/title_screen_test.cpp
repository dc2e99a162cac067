// The title screen, checked cell by cell at every pause: the mosaic's fixed
// order, the sweep, the frame on row 25, both variants and the wait for Return.
#include "toolkit/title_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/host/cp437.h"
#include "tests/support/memory_console.h"

namespace kx {
namespace {

using testing::Attr;
using testing::KeysExhausted;
using testing::MemoryDevice;

struct Pos {
  int column;
  int row;
  friend bool operator==(Pos, Pos) = default;
  friend auto operator<=>(Pos, Pos) = default;
};

// Records, at every pause, which cells were written since the previous one
// (by the screen's written-cell flags, cleared each time) and where the
// cursor stands. The animation pauses once per block, so this gives the
// order of the blocks and proves that nothing else was written in between.
class SteppingDevice : public MemoryDevice {
 public:
  // The block just written stands left of the cursor.
  struct Step {
    Pos block;
    int color;
    std::vector<Pos> written;
  };

  void Pause(int ms) override {
    const VideoState& video = Video();
    const Pos block{video.cursorColumn - 1, video.cursorRow};
    const int color = Foreground(video.At(block.column, block.row).attr);
    steps_.push_back({block, color, TakeWritten()});
    MemoryDevice::Pause(ms);
  }

  std::vector<Pos> TakeWritten() {
    std::vector<Pos> written;
    VideoState& video = Video();
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        if (video.touched[row - 1][column - 1]) {
          written.push_back({column, row});
          video.touched[row - 1][column - 1] = 0;
        }
      }
    }
    return written;
  }

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

constexpr std::uint8_t kBlock = 219;
constexpr std::uint8_t kShade = 176;
constexpr int kFillBlocks = 1794;
constexpr int kSweepCells = 510;

class TitleScreenTest : public ::testing::Test {
 protected:
  // Runs the whole title screen; the last key typed is the Return.
  void Run(const TitleVariant& variant) {
    device_.TypeText("\r");
    Console console(device_);
    ShowTitleScreen(console, variant);
    after_ = device_.TakeWritten();
  }

  SteppingDevice device_;
  std::vector<Pos> after_;  // cells written after the last pause
};

TEST_F(TitleScreenTest, MosaicComesInItsFixedOrderAndFillsEveryInteriorCellOnce) {
  Run(InstallTitle());
  const auto& steps = device_.Steps();
  ASSERT_EQ(steps.size(), static_cast<std::size_t>(kFillBlocks + kSweepCells));

  const auto blockAt = [&](std::size_t i) { return std::pair{steps[i].block, steps[i].color}; };
  EXPECT_EQ(blockAt(0), std::pair(Pos{3, 6}, 2));
  EXPECT_EQ(blockAt(1), std::pair(Pos{33, 2}, 6));
  EXPECT_EQ(blockAt(2), std::pair(Pos{18, 12}, 12));
  EXPECT_EQ(blockAt(kFillBlocks - 1), std::pair(Pos{45, 19}, 9));

  std::set<Pos> seen;
  for (std::size_t i = 0; i < kFillBlocks; ++i) {
    const auto [pos, color] = blockAt(i);
    SCOPED_TRACE(::testing::Message() << "block " << i + 1);
    ASSERT_TRUE(pos.column >= 2 && pos.column <= 79 && pos.row >= 2 && pos.row <= 24);
    ASSERT_TRUE(seen.insert(pos).second) << "cell written twice";
    ASSERT_TRUE(color >= 1 && color <= 15);
    // Before the first pause the clear and the frame were written too; from
    // then on exactly the one block between two pauses.
    if (i > 0) {
      ASSERT_EQ(steps[i].written, std::vector<Pos>{pos});
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kFillBlocks));
}

TEST_F(TitleScreenTest, SweepRunsDownEachColumnAndPausesAddUp) {
  Run(InstallTitle());
  const auto& steps = device_.Steps();
  ASSERT_EQ(steps.size(), static_cast<std::size_t>(kFillBlocks + kSweepCells));
  std::size_t i = kFillBlocks;
  for (int column = 15; column <= 65; ++column) {
    for (int row = 8; row <= 17; ++row, ++i) {
      ASSERT_EQ(steps[i].written, std::vector<Pos>{Pos({column, row})})
          << "sweep cell " << i - kFillBlocks + 1;
      ASSERT_EQ(steps[i].color, 2);
    }
  }
  std::vector<int> expected(kFillBlocks, 2);
  expected.insert(expected.end(), kSweepCells, 5);
  EXPECT_EQ(device_.Pauses(), expected);
  EXPECT_EQ(device_.ClockMs(), kFillBlocks * 2 + kSweepCells * 5);
}

TEST_F(TitleScreenTest, RowTwentyFiveHoldsOnlyTheFrameAndTheScreenNeverScrolls) {
  Run(InstallTitle());
  const auto& steps = device_.Steps();
  for (std::size_t i = 1; i < steps.size(); ++i) {
    for (const Pos pos : steps[i].written) ASSERT_LT(pos.row, 25) << "step " << i;
  }
  for (const Pos pos : after_) EXPECT_LT(pos.row, 25);
  // The box frame and the title lines, nothing else, after the last pause.
  EXPECT_EQ(after_.size(), 2u * 52u + 2u * 9u + 17u + 38u + 27u);

  const VideoState& video = device_.Video();
  const Cell frame{kBlock, Attr(14, 0)};
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(video.At(column, 1), frame) << column;
    EXPECT_EQ(video.At(column, 25), frame) << column;
  }
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(video.At(1, row), frame) << row;
    EXPECT_EQ(video.At(80, row), frame) << row;
  }
}

TEST_F(TitleScreenTest, BothVariantsDrawTheSameMosaic) {
  Run(InstallTitle());
  SteppingDevice heroshow;
  heroshow.TypeText("\r");
  Console console(heroshow);
  ShowTitleScreen(console, HeroshowTitle());

  const auto& a = device_.Steps();
  const auto& b = heroshow.Steps();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < kFillBlocks; ++i) {
    ASSERT_EQ(a[i].block, b[i].block) << "block " << i + 1;
    ASSERT_EQ(a[i].color, b[i].color) << "block " << i + 1;
  }
}

TEST_F(TitleScreenTest, ClearsInTheColoursFoundAtTheCallAndEndsBlackOnTextBackground) {
  // The cell under the cursor at start gives the console its colours.
  device_.Video().At(1, 1).attr = Attr(7, 1);
  device_.TypeText("\r");
  Console console(device_);
  ShowTitleScreen(console, InstallTitle());
  EXPECT_EQ(device_.Video().At(15, 8), (Cell{kShade, Attr(9, 1)}));
  EXPECT_EQ(device_.Video().At(40, 3).attr & 0x70, Attr(0, 1));
  EXPECT_EQ(console.TextAttr(), Attr(0, 4));
}

// Keys typed during the animation wait and are read at the end: everything
// up to the first Return is dropped, the rest stays for the caller.
TEST_F(TitleScreenTest, TypedAheadKeysAreReadInOrderUpToTheFirstReturn) {
  device_.TypeText("ab");
  device_.TypeExtended(59);
  device_.TypeAt(1000, {13, 28});
  device_.TypeAt(1000, {'x', 45});
  device_.TypeAt(1000, {0, 72});
  Console console(device_);
  ShowTitleScreen(console, InstallTitle());
  EXPECT_EQ(device_.ClockMs(), kFillBlocks * 2 + kSweepCells * 5);
  EXPECT_EQ(device_.KeysLeft(), 2u);
  EXPECT_EQ(console.ReadKeyStroke(), (KeyStroke{'x', 45}));
  EXPECT_EQ(console.ReadKeyStroke(), (KeyStroke{0, 72}));
}

TEST_F(TitleScreenTest, OnlyReturnEndsTheWait) {
  device_.TypeText("a\n ");
  device_.TypeExtended(59);
  device_.Type({27, 1});
  Console console(device_);
  EXPECT_THROW(ShowTitleScreen(console, InstallTitle()), KeysExhausted);
  EXPECT_EQ(device_.KeysLeft(), 0u);
}

// What must stand on the screen at the end, for one variant.
struct VariantCase {
  const char* name;
  const TitleVariant& (*variant)();
  int frameColor, sweepColor, boxColor, textBackground;
  std::vector<std::tuple<int, int, const char*>> lines;  // column, row, UTF-8
};
// Names the case in test listings.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class TitleVariantTest : public TitleScreenTest,
                         public ::testing::WithParamInterface<VariantCase> {};

TEST_P(TitleVariantTest, DrawsBoxAndTitleLinesInTheVariantsColours) {
  const VariantCase& c = GetParam();
  Run(c.variant());
  const VideoState& video = device_.Video();

  EXPECT_EQ(video.At(1, 1), (Cell{kBlock, Attr(c.frameColor, 0)}));
  // The light-shade box over columns 15..66, rows 8..18.
  const Cell shade{kShade, Attr(c.boxColor, 0)};
  for (int column = 15; column <= 66; ++column) {
    EXPECT_EQ(video.At(column, 8), shade) << column;
    EXPECT_EQ(video.At(column, 18), shade) << column;
  }
  for (int row = 9; row <= 17; ++row) {
    EXPECT_EQ(video.At(15, row), shade) << row;
    EXPECT_EQ(video.At(66, row), shade) << row;
  }

  // Inside the box: the title lines black on the text background, every
  // other cell a block of the sweep.
  std::set<Pos> titled;
  for (const auto& [column, row, utf8] : c.lines) {
    const std::string text = Cp437(utf8);
    const int last = column + static_cast<int>(text.size()) - 1;
    EXPECT_EQ(testing::RowUtf8(video, row, column, last), utf8);
    for (int x = column; x <= last; ++x) {
      EXPECT_EQ(video.At(x, row).attr, Attr(0, c.textBackground)) << x << "," << row;
      titled.insert({x, row});
    }
  }
  for (int row = 9; row <= 17; ++row) {
    for (int column = 16; column <= 65; ++column) {
      if (titled.contains({column, row})) continue;
      EXPECT_EQ(video.At(column, row), (Cell{kBlock, Attr(c.sweepColor, 0)}))
          << column << "," << row;
    }
  }
}

const VariantCase kVariants[] = {
    {"Install",
     InstallTitle,
     14,
     2,
     9,
     4,
     {{32, 10, "► I N S T A L L ◄"},
      {22, 12, "► Konfigurations-Programm zu KUBARIX ◄"},
      {27, 16, "Press Return to start ....."}}},
    {"Heroshow",
     HeroshowTitle,
     10,
     11,
     10,
     5,
     {{25, 10, "  W A L H A L L A   TO  ASCII  "},
      {18, 12, " ► Konvertierungs/List - Programm für die  ◄ "},
      {24, 14, " ► KUBARIX - Highscore-Dateien ◄ "},
      {25, 16, "  Press Return to start .....  "}}},
};

INSTANTIATE_TEST_SUITE_P(Variants, TitleVariantTest, ::testing::ValuesIn(kVariants),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kx
