// Drawing the viewer's screen and answering its keys.
#include "lesen/viewer_screen.h"

#include <string>

#include "platform/host/cp437.h"
#include "toolkit/screen_toolkit.h"

namespace kx::lesen {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kBackspace = 8;

// Scan codes of the keys the viewer knows (character code 0).
constexpr std::uint8_t kUp = 72, kDown = 80, kPageUp = 73, kPageDown = 81;
constexpr std::uint8_t kHome = 71, kEnd = 79, kLeft = 75, kRight = 77;
constexpr std::uint8_t kF3 = 61, kF7 = 65;

constexpr std::string_view kKeysUtf8 =
    " ↑↓ Zeile  Bild↑↓ Seite  Pos1/Ende  ←→ Spalten  F7 Suchen  F3 weiter  Esc Ende";

// `text` cut or filled with blanks to the screen's width.
Text<80> FullWidth(std::string_view text) {
  Text<80> line = text;
  line += RepeatChar(' ', kColumns - static_cast<int>(line.size()));
  return line;
}

}  // namespace

ViewerScreen::ViewerScreen(Console& console, const Document& document, std::string_view name)
    : console_(console), document_(document), name_(name), pager_(document, kTextRows, kColumns) {}

void ViewerScreen::Draw() {
  DrawBottomLine();
  DrawTitle();
  DrawText();
  PlaceCursor();
}

void ViewerScreen::Run() {
  Draw();
  for (;;) {
    while (!document_.Counted() && !console_.KeyWaiting()) {
      document_.CountMore();
      RefreshTitle();
    }
    if (!HandleKey(console_.ReadKeyStroke())) return;
  }
}

void ViewerScreen::PlaceCursor() {
  if (asking_) {
    console_.MoveCursor(static_cast<int>(Cp437(" Suchen nach: ").size() + typed_.size()) + 1,
                        kRows);
  } else {
    console_.MoveCursor(1, kRows);
  }
}

void ViewerScreen::RefreshTitle() {
  DrawTitle();
  PlaceCursor();
}

void ViewerScreen::DrawTitle() {
  // Numbers the count has not reached yet show as "?" until it has.
  const std::optional<std::uint64_t> count = document_.LineCount();
  const std::optional<std::uint64_t> top = document_.LineNumber(pager_.Top());
  const std::string line = count == 0 ? "0" : top ? std::to_string(*top + 1) : "?";
  std::string position = "Zeile " + line + " von " + (count ? std::to_string(*count) : "?") +
                         "   Spalte " + std::to_string(pager_.Left() + 1) + "   F7 Suchen ";
  Text<80> title = " LESEN  ";
  // A long name gives way to the position.
  const std::size_t nameRoom = kColumns - title.size() - 2 - position.size();
  title += name_.View().substr(0, nameRoom);
  title += RepeatChar(' ', kColumns - static_cast<int>(title.size() + position.size()));
  title += position;
  InverseColors(console_);
  console_.MoveCursor(1, 1);
  console_.PutText(FullWidth(title));
}

void ViewerScreen::DrawText() {
  const std::size_t left = pager_.Left();
  std::optional<Document::Offset> line;
  if (pager_.Top() < document_.Size()) line = pager_.Top();
  for (int row = 0; row < kTextRows; ++row) {
    Text<255> shown;
    if (line) shown = document_.Columns(*line, left, kColumns);
    // The columns of the word found, if it lies in this line.
    std::size_t markFrom = 0;
    std::size_t markTo = 0;
    if (match_ && line && match_->line == *line) {
      markFrom = match_->column;
      markTo = match_->column + word_.size();
    }
    console_.MoveCursor(1, kFirstTextRow + row);
    for (std::size_t column = 0; column < static_cast<std::size_t>(kColumns); ++column) {
      const std::size_t at = left + column;
      if (at >= markFrom && at < markTo) {
        InverseColors(console_);
      } else {
        NormalColors(console_);
      }
      console_.PutGlyph(column < shown.size() ? static_cast<std::uint8_t>(shown[column]) : ' ');
    }
    if (line) line = document_.NextLine(*line);
  }
}

void ViewerScreen::DrawBottomLine() {
  Text<80> line;
  if (asking_) {
    line = Cp437(" Suchen nach: ");
    line += typed_;
  } else if (!notice_.empty()) {
    line = notice_;
  } else {
    line = Cp437(kKeysUtf8);
  }
  // Written into row 24 and pushed down into row 25 by an inserted line:
  // writing the last cell of the screen would scroll it.
  InverseColors(console_);
  console_.MoveCursor(1, kRows - 1);
  console_.PutText(FullWidth(line));
  console_.MoveCursor(1, kRows - 1);
  console_.InsertLine();
}

bool ViewerScreen::HandleKey(KeyStroke key) {
  notice_ = "";
  if (asking_) {
    HandleWordKey(key);
  } else if (!HandleViewKey(key)) {
    return false;
  }
  Draw();
  return true;
}

bool ViewerScreen::HandleViewKey(KeyStroke key) {
  if (key.ch == kEsc) return false;
  if (key.ch == '/' || (key.ch == 0 && key.scan == kF7)) {
    asking_ = true;
    typed_ = "";
    return true;
  }
  if (key.ch == 'n' || key.ch == 'N' || (key.ch == 0 && key.scan == kF3)) {
    if (word_.empty()) {
      asking_ = true;
      typed_ = "";
    } else {
      FindWord();
    }
    return true;
  }
  if (key.ch != 0) return true;
  switch (key.scan) {
    case kUp:
      pager_.LineUp();
      break;
    case kDown:
      pager_.LineDown();
      break;
    case kPageUp:
      pager_.PageUp();
      break;
    case kPageDown:
      pager_.PageDown();
      break;
    case kHome:
      pager_.ToStart();
      break;
    case kEnd:
      pager_.ToEnd();
      break;
    case kLeft:
      pager_.StepLeft();
      break;
    case kRight:
      pager_.StepRight();
      break;
    default:
      return true;
  }
  match_.reset();
  return true;
}

void ViewerScreen::HandleWordKey(KeyStroke key) {
  if (key.ch == kEsc) {
    asking_ = false;
  } else if (key.ch == kReturn) {
    asking_ = false;
    if (!typed_.empty()) {
      word_ = typed_;
      FindWord();
    }
  } else if (key.ch == kBackspace) {
    if (!typed_.empty()) typed_ = typed_.View().substr(0, typed_.size() - 1);
  } else if (key.ch >= 32 && key.ch != 127) {
    typed_ += static_cast<char>(key.ch);
  }
}

void ViewerScreen::FindWord() {
  // After a hit the search goes on at the next line (past the last one:
  // from the first).
  const Document::Offset from =
      match_ ? document_.NextLine(match_->line).value_or(document_.Size()) : pager_.Top();
  const auto found = document_.Find(word_, from);
  if (!found) {
    match_.reset();
    notice_ = Cp437(" Nicht gefunden: \"");
    notice_ += word_;
    notice_ += '"';
    return;
  }
  match_ = found;
  pager_.Show(found->line, found->column, word_.size());
  if (found->line < from) {
    notice_ = Cp437(" Ab dem Anfang weitergesucht: \"");
    notice_ += word_;
    notice_ += '"';
  }
}

}  // namespace kx::lesen
