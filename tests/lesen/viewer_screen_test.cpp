// The viewer's screens on the in-memory console, cell by cell: the first
// page, a scrolled page, the window moved sideways, the search, and the
// message screens of the main block.
#include "lesen/viewer_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lesen/document.h"
#include "lesen/lesen.h"
#include "platform/dos/dos.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "support/expected_screen.h"
#include "support/memory_console.h"
#include "support/test_files.h"

namespace kx::lesen {
namespace {

namespace fs = std::filesystem;
using kx::testing::Attr;
using kx::testing::ExpectedScreen;
using kx::testing::ExpectScreen;
using kx::testing::MemoryDevice;
using kx::testing::RowUtf8;

constexpr std::uint8_t kText = Attr(15, 0);
constexpr std::uint8_t kBar = Attr(0, 7);

constexpr KeyStroke kDown{0, 80}, kUp{0, 72}, kPageDown{0, 81}, kPageUp{0, 73};
constexpr KeyStroke kHome{0, 71}, kEnd{0, 79}, kLeft{0, 75}, kRight{0, 77};
constexpr KeyStroke kF3{0, 61}, kF7{0, 65}, kEsc{27, 1}, kReturn{13, 28}, kBackspace{8, 14};

// The title and key lines around an empty text area; `position` is the
// title's right part.
ExpectedScreen ViewerFrame(std::string_view name, std::string_view position) {
  ExpectedScreen screen(kText);
  for (int column = 1; column <= kColumns; ++column) {
    screen.Put(column, 1, ' ', kBar).Put(column, 25, ' ', kBar);
  }
  screen.Text(1, 1, " LESEN  ", kBar).Put(9, 1, name, kBar);
  screen.Text(81 - static_cast<int>(Cp437(position).size()), 1, position, kBar);
  screen.Text(1, 25,
              " ↑↓ Zeile  Bild↑↓ Seite  Pos1/Ende  ←→ Spalten  F7 Suchen  F3 weiter  Esc Ende",
              kBar);
  return screen;
}

// Lines "Zeile 1" .. "Zeile n", CR LF.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Zeile " + std::to_string(i) + "\r\n";
  return text;
}

void PutNumberedRows(ExpectedScreen& screen, int firstLine) {
  for (int row = 2; row <= 24; ++row) {
    screen.Put(1, row, "Zeile " + std::to_string(firstLine + row - 2), kText);
  }
}

struct Viewer {
  explicit Viewer(std::string bytes, std::string_view name = "TEST.DOK")
      : document(std::move(bytes)), screen(console, document, name) {
    screen.Draw();
  }
  void Press(std::initializer_list<KeyStroke> keys) {
    for (const KeyStroke key : keys) EXPECT_TRUE(screen.HandleKey(key));
  }
  void Type(std::string_view utf8) {
    for (const char ch : Cp437(utf8)) Press({KeyStroke{static_cast<std::uint8_t>(ch), 0}});
  }
  const VideoState& Video() { return device.Video(); }

