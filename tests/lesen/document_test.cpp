// The viewer's model: lines of a document, its columns with TABs spread,
// the search without regard to case, and the window's movements.
#include "lesen/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lesen/pager.h"
#include "platform/host/cp437.h"

namespace kx::lesen {
namespace {

// The line starts from the first line on, and the same from the last line
// back: both ways must agree.
std::vector<Document::Offset> Starts(const Document& document) {
  while (!document.Counted()) document.CountMore();
  std::vector<Document::Offset> starts;
  if (document.Size() == 0) return starts;
  for (std::optional<Document::Offset> line = 0; line; line = document.NextLine(*line)) {
    starts.push_back(*line);
  }
  std::vector<Document::Offset> backwards;
  for (std::optional<Document::Offset> line = document.LastLine(); line;
       line = document.PreviousLine(*line)) {
    backwards.insert(backwards.begin(), *line);
  }
  EXPECT_EQ(starts, backwards);
  return starts;
}

std::vector<std::string> Lines(const Document& document) {
  std::vector<std::string> lines;
  for (const Document::Offset start : Starts(document)) lines.push_back(document.Line(start));
  EXPECT_EQ(document.LineCount(), lines.size());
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
  const std::vector<Document::Offset> line = Starts(document);
  ASSERT_EQ(line.size(), 5u);
  EXPECT_EQ(document.Columns(line[0], 0, 80).Str(), "a       b");
  EXPECT_EQ(document.Columns(line[1], 0, 80).Str(), "        x");
  EXPECT_EQ(document.Columns(line[2], 0, 80).Str(), "12345678        y");
  EXPECT_EQ(document.Columns(line[3], 0, 80).Str(), "1234567 z");
  // A window that starts inside a TAB's blanks, and one that ends there.
  EXPECT_EQ(document.Columns(line[0], 3, 80).Str(), "     b");
  EXPECT_EQ(document.Columns(line[0], 0, 4).Str(), "a   ");
  EXPECT_EQ(document.Columns(line[4], 3, 4).Str(), "tab ");
  EXPECT_EQ(document.Columns(line[4], 11, 80).Str(), "");
  EXPECT_EQ(document.Width(line[2]), 17u);
  EXPECT_EQ(document.Width(line[4]), 11u);
}

TEST(DocumentTest, ColumnsKeepControlCodesAsTheyAre) {
  const std::string bytes("\x07\x08\x1a\x0c\x01\r\n", 7);
  const Document document(bytes);
  EXPECT_EQ(document.Columns(0, 0, 80).Str(), std::string("\x07\x08\x1a\x0c\x01", 5));
}

TEST(DocumentTest, Utf8TextShowsThroughTheCodePageAndCodePageTextStaysAsItIs) {
  // "Grüße ╔═╗" in UTF-8, a TAB after the frame.
  const Document utf8(
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\tx\r\n\xe2\x82\xac!");
  EXPECT_TRUE(utf8.IsUtf8());
  const std::vector<Document::Offset> line = Starts(utf8);
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(utf8.Columns(line[0], 0, 80).Str(), Cp437("Grüße ╔═╗       x"));
  EXPECT_EQ(utf8.Columns(line[0], 2, 3).Str(), Cp437("üße"));
  EXPECT_EQ(utf8.Width(line[0]), 17u);
  EXPECT_EQ(utf8.Columns(line[1], 0, 80).Str(), "?!");  // no euro sign in code page 437
  // The search takes the typed code-page word, in either case.
  const auto found = utf8.Find(Cp437("GRÜSSE"), 0);
  EXPECT_FALSE(found.has_value());
  const auto umlaut = utf8.Find(Cp437("ÜSSE"), 0);
  EXPECT_FALSE(umlaut.has_value());
  const auto frame = utf8.Find(Cp437("Üße ╔"), 0);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->line, line[0]);
  EXPECT_EQ(frame->column, 2u);

  // The same words in code page 437 (ü is 0x81 there): not UTF-8, shown as
  // they are.
  const Document cp437(Cp437("Grüße ╔═╗\r\n"));
  EXPECT_FALSE(cp437.IsUtf8());
  EXPECT_EQ(cp437.Columns(0, 0, 80).Str(), Cp437("Grüße ╔═╗"));
  // Plain ASCII is the same either way; a stray byte of 128 or more makes a
  // file code page 437.
  EXPECT_FALSE(Document("plain\r\n").IsUtf8());
  EXPECT_FALSE(Document("\xc3\xbc and \x81").IsUtf8());
}

TEST(DocumentTest, LinesWithoutLineEndsAreCutAtBlocks) {
  // A file of NUL bytes (a sparse file) and a text with one very long line:
  // a block without any line end ends a line, so a line start is always
  // found near any place.
  const std::size_t block = Document::kBlock;
  const Document zeros(std::string(3 * block + 100, '\0'));
  EXPECT_EQ(Starts(zeros), (std::vector<Document::Offset>{0, block, 2 * block, 3 * block}));
  EXPECT_EQ(zeros.Width(0), kWidestLine);

  std::string text =
      "kurz\n" + std::string(block + 10, 'x') + "\n" + std::string(2 * block, 'y') + "\nEnde";
  const Document document(text);
  const std::vector<Document::Offset> starts = Starts(document);
  // The x line reaches into the second block, which has a line end: not cut.
  // The y line starts in the second block; the third block has no line end,
  // so the line is cut where the fourth begins.
  const Document::Offset y = 5 + block + 11;
  EXPECT_EQ(starts,
            (std::vector<Document::Offset>{0, 5, y, 3 * block, 5 + block + 11 + 2 * block + 1}));
  EXPECT_EQ(document.Line(starts.back()), "Ende");
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(document.LineNumber(starts[i]), i);
  }
}

TEST(DocumentTest, EveryLineStartHasItsNumberAcrossBlocksAndStretches) {
  // The index keeps a count per stretch and per block: a line end as the
  // last byte of a block and of a stretch, a CR LF cut by a block's end, a
  // block without line ends, and lines of every length over 2.5 MB.
  const std::size_t block = Document::kBlock;
  const std::size_t stretch = Document::kStretch;
  const auto endingAt = [](std::size_t at) {
    // Lines of 10 bytes, then one that ends with its LF at byte `at - 1`.
    std::string text;
    while (text.size() + 10 < at) text += "123456789\n";
    text += std::string(at - 1 - text.size(), 'x') + "\n";
    return text + "danach\r\nEnde";
  };
  std::string varied;
  for (int n = 0; varied.size() < 2 * stretch + stretch / 2; ++n) {
    varied +=
        std::string(static_cast<std::size_t>((n * 37) % 300), static_cast<char>('a' + n % 26)) +
        "\r\n";
  }
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"LF as a block's last byte", endingAt(block)},
      {"LF as a stretch's last byte", endingAt(stretch)},
      {"CR LF cut by a block's end", endingAt(block + 1)},
      {"a block without line ends", "kurz\n" + std::string(3 * block, 'z') + "\nEnde\n"},
      {"lines of every length", varied},
  };
  for (const Case& c : cases) {
    const Document document(c.bytes);
    const std::vector<Document::Offset> starts = Starts(document);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      ASSERT_EQ(document.LineNumber(starts[i]), i) << c.what << ", line " << i;
    }
  }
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
  std::vector<Document::Offset> line = Starts(document);
  for (const auto& c : cases) {
    const Document::Offset from = c.from < line.size() ? line[c.from] : document.Size() + 5;
    const auto match = document.Find(Cp437(c.word), from);
    ASSERT_EQ(match.has_value(), c.line.has_value()) << c.what;
    if (!match) continue;
    EXPECT_EQ(match->line, line[*c.line]) << c.what;
    EXPECT_EQ(match->column, c.column) << c.what;
  }
}

