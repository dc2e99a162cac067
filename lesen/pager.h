// Where the viewer stands in a document: the first line of the window (by
// its offset in the file) and its first column. The window never starts
// past the last full page nor further right than the widest line in it
// needs.
#pragma once

#include <cstddef>
#include <optional>

#include "lesen/document.h"

namespace kx::lesen {

// Columns one step to the left or right moves the window.
inline constexpr std::size_t kSidewaysStep = 8;

class Pager {
 public:
  using Offset = Document::Offset;

  Pager(const Document& document, std::size_t rows, std::size_t columns);

  Offset Top() const { return top_; }
  std::size_t Left() const { return left_; }
  std::size_t Rows() const { return rows_; }
  std::size_t Columns() const { return columns_; }

  void LineUp();
  void LineDown();
  void PageUp();
  void PageDown();
  void ToStart();
  void ToEnd();
  void StepLeft();
  void StepRight();

  // The line at the top (as far as the end allows) and columns `first` to
  // `first + width - 1` inside the window.
  void Show(Offset line, std::size_t first, std::size_t width);

 private:
  // The top of the last full page, found once from the end.
  Offset LastTop() const;
  std::size_t LastLeft() const;

  const Document& document_;
  std::size_t rows_;
  std::size_t columns_;
  Offset top_ = 0;
  std::size_t left_ = 0;
  mutable std::optional<Offset> lastTop_;
};

}  // namespace kx::lesen