  MemoryDevice device;
  Console console{device};
  Document document;
  ViewerScreen screen;
};

TEST(ViewerScreenTest, FirstPageShowsTheTopOfTheDocument) {
  std::string bytes = Cp437("Grüße aus\tKUBARIX\r\n");
  bytes += std::string("Codes: \x07\x08\x0c\x1b\x01 \r Ende\r\n", 21);
  bytes += std::string(80, '=') + "\r\n";
  bytes += NumberedLines(30);
  Viewer viewer(bytes);

  ExpectedScreen expected = ViewerFrame("TEST.DOK", "Zeile 1 von 33   Spalte 1   F7 Suchen ");
  expected.Text(1, 2, "Grüße aus       KUBARIX", kText);
  // Bell, backspace, form feed, Esc and a lone CR show as their glyphs.
  expected.Text(1, 3, "Codes: •◘♀←☺ ♪ Ende", kText);
  expected.Put(1, 4, std::string(80, '='), kText);
  for (int row = 5; row <= 24; ++row) {
    expected.Put(1, row, "Zeile " + std::to_string(row - 4), kText);
  }
  ExpectScreen(viewer.Video(), expected);
  EXPECT_EQ(viewer.device.Beeps(), 0);
  EXPECT_EQ(viewer.Video().cursorColumn, 1);
  EXPECT_EQ(viewer.Video().cursorRow, 25);
}

TEST(ViewerScreenTest, LinesAndPagesScrollWithinTheDocument) {
  Viewer viewer(NumberedLines(60));

  viewer.Press({kDown, kPageDown});
  ExpectedScreen page = ViewerFrame("TEST.DOK", "Zeile 25 von 60   Spalte 1   F7 Suchen ");
  PutNumberedRows(page, 25);
  ExpectScreen(viewer.Video(), page);

  viewer.Press({kEnd, kDown, kPageDown});
  ExpectedScreen end = ViewerFrame("TEST.DOK", "Zeile 38 von 60   Spalte 1   F7 Suchen ");
  PutNumberedRows(end, 38);
  ExpectScreen(viewer.Video(), end);

  viewer.Press({kPageUp, kUp});
  ExpectedScreen back = ViewerFrame("TEST.DOK", "Zeile 14 von 60   Spalte 1   F7 Suchen ");
  PutNumberedRows(back, 14);
  ExpectScreen(viewer.Video(), back);

  viewer.Press({kHome, kUp, kPageUp});
  ExpectedScreen start = ViewerFrame("TEST.DOK", "Zeile 1 von 60   Spalte 1   F7 Suchen ");
  PutNumberedRows(start, 1);
  ExpectScreen(viewer.Video(), start);
}

TEST(ViewerScreenTest, LeftAndRightShowTextPastTheEdge) {
  std::string wide;
  for (int i = 0; i < 10; ++i) wide += std::to_string(i) + "........." + "";
  wide += "|ENDE";  // 105 columns
  Viewer viewer("kurz\r\n" + wide + "\r\n\tTAB\r\n");

  viewer.Press({kRight});
  ExpectedScreen step = ViewerFrame("TEST.DOK", "Zeile 1 von 3   Spalte 9   F7 Suchen ");
  step.Put(1, 3, wide.substr(8, 80), kText);
  step.Put(1, 4, "TAB", kText);  // the TAB's blanks end at column 8
  ExpectScreen(viewer.Video(), step);

  viewer.Press({kRight, kRight, kRight, kRight});
  ExpectedScreen edge = ViewerFrame("TEST.DOK", "Zeile 1 von 3   Spalte 26   F7 Suchen ");
  edge.Put(1, 3, wide.substr(25), kText);
  ExpectScreen(viewer.Video(), edge);
  EXPECT_EQ(RowUtf8(viewer.Video(), 3, 76, 80), "|ENDE");

  viewer.Press({kLeft, kLeft, kLeft, kLeft});
  ExpectedScreen home = ViewerFrame("TEST.DOK", "Zeile 1 von 3   Spalte 1   F7 Suchen ");
  home.Put(1, 2, "kurz", kText).Put(1, 3, wide.substr(0, 80), kText).Put(9, 4, "TAB", kText);
  ExpectScreen(viewer.Video(), home);
}

TEST(ViewerScreenTest, SearchAsksForAWordAndMarksTheNextLineThatHoldsIt) {
  std::string bytes = NumberedLines(40);
  bytes += Cp437("Die WÜRFEL fallen\r\n") + NumberedLines(5) + Cp437("\tkleine würfel\r\n");
  Viewer viewer(bytes);

  viewer.Press({kF7});
  viewer.Type("würfeL");
  ExpectedScreen asking = ViewerFrame("TEST.DOK", "Zeile 1 von 47   Spalte 1   F7 Suchen ");
  PutNumberedRows(asking, 1);
  for (int column = 1; column <= 80; ++column) asking.Put(column, 25, ' ', kBar);
  asking.Text(1, 25, " Suchen nach: würfeL", kBar);
  ExpectScreen(viewer.Video(), asking);
  EXPECT_EQ(viewer.Video().cursorColumn, 21);
  EXPECT_EQ(viewer.Video().cursorRow, 25);

  // Return: line 41 holds it in capitals; it comes to the top (as far as
  // the end allows) with the word marked.
  viewer.Press({kReturn});
  ExpectedScreen found = ViewerFrame("TEST.DOK", "Zeile 25 von 47   Spalte 1   F7 Suchen ");
  PutNumberedRows(found, 25);
  for (int row = 18; row <= 24; ++row) found.Put(1, row, std::string(10, ' '), kText);
  found.Text(1, 18, "Die ", kText).Text(5, 18, "WÜRFEL", kBar).Text(11, 18, " fallen", kText);
  for (int i = 1; i <= 5; ++i) found.Put(1, 18 + i, "Zeile " + std::to_string(i), kText);
  found.Text(9, 24, "kleine würfel", kText);
  ExpectScreen(viewer.Video(), found);

  // F3: the next line that holds it, and only that line marked.
  viewer.Press({kF3});
  found.Text(5, 18, "WÜRFEL", kText).Text(16, 24, "würfel", kBar);
  ExpectScreen(viewer.Video(), found);

  // Again: on from the first line, back to line 41, and the bottom says so.
  viewer.Press({kF3});
  found.Text(5, 18, "WÜRFEL", kBar).Text(16, 24, "würfel", kText);
  for (int column = 1; column <= 80; ++column) found.Put(column, 25, ' ', kBar);
  found.Text(1, 25, " Ab dem Anfang weitergesucht: \"würfeL\"", kBar);
  ExpectScreen(viewer.Video(), found);

  // A word that is not there: the window stays, nothing is marked, and the
  // bottom line says so until the next key.
  viewer.Press({KeyStroke{'/', 53}});
  viewer.Type("Zauberei");
  viewer.Press({kBackspace, kReturn});
  found.Text(5, 18, "WÜRFEL", kText);
  for (int column = 1; column <= 80; ++column) found.Put(column, 25, ' ', kBar);
  found.Text(1, 25, " Nicht gefunden: \"Zaubere\"", kBar);
  ExpectScreen(viewer.Video(), found);
  viewer.Press({kDown});
  EXPECT_EQ(RowUtf8(viewer.Video(), 25, 1, 10), " ↑↓ Zeile ");
  EXPECT_EQ(RowUtf8(viewer.Video(), 1, 60, 80), "Spalte 1   F7 Suchen ");
}

// A document in memory that counts the bytes read from it, and notes the
// count at the read that took it past `keyAfter` bytes.
class CountedSource : public DocumentSource {
 public:
  CountedSource(std::string bytes, std::uint64_t keyAfter = UINT64_MAX)
      : bytes_(std::move(bytes)), keyAfter_(keyAfter) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t length = std::min<std::size_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, length);
    read_ += length;
    if (read_ >= keyAfter_ && !readWhenKeyCame_) readWhenKeyCame_ = read_;
    return length;
  }

  std::uint64_t Read() const { return read_; }
  std::optional<std::uint64_t> ReadWhenKeyCame() const { return readWhenKeyCame_; }

 private:
  std::string bytes_;
  std::uint64_t keyAfter_;
  std::uint64_t read_ = 0;
  std::optional<std::uint64_t> readWhenKeyCame_;
};