TEST(DocumentTest, FindInAnEmptyDocumentFindsNothing) {
  EXPECT_FALSE(Document("").Find("x", 0).has_value());
}

// Lines of 100 bytes full of near misses of "Zauberwort" (first and last
// letter fit, one between does not), `size` bytes of them; the last line is
// cut there, without a line end.
constexpr std::size_t kLine = 100;
std::string NearMisses(std::size_t size) {
  std::string line;
  while (line.size() < kLine - 2) line += "zauberWorx ZAUBERWXRT Zauber-ort ";
  line.resize(kLine - 2);
  line += "\r\n";
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

struct RunFindCase {
  const char* what;
  std::size_t at;      // where the word stands in the text
  const char* inText;  // UTF-8, written in the document's code
  const char* typed;   // UTF-8, typed in code page 437
  bool utf8 = false;   // a UTF-8 document, else one in code page 437
};

TEST(DocumentTest, FindsTheWordWhereverItStandsInTheRunsOfTheSearch) {
  // The search reads the file a run at a time and compares 64 places at
  // once: the word at the edges of both, across them, at the file's ends,
  // in every case form, among near misses.
  constexpr std::size_t kRun = Document::kRun;
  constexpr std::size_t kSize = 21'000 * kLine - 2;  // a little over two runs
  static_assert(kSize > 2 * kRun);
  const RunFindCase cases[] = {
      {"the file's first bytes", 0, "zauberwort", "ZAUBERWORT"},
      {"across two sets of places", 60, "ZAUBERWORT", "zauberwort"},
      {"the first place of the second set", 64, "Zauberwort", "zAUBERWORT"},
      {"ending with the first run", kRun - 10, "ZaUbErWoRt", "zAuBeRwOrT"},
      {"across the first and the second run", kRun - 4, "zauberwort", "Zauberwort"},
      {"starting the second run", kRun, "ZAUBERWORT", "ZAUBERWORT"},
      // The second run starts 9 bytes (the word's length less one) before
      // the first ends.
      {"across the second and the third run", 2 * kRun - 9 - 4, "zauberwort", "ZAUBERWORT"},
      {"the file's last bytes", kSize - 10, "zauberWORT", "ZAUBERwort"},
      {"one letter", kRun - 1, "q", "Q"},
      {"one letter thrice, across two runs", kRun - 1, "äÄä", "ÄÄÄ"},
      {"umlaut in either case, across two runs", kRun - 3, "wÜrfel", "WüRFEL"},
      {"UTF-8 umlaut, across two runs", kRun - 2, "ärger", "ÄRGER", true},
      {"UTF-8 near the file's end", kSize - 11, "zauberwört", "ZAUBERWÖRT", true},
  };
  for (const auto& c : cases) {
    std::string text = NearMisses(kSize);
    // A UTF-8 document shows itself by its first line.
    if (c.utf8) text.replace(0, 7, "Grüße");
    const std::string word = c.utf8 ? std::string(c.inText) : Cp437(c.inText);
    ASSERT_LE(c.at % kLine + word.size(), kLine - 2) << c.what << ": the word must fit its line";
    text.replace(c.at, word.size(), word);
    const Document document(text);
    ASSERT_EQ(document.IsUtf8(), c.utf8) << c.what;
    const auto match = document.Find(Cp437(c.typed), 0);
    EXPECT_TRUE(match.has_value()) << c.what;
    if (!match) continue;
    EXPECT_EQ(match->line, c.at - c.at % kLine) << c.what;
    EXPECT_EQ(match->column, c.at % kLine) << c.what;
  }
  // The near misses alone hold no hit.
  EXPECT_FALSE(Document(NearMisses(kSize)).Find("zauberwort", 0).has_value());
}

// A file of `bytes`, read through the document source's calls, cut short
// once `cutAfterReads` reads have come, and with a hole (all NUL) from
// `holeFrom` to `holeTo` that DataFrom knows of.
class TestFileSource : public DocumentSource {
 public:
  explicit TestFileSource(std::string bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}

  std::size_t cutAfterReads = SIZE_MAX;
  std::size_t cutTo = 0;
  std::uint64_t holeFrom = 0, holeTo = 0;
  std::uint64_t* bytesRead = nullptr;

  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    if (reads_++ == cutAfterReads) bytes_.resize(cutTo);
    if (offset >= bytes_.size()) return 0;
    const std::size_t length = std::min<std::size_t>(into.size(), bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, length, into.data());
    if (bytesRead) *bytesRead += length;
    return length;
  }
  std::uint64_t DataFrom(std::uint64_t offset) override {
    return offset >= holeFrom && offset < holeTo ? holeTo : offset;
  }

 private:
  std::string bytes_;
  std::uint64_t size_;
  std::size_t reads_ = 0;
};

