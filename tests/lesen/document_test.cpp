// The viewer's model: lines of a document, its columns with TABs spread,
// the search without regard to case, and the window's movements.
#include "lesen/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lesen/pager.h"
#include "platform/host/cp437.h"

namespace kx::lesen {
namespace {

std::vector<std::string> Lines(const Document& document) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < document.LineCount(); ++i) {
    lines.emplace_back(document.Line(i));
  }
  return lines;
}

struct SplitCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(DocumentTest, SplitsIntoLinesByEveryLineEnd) {
  const SplitCase cases[] = {
      {"empty file", "", {}},
      {"CR LF", "eins\r\nzwei\r\n", {"eins", "zwei"}},
      {"lone LF", "eins\nzwei\n", {"eins", "zwei"}},
      {"last line without end", "eins\r\nzwei", {"eins", "zwei"}},
      {"mixed ends", "a\r\nb\nc", {"a", "b", "c"}},
      {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"lone CR stays in the line", "a\rb\r\nc\r", {"a\rb", "c\r"}},
      {"CR CR LF leaves one CR", "a\r\r\n", {"a\r"}},
      {"only a line end", "\n", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lines(Document(c.bytes)), c.lines) << c.what;
  }
}

TEST(DocumentTest, ColumnsSpreadTabsToStopsOfEight) {
  const Document document("a\tb\r\n\tx\r\n12345678\ty\r\n1234567\tz\r\nno tab here");
  EXPECT_EQ(document.Columns(0, 0, 80).Str(), "a       b");
  EXPECT_EQ(document.Columns(1, 0, 80).Str(), "        x");
  EXPECT_EQ(document.Columns(2, 0, 80).Str(), "12345678        y");
  EXPECT_EQ(document.Columns(3, 0, 80).Str(), "1234567 z");
  // A window that starts inside a TAB's blanks, and one that ends there.
  EXPECT_EQ(document.Columns(0, 3, 80).Str(), "     b");
  EXPECT_EQ(document.Columns(0, 0, 4).Str(), "a   ");
  EXPECT_EQ(document.Columns(4, 3, 4).Str(), "tab ");
  EXPECT_EQ(document.Columns(4, 11, 80).Str(), "");
  EXPECT_EQ(document.WidestLine(), 17u);
}

TEST(DocumentTest, ColumnsKeepControlCodesAsTheyAre) {
  const std::string bytes("\x07\x08\x1a\x0c\x01\r\n", 7);
  const Document document(bytes);
  EXPECT_EQ(document.Columns(0, 0, 80).Str(), std::string("\x07\x08\x1a\x0c\x01", 5));
}

TEST(DocumentTest, FoldCaseKnowsTheLettersOfTheCodePage) {
  const std::string lower = Cp437("abcxyzäöüéåçæñ");
  const std::string upper = Cp437("ABCXYZÄÖÜÉÅÇÆÑ");
  for (std::size_t i = 0; i < lower.size(); ++i) {
    EXPECT_EQ(FoldCase(static_cast<std::uint8_t>(lower[i])), static_cast<std::uint8_t>(upper[i]))
        << i;
    EXPECT_EQ(FoldCase(static_cast<std::uint8_t>(upper[i])), static_cast<std::uint8_t>(upper[i]))
        << i;
  }
  // ß and the accented letters without a capital, digits, frames: as they are.
  for (const char ch : Cp437("ß1@[`{â╔")) {
    EXPECT_EQ(FoldCase(static_cast<std::uint8_t>(ch)), static_cast<std::uint8_t>(ch));
  }
}

struct FindCase {
  const char* what;
  std::string word;  // UTF-8
  std::size_t from;
  std::optional<std::size_t> line;
  std::size_t column;
};

TEST(DocumentTest, FindsTheNextLineThatHoldsTheWord) {
  const Document document(
      Cp437("Über KUBARIX\r\n\tDie Steine fallen\r\nGRÜNE Würfel\r\nsteine und MEHR\r\nEnde"));
  const FindCase cases[] = {
      {"from the first line", "steine", 0, 1, 12},
      {"after a hit, the next line", "steine", 2, 3, 0},
      {"past the end, on from the start", "steine", 4, 1, 12},
      {"umlaut in either case", "über", 1, 0, 0},
      {"capital umlaut found by small", "grüne", 0, 2, 0},
      {"small umlaut found by capital", "WÜRFEL", 0, 2, 6},
      {"the line it starts from counts", "ende", 4, 4, 0},
      {"a start past the last line", "kubarix", 99, 0, 5},
      {"nowhere", "Zauberei", 0, std::nullopt, 0},
      {"empty word", "", 0, std::nullopt, 0},
      {"never over a line end", "MEHR\r\nEnde", 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto match = document.Find(Cp437(c.word), c.from);
    ASSERT_EQ(match.has_value(), c.line.has_value()) << c.what;
    if (!match) continue;
    EXPECT_EQ(match->line, *c.line) << c.what;
    EXPECT_EQ(match->column, c.column) << c.what;
  }
}

TEST(DocumentTest, FindInAnEmptyDocumentFindsNothing) {
  EXPECT_FALSE(Document("").Find("x", 0).has_value());
}

TEST(PagerTest, KeepsTheWindowOnTheDocument) {
  Pager pager(50, 100, 23, 80);
  pager.LineUp();
  EXPECT_EQ(pager.Top(), 0u);
  pager.PageDown();
  EXPECT_EQ(pager.Top(), 23u);
  pager.PageDown();
  EXPECT_EQ(pager.Top(), 27u);  // the last full page
  pager.LineDown();
  EXPECT_EQ(pager.Top(), 27u);
  pager.PageUp();
  EXPECT_EQ(pager.Top(), 4u);
  pager.PageUp();
  EXPECT_EQ(pager.Top(), 0u);
  pager.ToEnd();
  EXPECT_EQ(pager.Top(), 27u);

  pager.StepRight();
  pager.StepRight();
  EXPECT_EQ(pager.Left(), 16u);
  pager.StepRight();
  EXPECT_EQ(pager.Left(), 20u);  // the widest line's end at the right edge
  pager.StepLeft();
  EXPECT_EQ(pager.Left(), 12u);
  pager.ToStart();
  EXPECT_EQ(pager.Top(), 0u);
  EXPECT_EQ(pager.Left(), 0u);
}

TEST(PagerTest, ShortDocumentsAndNarrowLinesDoNotMove) {
  Pager pager(5, 80, 23, 80);
  pager.PageDown();
  pager.LineDown();
  pager.ToEnd();
  pager.StepRight();
  EXPECT_EQ(pager.Top(), 0u);
  EXPECT_EQ(pager.Left(), 0u);
  Pager empty(0, 0, 23, 80);
  empty.PageDown();
  EXPECT_EQ(empty.Top(), 0u);
}

TEST(PagerTest, ShowBringsLineAndColumnsIntoTheWindow) {
  Pager pager(100, 300, 23, 80);
  pager.Show(40, 10, 5);
  EXPECT_EQ(pager.Top(), 40u);
  EXPECT_EQ(pager.Left(), 0u);
  pager.Show(95, 130, 6);  // near the end: the last full page
  EXPECT_EQ(pager.Top(), 77u);
  EXPECT_EQ(pager.Left(), 128u);
  pager.Show(10, 150, 6);  // still inside the window: it stays
  EXPECT_EQ(pager.Left(), 128u);
  pager.Show(10, 295, 5);  // at the widest line's end
  EXPECT_EQ(pager.Left(), 220u);
  pager.Show(10, 3, 4);
  EXPECT_EQ(pager.Left(), 0u);
}

}  // namespace
}  // namespace kx::lesen
