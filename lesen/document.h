// A text document as the viewer holds it: the file's code-page-437 bytes
// read once, split into lines (CR LF, a lone LF, or the file's end without
// a line end), with TABs spread to stops every eight columns, and a search
// for a word without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"

namespace kx::lesen {

// Columns between two TAB stops.
inline constexpr std::size_t kTabWidth = 8;

// The capital letter of a code-page-437 letter (a to z, the umlauts and the
// other accented letters that have a capital in the code page); every other
// code stays as it is.
std::uint8_t FoldCase(std::uint8_t code);

class Document {
 public:
  // Takes `size` bytes that the viewer read into a buffer of its own.
  Document(std::unique_ptr<char[]> bytes, std::size_t size);
  // A copy of `bytes`.
  explicit Document(std::string_view bytes);

  std::size_t LineCount() const { return starts_.size(); }
  // The columns of the widest line, TABs spread.
  std::size_t WidestLine() const { return widest_; }

  // The line's bytes without its line end.
  std::string_view Line(std::size_t index) const;

  // The glyphs the line shows in columns `first` to `first + width - 1`
  // (from 0), TABs spread into blanks; shorter where the line ends before.
  Text<255> Columns(std::size_t index, std::size_t first, std::size_t width) const;

  struct Match {
    std::size_t line = 0;
    std::size_t column = 0;  // the first column of the word, TABs spread
  };
  // The first line from `fromLine` on that holds `word` (case folded); past
  // the last line the search goes on from the first, up to `fromLine` again.
  std::optional<Match> Find(std::string_view word, std::size_t fromLine) const;

 private:
  std::size_t LineEnd(std::size_t index) const;
  // The column of byte `offset` of the line, TABs spread.
  std::size_t ColumnOf(std::size_t index, std::size_t offset) const;

  // The buffers are left uninitialised until filled: zeroing 10 MB first
  // would cost as much again as reading it.
  std::unique_ptr<char[]> data_;
  std::string_view bytes_;
  std::vector<std::size_t> starts_;
  std::size_t widest_ = 0;
};

}  // namespace kx::lesen
