// Moving the viewer's window over a document.
#include "lesen/pager.h"

#include <algorithm>

namespace kx::lesen {

Pager::Pager(std::size_t lineCount, std::size_t widestLine, std::size_t rows, std::size_t columns)
    : lineCount_(lineCount), widest_(widestLine), rows_(rows), columns_(columns) {}

std::size_t Pager::LastTop() const { return lineCount_ > rows_ ? lineCount_ - rows_ : 0; }
std::size_t Pager::LastLeft() const { return widest_ > columns_ ? widest_ - columns_ : 0; }

void Pager::LineUp() {
  if (top_ > 0) --top_;
}

void Pager::LineDown() { top_ = std::min(top_ + 1, LastTop()); }

void Pager::PageUp() { top_ = top_ > rows_ ? top_ - rows_ : 0; }

void Pager::PageDown() { top_ = std::min(top_ + rows_, LastTop()); }

void Pager::ToStart() {
  top_ = 0;
  left_ = 0;
}

void Pager::ToEnd() { top_ = LastTop(); }

void Pager::StepLeft() { left_ = left_ > kSidewaysStep ? left_ - kSidewaysStep : 0; }

void Pager::StepRight() { left_ = std::min(left_ + kSidewaysStep, LastLeft()); }

void Pager::Show(std::size_t line, std::size_t first, std::size_t width) {
  top_ = std::min(line, LastTop());
  if (first >= left_ && first + width <= left_ + columns_) return;
  // The window moves by whole steps, so that the columns stay on TAB stops.
  std::size_t left = first - first % kSidewaysStep;
  if (first + width > left + columns_) left = first + width - columns_;
  left_ = std::min(left, LastLeft());
}

}  // namespace kx::lesen
