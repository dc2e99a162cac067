// A text document as the viewer holds it: the file read in blocks as far as
// the screen needs them, never whole. Lines end at a line end (CR LF, a
// lone LF, or the file's end without one); a line start is found by looking
// near the place the window stands, so the first page, the last page and a
// page further cost the same for 1 kB and 100 GB. The line count is made in
// short steps (CountMore) while the viewer waits for a key, so a key never
// waits long for it; an index of one count per block keeps a line number a
// look into the line's own block. TABs
// spread to stops every eight columns; the search is for a word without
// regard to case. A file in UTF-8 (valid UTF-8 with characters outside
// ASCII in its first block) is shown through code page 437; every other
// file is taken as code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"

namespace kx::lesen {

// Columns between two TAB stops.
inline constexpr std::size_t kTabWidth = 8;
// The columns of a line that the viewer can reach: a longer line is shown
// as far as that.
inline constexpr std::size_t kWidestLine = 4096;

// The capital letter of a code-page-437 letter (a to z, the umlauts and the
// other accented letters that have a capital in the code page); every other
// code stays as it is.
std::uint8_t FoldCase(std::uint8_t code);

// Where a document's bytes come from.
class DocumentSource {
 public:
  virtual ~DocumentSource() = default;
  // The size when the document was opened.
  virtual std::uint64_t Size() const = 0;
  // Fills `into` from `offset` on; how many bytes came, fewer only where the
  // file now ends sooner. A failed read throws DocumentUnreadable.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<char> into) = 0;
  // The first byte from `offset` on that may be other than NUL: past a hole
  // of a sparse file. `offset` itself where that is not known.
  virtual std::uint64_t DataFrom(std::uint64_t offset) { return offset; }
};

// The document cannot be read any further: its file failed to read (the
// DOS error code) or became shorter while it was shown (code 0).
struct DocumentUnreadable {
  int dosError = 0;
};

class Document {
 public:
  // A line is named by the offset of its first byte.
  using Offset = std::uint64_t;
  // A line with no line end in a whole block of this many bytes is cut at
  // the block's end: line starts can then be found near any place, also in
  // a file of NUL bytes (a sparse file) or one without line ends.
  static constexpr std::size_t kBlock = 64 * 1024;
  // The index keeps one full count of lines per stretch of this many bytes,
  // and one count from the stretch's start per block.
  static constexpr std::size_t kStretch = 1024 * 1024;
  // Bytes the reads straight through the file (the count, the search) take
  // at once; one step of the count is one such read.
  static constexpr std::size_t kRun = kStretch;

  explicit Document(std::unique_ptr<DocumentSource> source);
  // A copy of `bytes`.
  explicit Document(std::string_view bytes);
  ~Document();

  std::uint64_t Size() const { return size_; }
  bool IsUtf8() const { return utf8_; }

  // The start of the next or previous line; none past the first or last.
  std::optional<Offset> NextLine(Offset line) const;
  std::optional<Offset> PreviousLine(Offset line) const;
  // The start of the last line (0 in an empty document).
  Offset LastLine() const;
  // The start of the line that holds byte `at`.
  Offset LineContaining(Offset at) const;

  // The line's bytes without its line end, at most `limit` of them.
  std::string Line(Offset line, std::size_t limit = 65536) const;
  // The glyphs the line shows in columns `first` to `first + width - 1`
  // (from 0), TABs spread into blanks; shorter where the line ends before.
  Text<255> Columns(Offset line, std::size_t first, std::size_t width) const;
  // The columns of the line, TABs spread, at most kWidestLine.
  std::size_t Width(Offset line) const;

  // The number of the line (from 0) and the number of lines, once the count
  // has come that far.
  std::optional<std::uint64_t> LineNumber(Offset line) const;
  std::optional<std::uint64_t> LineCount() const;
  bool Counted() const { return countedBlocks_ * kBlock >= size_; }
  // Counts on through one run (1 MB): a step takes well under a
  // millisecond when the file is in the page cache.
  void CountMore() const;

  struct Match {
    Offset line = 0;
    std::size_t column = 0;  // the first column of the word, TABs spread
  };
  // The first line from `from` on that holds `word` (code page 437, case
  // folded); past the last line the search goes on from the first, up to
  // `from` again.
  std::optional<Match> Find(std::string_view word, Offset from) const;

 private:
  struct CachedBlock {
    std::uint64_t index = UINT64_MAX;
    std::uint64_t lastUse = 0;
    std::size_t length = 0;
    std::unique_ptr<char[]> bytes;
  };
  // What counting a block needs to know of the block before it.
  struct BlockEnd {
    bool hasLineEnd = true;
    bool endsWithLineEnd = false;
  };

  // Counts the block that follows the counted ones.
  void CountBlock(std::string_view bytes) const;
  void Fill(char* into, Offset offset, std::size_t length) const;
  std::string_view Block(std::uint64_t index) const;
  // The end of the line's bytes, its line end left out.
  Offset ContentEnd(Offset line) const;
  // The column of byte `offset` of the line, TABs spread.
  std::size_t ColumnOf(Offset line, std::size_t offset) const;
  std::optional<Offset> Scan(std::string_view needle, Offset from, Offset to) const;

  std::unique_ptr<DocumentSource> source_;
  std::uint64_t size_ = 0;
  bool utf8_ = false;

  mutable std::vector<CachedBlock> cache_;
  mutable std::uint64_t uses_ = 0;
  // Sequential reads (the count, the search) go through a buffer of their
  // own so that the blocks on the screen stay cached.
  mutable std::unique_ptr<char[]> run_;

  // The count: line starts before each stretch; for each block, the line
  // starts from its stretch's start up to and with the block's first byte
  // (at most a stretch's bytes and one); and how far it came.
  mutable std::vector<std::uint64_t> stretchStarts_;
  mutable std::vector<std::uint32_t> blockStarts_;
  mutable std::uint64_t countedBlocks_ = 0;
  mutable std::uint64_t startsCounted_ = 0;
  mutable BlockEnd lastCounted_;
};

}  // namespace kx::lesen
