// Moving the viewer's window over a document, a line start at a time.
#include "lesen/pager.h"

#include <algorithm>

namespace kx::lesen {

Pager::Pager(const Document& document, std::size_t rows, std::size_t columns)
    : document_(document), rows_(rows), columns_(columns) {}

Pager::Offset Pager::LastTop() const {
  if (!lastTop_) {
    Offset top = document_.LastLine();
    for (std::size_t row = 1; row < rows_; ++row) {
      const std::optional<Offset> before = document_.PreviousLine(top);
      if (!before) break;
      top = *before;
    }
    lastTop_ = top;
  }
  return *lastTop_;
}

std::size_t Pager::LastLeft() const {
  // The widest line in the window: further right would show none of it.
  std::size_t widest = 0;
  std::optional<Offset> line = top_;
  for (std::size_t row = 0; row < rows_ && line && *line < document_.Size(); ++row) {
    widest = std::max(widest, document_.Width(*line));
    line = document_.NextLine(*line);
  }
  return widest > columns_ ? widest - columns_ : 0;
}

void Pager::LineUp() { top_ = document_.PreviousLine(top_).value_or(0); }

void Pager::LineDown() {
  if (top_ < LastTop()) top_ = document_.NextLine(top_).value_or(top_);
}

void Pager::PageUp() {
  for (std::size_t row = 0; row < rows_ && top_ > 0; ++row) LineUp();
}

void Pager::PageDown() {
  for (std::size_t row = 0; row < rows_ && top_ < LastTop(); ++row) LineDown();
}

void Pager::ToStart() {
  top_ = 0;
  left_ = 0;
}

void Pager::ToEnd() { top_ = LastTop(); }

void Pager::StepLeft() { left_ = left_ > kSidewaysStep ? left_ - kSidewaysStep : 0; }

void Pager::StepRight() { left_ = std::min(left_ + kSidewaysStep, std::max(left_, LastLeft())); }

void Pager::Show(Offset line, std::size_t first, std::size_t width) {
  top_ = std::min(line, LastTop());
  if (first >= left_ && first + width <= left_ + columns_) return;
  // The window moves by whole steps, so that the columns stay on TAB stops.
  std::size_t left = first - first % kSidewaysStep;
  if (first + width > left + columns_) left = first + width - columns_;
  left_ = std::min(left, LastLeft());
}

}  // namespace kx::lesen
