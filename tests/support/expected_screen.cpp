// Building the expected screen cell by cell, and the first cells where the
// console differs from it.
#include "tests/support/expected_screen.h"

#include <sstream>
#include <string>

#include "platform/host/cp437.h"

namespace kx::testing {

ExpectedScreen::ExpectedScreen(std::uint8_t fill) {
  for (auto& row : cells_) row.fill(Cell{' ', fill});
}

ExpectedScreen& ExpectedScreen::Text(int column, int row, std::string_view utf8,
                                     std::uint8_t attr) {
  return Put(column, row, Cp437(utf8), attr);
}

ExpectedScreen& ExpectedScreen::Put(int column, int row, std::string_view cp437,
                                    std::uint8_t attr) {
  for (const char ch : cp437) Put(column++, row, static_cast<std::uint8_t>(ch), attr);
  return *this;
}

ExpectedScreen& ExpectedScreen::Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  cells_[row - 1][column - 1] = Cell{ch, attr};
  return *this;
}

ExpectedScreen& ExpectedScreen::Border(std::uint8_t ch, std::uint8_t attr) {
  for (int column = 1; column <= kColumns; ++column) {
    Put(column, 1, ch, attr);
    Put(column, kRows, ch, attr);
  }
  for (int row = 1; row <= kRows; ++row) {
    Put(1, row, ch, attr);
    Put(kColumns, row, ch, attr);
  }
  return *this;
}

::testing::AssertionResult ExpectedScreen::Matches(const VideoState& video) const {
  std::ostringstream diff;
  int count = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell want = At(column, row);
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

}  // namespace kx::testing
