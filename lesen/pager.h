// Where the viewer stands in a document: the first line and the first
// column of the window. The window never starts past the last full page
// nor further right than the widest line needs.
#pragma once

#include <cstddef>

namespace kx::lesen {

// Columns one step to the left or right moves the window.
inline constexpr std::size_t kSidewaysStep = 8;

class Pager {
 public:
  Pager(std::size_t lineCount, std::size_t widestLine, std::size_t rows, std::size_t columns);

  std::size_t Top() const { return top_; }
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
  void Show(std::size_t line, std::size_t first, std::size_t width);

 private:
  std::size_t LastTop() const;
  std::size_t LastLeft() const;

  std::size_t lineCount_;
  std::size_t widest_;
  std::size_t rows_;
  std::size_t columns_;
  std::size_t top_ = 0;
  std::size_t left_ = 0;
};

}  // namespace kx::lesen