// Keys that come only once the source has read that far (the user types
// while the count runs); notes how much had been read when the viewer
// took the first.
class KeysWhileCounting : public MemoryDevice {
 public:
  explicit KeysWhileCounting(const CountedSource& source) : source_(source) {}
  std::optional<KeyStroke> PollKey() override {
    if (!source_.ReadWhenKeyCame()) return std::nullopt;
    return Take(MemoryDevice::PollKey());
  }
  KeyStroke WaitKey() override { return *Take(MemoryDevice::WaitKey()); }
  std::optional<std::uint64_t> readWhenKeyTaken;

 private:
  std::optional<KeyStroke> Take(std::optional<KeyStroke> key) {
    if (key && !readWhenKeyTaken) readWhenKeyTaken = source_.Read();
    return key;
  }
  const CountedSource& source_;
};

TEST(ViewerScreenTest, EndWhileTheCountRunsShowsTheLastPageAfterOneShortStepAtMost) {
  // 20 MB; End is typed 2.5 MB into the count, Esc right after it.
  std::string bytes = NumberedLines(1'500'000);
  const int lines = 1'500'000;
  auto owned = std::make_unique<CountedSource>(std::move(bytes), 2'500'000);
  const CountedSource& source = *owned;
  KeysWhileCounting device(source);
  device.Type({kEnd, kEsc});
  Console console(device);
  const Document document(std::move(owned));
  ViewerScreen(console, document, "GROSS.DOK").Run();

  ASSERT_TRUE(source.ReadWhenKeyCame());
  ASSERT_TRUE(device.readWhenKeyTaken);
  // The step under way when the key came is the last read before it is
  // taken: the key waits for no more of the count.
  EXPECT_EQ(*device.readWhenKeyTaken, *source.ReadWhenKeyCame());
  EXPECT_FALSE(document.Counted());
  EXPECT_EQ(RowUtf8(device.Video(), 1, 43, 80), " Zeile ? von ?   Spalte 1   F7 Suchen ");
  EXPECT_EQ(RowUtf8(device.Video(), 2, 1, 14), "Zeile " + std::to_string(lines - 22) + " ");
  EXPECT_EQ(RowUtf8(device.Video(), 24, 1, 14), "Zeile " + std::to_string(lines) + " ");
}

