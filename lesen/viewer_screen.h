// The viewer's screen: a title line with the file's name, the position and
// the search key, the document in rows 2 to 24, and the keys (or the search
// question) in row 25. Each keystroke is handled on its own, so that the
// viewer can be driven one key at a time.
#pragma once

#include <optional>
#include <string_view>

#include "lesen/document.h"
#include "lesen/pager.h"
#include "platform/host/text.h"
#include "platform/screen/console.h"

namespace kx::lesen {

// The rows of the screen that show the document.
inline constexpr int kFirstTextRow = 2;
inline constexpr int kTextRows = 23;

class ViewerScreen {
 public:
  ViewerScreen(Console& console, const Document& document, std::string_view name);

  // Draws the whole screen.
  void Draw();
  // Draws the title line again (its numbers, once the count has come to
  // them).
  void RefreshTitle();
  // Handles one keystroke and draws the screen anew; false once the viewer
  // is to end (Esc).
  bool HandleKey(KeyStroke key);

  const Pager& Position() const { return pager_; }

  // Draws the screen and answers keys until Esc. While no key waits, the
  // line count goes on a short step at a time (a key waits for one step at
  // most), and the title shows its numbers once the count has reached them.
  void Run();

 private:
  // Keys while the document is shown, and while the word to find is typed.
  bool HandleViewKey(KeyStroke key);
  void HandleWordKey(KeyStroke key);
  // Looks for the word from the current place on.
  void FindWord();

  void DrawTitle();
  void PlaceCursor();
  void DrawText();
  void DrawBottomLine();

  Console& console_;
  const Document& document_;
  Text<40> name_;
  Pager pager_;

  bool asking_ = false;  // the word to find is being typed
  Text<40> typed_;
  Text<40> word_;
  // The line found last, marked on the screen, and where the next search
  // goes on after it. Moving the window forgets it.
  std::optional<Document::Match> match_;
  // A message in the bottom line until the next key.
  Text<80> notice_;
};

}  // namespace kx::lesen
