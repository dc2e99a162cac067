// The screen a program should leave, built up like the program draws it and
// compared with the console cell by cell, character and attribute.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/screen/video.h"

namespace kx::testing {

class ExpectedScreen {
 public:
  // Every cell blank in `fill`.
  explicit ExpectedScreen(std::uint8_t fill);

  // Text written in UTF-8, as the programs' texts are, from (column, row).
  ExpectedScreen& Text(int column, int row, std::string_view utf8, std::uint8_t attr);
  // Text already in code page 437, from (column, row).
  ExpectedScreen& Put(int column, int row, std::string_view cp437, std::uint8_t attr);
  // One character.
  ExpectedScreen& Put(int column, int row, std::uint8_t ch, std::uint8_t attr);

  // A frame of one character around the whole screen.
  ExpectedScreen& Border(std::uint8_t ch, std::uint8_t attr);

  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }

  // Every cell of the screen; the first few differences are named.
  ::testing::AssertionResult Matches(const VideoState& video) const;

 private:
  std::array<std::array<Cell, kColumns>, kRows> cells_;
};

// Fails the test unless the whole screen is `expected`.
inline void ExpectScreen(const VideoState& actual, const ExpectedScreen& expected) {
  EXPECT_TRUE(expected.Matches(actual));
}

}  // namespace kx::testing