TEST(ViewerScreenTest, KeysThatJumpReadOnlyTheBlocksTheyShowAlsoForTheLineNumber) {
  // A little under 1 MB, counted before the keys, its last page at the end
  // of the index's first stretch: the title's numbers come from the index
  // and the page's own blocks, never from reading the document from its
  // start again.
  const int lines = 75'000;
  struct Case {
    const char* what;
    std::initializer_list<KeyStroke> keys;
    int topLine;
  } cases[] = {
      {"End", {kEnd}, lines - 22},
      {"End, PgUp", {kEnd, kPageUp}, lines - 45},
      {"End, PgUp, Home", {kEnd, kPageUp, kHome}, 1},
      {"End, Up, Up", {kEnd, kUp, kUp}, lines - 24},
      {"PgDn x3, End, Home, End", {kPageDown, kPageDown, kPageDown, kEnd, kHome, kEnd}, lines - 22},
  };
  for (const Case& c : cases) {
    auto owned = std::make_unique<CountedSource>(NumberedLines(lines));
    const CountedSource& source = *owned;
    MemoryDevice device;
    Console console(device);
    const Document document(std::move(owned));
    while (!document.Counted()) document.CountMore();
    ViewerScreen screen(console, document, "EINS.DOK");
    screen.Draw();
    const std::uint64_t before = source.Read();
    for (const KeyStroke key : c.keys) EXPECT_TRUE(screen.HandleKey(key)) << c.what;
    // Each key reads at most the two blocks around the line it jumps to.
    EXPECT_LE(source.Read() - before, c.keys.size() * 2 * Document::kBlock) << c.what;
    const std::string position = " Zeile " + std::to_string(c.topLine) + " von " +
                                 std::to_string(lines) + "   Spalte 1   F7 Suchen ";
    EXPECT_EQ(RowUtf8(device.Video(), 1, 81 - static_cast<int>(position.size()), 80), position)
        << c.what;
    const std::string top = "Zeile " + std::to_string(c.topLine) + " ";
    EXPECT_EQ(RowUtf8(device.Video(), 2, 1, static_cast<int>(top.size())), top) << c.what;
  }
}

TEST(ViewerScreenTest, EscLeavesTheQuestionAndThenTheViewer) {
  Viewer viewer(NumberedLines(3));
  viewer.Press({kF7});
  viewer.Type("Zeile 3");
  viewer.Press({kEsc});
  EXPECT_EQ(RowUtf8(viewer.Video(), 25, 1, 10), " ↑↓ Zeile ");
  EXPECT_EQ(RowUtf8(viewer.Video(), 4, 1, 7), "Zeile 3");
  EXPECT_EQ(viewer.Video().At(1, 4).attr, kText);  // nothing searched
  EXPECT_FALSE(viewer.screen.HandleKey(kEsc));
}

}  // namespace
}  // namespace kx::lesen