struct ShrinkCase {
  const char* what;
  std::size_t cutTo;
};

TEST(DocumentTest, AFileCutShortDuringTheSearchEndsItWithUnreadable) {
  // The first read is the document's first block, the second the search's
  // first run; then the file is cut.
  const ShrinkCase cases[] = {
      {"cut to the first run", Document::kRun},
      {"cut inside the second run", Document::kRun + 5000},
      {"cut to nothing", 0},
  };
  for (const auto& c : cases) {
    auto source = std::make_unique<TestFileSource>(NearMisses(3 * Document::kRun));
    source->cutAfterReads = 2;
    source->cutTo = c.cutTo;
    const Document document(std::move(source));
    try {
      document.Find("zauberwort", 0);
      ADD_FAILURE() << c.what << ": no DocumentUnreadable";
    } catch (const DocumentUnreadable& unreadable) {
      EXPECT_EQ(unreadable.dosError, 0) << c.what;
    }
  }
}

TEST(DocumentTest, TheSearchSkipsTheHolesOfASparseFile) {
  // A page of text, 30 runs of nothing, the word: the hole is never read.
  const std::size_t holeTo = 30 * Document::kRun;
  std::string bytes = "Anfang\r\n";
  bytes.resize(holeTo, '\0');
  bytes += "Hier steht das Zauberwort.\r\n";
  auto source = std::make_unique<TestFileSource>(bytes);
  source->holeFrom = Document::kBlock;
  source->holeTo = holeTo;
  std::uint64_t bytesRead = 0;
  source->bytesRead = &bytesRead;
  const Document document(std::move(source));
  const auto match = document.Find("ZAUBERWORT", 0);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->line, holeTo);
  EXPECT_EQ(match->column, 15u);
  EXPECT_LT(bytesRead, 3 * Document::kRun);
}

