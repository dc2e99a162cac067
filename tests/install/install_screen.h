// The screen a page should leave, built up like the page draws it and
// compared with the console cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/video.h"
#include "tests/support/memory_console.h"

namespace kx::install::testing {

class ExpectedScreen {
 public:
  explicit ExpectedScreen(std::uint8_t fill) {
    for (auto& row : cells_) {
      for (auto& cell : row) cell = Cell{' ', fill};
    }
  }

  ExpectedScreen& Text(int column, int row, std::string_view utf8, std::uint8_t attr) {
    for (const char ch : Cp437(utf8)) {
      Put(column++, row, static_cast<std::uint8_t>(ch), attr);
    }
    return *this;
  }

  ExpectedScreen& Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
    cells_[row - 1][column - 1] = Cell{ch, attr};
    return *this;
  }

  // Every cell of the screen; the first few differences are named.
  ::testing::AssertionResult Matches(const VideoState& video) const {
    std::ostringstream diff;
    int count = 0;
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell want = cells_[row - 1][column - 1];
        const Cell got = video.At(column, row);
        if (want == got) continue;
        if (++count <= 8) {
          diff << "\n  (" << column << "," << row << "): want '"
               << Cp437ToUtf8(std::string(1, static_cast<char>(want.ch))) << "' attr "
               << int{want.attr} << ", got '"
               << Cp437ToUtf8(std::string(1, static_cast<char>(got.ch))) << "' attr "
               << int{got.attr};
        }
      }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " cells differ:" << diff.str();
  }

 private:
  Cell cells_[kRows][kColumns];
};

}  // namespace kx::install::testing