// Lines "0" to "count - 1", line `wideAt` (if any) `wide` columns wide.
std::string PagerLines(int count, int wideAt = -1, std::size_t wide = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = std::to_string(i);
    if (i == wideAt) line.resize(wide, '.');
    text += line + "\r\n";
  }
  return text;
}

// The number of the top line, as the count gives it.
std::uint64_t TopLine(const Document& document, const Pager& pager) {
  return document.LineNumber(pager.Top()).value();
}

TEST(PagerTest, KeepsTheWindowOnTheDocument) {
  const Document document(PagerLines(50, 30, 100));
  Pager pager(document, 23, 80);
  pager.LineUp();
  EXPECT_EQ(TopLine(document, pager), 0u);
  pager.PageDown();
  EXPECT_EQ(TopLine(document, pager), 23u);
  pager.PageDown();
  EXPECT_EQ(TopLine(document, pager), 27u);  // the last full page
  pager.LineDown();
  EXPECT_EQ(TopLine(document, pager), 27u);
  pager.PageUp();
  EXPECT_EQ(TopLine(document, pager), 4u);
  pager.PageUp();
  EXPECT_EQ(TopLine(document, pager), 0u);
  pager.ToEnd();
  EXPECT_EQ(TopLine(document, pager), 27u);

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
  // At the top the wide line is out of the window: nothing to step right to.
  pager.StepRight();
  EXPECT_EQ(pager.Left(), 0u);
}

TEST(PagerTest, ShortDocumentsAndNarrowLinesDoNotMove) {
  const Document document(PagerLines(5, 2, 80));
  Pager pager(document, 23, 80);
  pager.PageDown();
  pager.LineDown();
  pager.ToEnd();
  pager.StepRight();
  EXPECT_EQ(pager.Top(), 0u);
  EXPECT_EQ(pager.Left(), 0u);
  const Document nothing("");
  Pager empty(nothing, 23, 80);
  empty.PageDown();
  empty.ToEnd();
  EXPECT_EQ(empty.Top(), 0u);
}

TEST(PagerTest, ShowBringsLineAndColumnsIntoTheWindow) {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    std::string line = std::to_string(i);
    line.resize(300, '.');
    text += line + "\r\n";
  }
  const Document document(text);
  const auto line = [](std::uint64_t n) { return n * 302; };
  ASSERT_EQ(document.LineNumber(line(40)), 40u);
  Pager pager(document, 23, 80);
  pager.Show(line(40), 10, 5);
  EXPECT_EQ(TopLine(document, pager), 40u);
  EXPECT_EQ(pager.Left(), 0u);
  pager.Show(line(95), 130, 6);  // near the end: the last full page
  EXPECT_EQ(TopLine(document, pager), 77u);
  EXPECT_EQ(pager.Left(), 128u);
  pager.Show(line(10), 150, 6);  // still inside the window: it stays
  EXPECT_EQ(pager.Left(), 128u);
  pager.Show(line(10), 295, 5);  // at the widest line's end
  EXPECT_EQ(pager.Left(), 220u);
  pager.Show(line(10), 3, 4);
  EXPECT_EQ(pager.Left(), 0u);
}

}  // namespace
}  // namespace kx::lesen
