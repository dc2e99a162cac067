// Lines, columns, the count and the search of a document read in blocks.
#include "lesen/document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"

namespace kx::lesen {

namespace {

constexpr std::array<std::uint8_t, 256> MakeCapitals() {
  std::array<std::uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = static_cast<std::uint8_t>(code);
  for (int code = 'a'; code <= 'z'; ++code) table[code] = static_cast<std::uint8_t>(code - 32);
  // The letters of code page 437 whose capitals it holds too.
  table[129] = 154;  // ü Ü
  table[130] = 144;  // é É
  table[132] = 142;  // ä Ä
  table[134] = 143;  // å Å
  table[135] = 128;  // ç Ç
  table[145] = 146;  // æ Æ
  table[148] = 153;  // ö Ö
  table[164] = 165;  // ñ Ñ
  return table;
}

constexpr std::array<std::uint8_t, 256> kCapitals = MakeCapitals();

// The same for the bytes of UTF-8 text: a to z, and the last byte of a
// two-byte letter whose small and capital forms lie 32 apart (ä C3 A4 and
// Ä C3 84, and so on through Latin-1 and the Greek letters of the code page).
constexpr std::array<std::uint8_t, 256> MakeUtf8Capitals() {
  std::array<std::uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = static_cast<std::uint8_t>(code);
  for (int code = 'a'; code <= 'z'; ++code) table[code] = static_cast<std::uint8_t>(code - 32);
  for (int code = 0xA0; code <= 0xBE; ++code) table[code] = static_cast<std::uint8_t>(code - 32);
  return table;
}

constexpr std::array<std::uint8_t, 256> kUtf8Capitals = MakeUtf8Capitals();

// The bytes that fold to each code: at most two, its small and its capital
// form (the same byte twice where it has no other form).
using FoldForms = std::array<std::array<std::uint8_t, 2>, 256>;

constexpr FoldForms MakeForms(const std::array<std::uint8_t, 256>& fold) {
  FoldForms forms{};
  std::array<int, 256> found{};
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t folded = fold[byte];
    if (found[folded] == 0) forms[folded] = {static_cast<std::uint8_t>(byte), 0};
    forms[folded][1] = static_cast<std::uint8_t>(byte);
    ++found[folded];
  }
  return forms;
}

constexpr bool AtMostTwoForms(const std::array<std::uint8_t, 256>& fold) {
  std::array<int, 256> found{};
  for (int byte = 0; byte < 256; ++byte) {
    if (++found[fold[byte]] > 2) return false;
  }
  return true;
}

static_assert(AtMostTwoForms(kCapitals) && AtMostTwoForms(kUtf8Capitals));

constexpr FoldForms kCapitalForms = MakeForms(kCapitals);
constexpr FoldForms kUtf8CapitalForms = MakeForms(kUtf8Capitals);

// A folded word looked for in bytes as they are. For 64 places at once, the
// bytes at the word's first place and at one other are compared with both
// forms of the word's letters there (a loop the compiler turns into vector
// instructions); only where both fit is the whole word compared, byte by
// byte folded. A folded copy of the text, or a skip table kept in a hash
// map, would cost several times as much; this takes about as long for a
// word of one letter as for a long one.
class FoldedWord {
 public:
  FoldedWord(std::string_view folded, const std::array<std::uint8_t, 256>& fold,
             const FoldForms& forms)
      : word_(folded), fold_(fold), other_(OtherPlace(folded)) {
    first_ = forms[static_cast<std::uint8_t>(folded.front())];
    second_ = forms[static_cast<std::uint8_t>(folded[other_])];
  }

  // The first place in [first, last) where the whole word lies; `last` if
  // none.
  const char* In(const char* first, const char* last) const {
    if (static_cast<std::size_t>(last - first) < word_.size()) return last;
    const char* const end = last - (word_.size() - 1);  // one past the last place
    const char* at = first;
    for (; static_cast<std::size_t>(end - at) >= kPlaces; at += kPlaces) {
      std::array<std::uint8_t, kPlaces> candidates;
      if (!MarkCandidates(at, candidates)) continue;
      // Eight places at a time: a candidate is rare.
      for (std::size_t group = 0; group < kPlaces; group += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, candidates.data() + group, 8);
        if (eight == 0) continue;
        for (std::size_t i = group; i < group + 8; ++i) {
          if (candidates[i] != 0 && Holds(at + i)) return at + i;
        }
      }
    }
    for (; at < end; ++at) {
      if (Holds(at)) return at;
    }
    return last;
  }

 private:
  static constexpr std::size_t kPlaces = 64;

  // The other place compared first: the last whose letter differs from the
  // first one's (for "ENDMARKE" the K, not the E that would let every E
  // seven places before another E through); the last place where all
  // letters are the same.
  static std::size_t OtherPlace(std::string_view folded) {
    const std::size_t other = folded.find_last_not_of(folded.front());
    return other == std::string_view::npos ? folded.size() - 1 : other;
  }

  // 1 for each place whose bytes at the word's first and other place fit,
  // else 0; whether there is any.
  bool MarkCandidates(const char* at, std::array<std::uint8_t, kPlaces>& candidates) const {
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < kPlaces; ++i) {
      const auto head = static_cast<std::uint8_t>(at[i]);
      const auto other = static_cast<std::uint8_t>(at[i + other_]);
      // Each comparison as a number, so that all four are made (no branch):
      // what the compiler turns into vector instructions.
      const auto headFits = static_cast<std::uint8_t>(static_cast<std::uint8_t>(head == first_[0]) |
                                                      static_cast<std::uint8_t>(head == first_[1]));
      const auto otherFits =
          static_cast<std::uint8_t>(static_cast<std::uint8_t>(other == second_[0]) |
                                    static_cast<std::uint8_t>(other == second_[1]));
      candidates[i] = static_cast<std::uint8_t>(headFits & otherFits);
      any |= candidates[i];
    }
    return any != 0;
  }

  bool Holds(const char* at) const {
    for (std::size_t i = 0; i < word_.size(); ++i) {
      if (fold_[static_cast<std::uint8_t>(at[i])] != static_cast<std::uint8_t>(word_[i])) {
        return false;
      }
    }
    return true;
  }

  std::string_view word_;
  const std::array<std::uint8_t, 256>& fold_;
  std::size_t other_;
  std::array<std::uint8_t, 2> first_;
  std::array<std::uint8_t, 2> second_;
};

// Blocks kept for the screen: the lines of a few pages and both ends.
constexpr std::size_t kCachedBlocks = 16;
constexpr std::uint64_t kBlocksPerStretch = Document::kStretch / Document::kBlock;

std::uint64_t CountLineEnds(const char* bytes, std::size_t length) {
  // A plain loop the compiler turns into vector instructions.
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < length; ++i) count += bytes[i] == '\n';
  return count;
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at `at` and its character; 0 when the
// bytes there are no valid sequence (or one cut by the end of `bytes`).
std::size_t DecodeUtf8(std::string_view bytes, std::size_t at, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, the surrogates and what lies past U+10FFFF.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Valid UTF-8 with at least one character outside ASCII; a sequence cut by
// the end of the bytes read does not count against it.
bool LooksLikeUtf8(std::string_view bytes) {
  bool beyondAscii = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(bytes, at, c);
    if (length == 0) {
      // Only the start of a sequence cut by the end of the bytes read.
      const std::string_view rest = bytes.substr(at);
      return rest.size() < 4 && static_cast<std::uint8_t>(rest[0]) >= 0xC2 &&
             std::all_of(rest.begin() + 1, rest.end(),
                         [](char ch) { return IsContinuation(static_cast<std::uint8_t>(ch)); });
    }
    beyondAscii = true;
    at += length;
  }
  return beyondAscii;
}

// One glyph of a line: the code-page-437 code it shows and the bytes it
// takes; `shown` is false for a byte-order mark, which takes no column.
struct Glyph {
  std::uint8_t code = 0;
  std::size_t length = 1;
  bool shown = true;
};

Glyph NextGlyph(std::string_view bytes, std::size_t at, bool utf8) {
  const auto byte = static_cast<std::uint8_t>(bytes[at]);
  if (!utf8 || byte < 0x80) return {byte, 1, true};
  char32_t c = 0;
  const std::size_t length = DecodeUtf8(bytes, at, c);
  if (length == 0) return {'?', 1, true};
  if (c == 0xFEFF) return {0, length, false};
  return {UnicodeToCp437(c).value_or('?'), length, true};
}

// The bytes a line needs read to show `columns` columns.
std::size_t BytesFor(std::size_t columns, bool utf8) { return utf8 ? columns * 4 : columns; }

class MemorySource : public DocumentSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> into) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t length = std::min<std::size_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, length);
    return length;
  }

 private:
  std::string bytes_;
};

}  // namespace

std::uint8_t FoldCase(std::uint8_t code) { return kCapitals[code]; }

Document::Document(std::string_view bytes) : Document(std::make_unique<MemorySource>(bytes)) {}

Document::Document(std::unique_ptr<DocumentSource> source)
    : source_(std::move(source)), size_(source_->Size()), cache_(kCachedBlocks) {
  stretchStarts_.push_back(0);
  if (size_ == 0) return;
  // The first block decides the code and is counted at once: a short
  // document shows its line count on the first page. Nothing more is read
  // before the first page is shown (on a virtual machine every page of
  // memory touched first costs as much as reading several).
  const std::string_view first = Block(0);
  utf8_ = LooksLikeUtf8(first);
  CountBlock(first);
}

Document::~Document() = default;

void Document::Fill(char* into, Offset offset, std::size_t length) const {
  std::size_t got = 0;
  while (got < length) {
    const std::size_t n = source_->ReadAt(offset + got, {into + got, length - got});
    // The file became shorter than it was when it was opened.
    if (n == 0) throw DocumentUnreadable{0};
    got += n;
  }
}

std::string_view Document::Block(std::uint64_t index) const {
  ++uses_;
  CachedBlock* oldest = &cache_.front();
  for (CachedBlock& block : cache_) {
    if (block.index == index) {
      block.lastUse = uses_;
      return {block.bytes.get(), block.length};
    }
    if (block.lastUse < oldest->lastUse) oldest = &block;
  }
  const Offset start = index * kBlock;
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - start));
  if (!oldest->bytes) oldest->bytes = std::make_unique_for_overwrite<char[]>(kBlock);
  oldest->index = UINT64_MAX;
  Fill(oldest->bytes.get(), start, length);
  oldest->index = index;
  oldest->length = length;
  oldest->lastUse = uses_;
  return {oldest->bytes.get(), length};
}

std::optional<Document::Offset> Document::NextLine(Offset line) const {
  if (line >= size_) return std::nullopt;
  const std::uint64_t index = line / kBlock;
  const std::string_view bytes = Block(index);
  const std::size_t at = static_cast<std::size_t>(line - index * kBlock);
  const Offset blockEnd = (index + 1) * kBlock;
  if (const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at)) {
    const Offset next = index * kBlock + (static_cast<const char*>(lf) - bytes.data()) + 1;
    return next < size_ ? std::optional(next) : std::nullopt;
  }
  if (blockEnd >= size_) return std::nullopt;
  // A block without any line end: the line is cut at its end.
  if (!std::memchr(bytes.data(), '\n', at)) return blockEnd;
  const std::string_view after = Block(index + 1);
  if (const void* lf = std::memchr(after.data(), '\n', after.size())) {
    const Offset next = blockEnd + (static_cast<const char*>(lf) - after.data()) + 1;
    return next < size_ ? std::optional(next) : std::nullopt;
  }
  const Offset cut = blockEnd + kBlock;
  return cut < size_ ? std::optional(cut) : std::nullopt;
}

Document::Offset Document::LineContaining(Offset at) const {
  if (at >= size_) at = size_ == 0 ? 0 : size_ - 1;
  const std::uint64_t index = at / kBlock;
  const std::string_view bytes = Block(index);
  const std::size_t inBlock = static_cast<std::size_t>(at - index * kBlock);
  if (const void* lf = memrchr(bytes.data(), '\n', inBlock)) {
    return index * kBlock + (static_cast<const char*>(lf) - bytes.data()) + 1;
  }
  if (index == 0) return 0;
  const std::string_view before = Block(index - 1);
  const void* lf = memrchr(before.data(), '\n', before.size());
  // A block before without any line end: the line was cut at this block.
  if (!lf) return index * kBlock;
  return (index - 1) * kBlock + (static_cast<const char*>(lf) - before.data()) + 1;
}

std::optional<Document::Offset> Document::PreviousLine(Offset line) const {
  if (line == 0 || size_ == 0) return std::nullopt;
  return LineContaining(std::min(line, size_) - 1);
}

Document::Offset Document::LastLine() const { return size_ == 0 ? 0 : LineContaining(size_ - 1); }

Document::Offset Document::ContentEnd(Offset line) const {
  Offset end = NextLine(line).value_or(size_);
  // The last bytes before the next line: its line end, if it has one.
  char tail[2] = {0, 0};
  const std::size_t length = static_cast<std::size_t>(std::min<Offset>(2, end - line));
  Fill(tail + 2 - length, end - length, length);
  if (length > 0 && tail[1] == '\n') {
    --end;
    if (length > 1 && tail[0] == '\r') --end;
  }
  return end;
}

std::string Document::Line(Offset line, std::size_t limit) const {
  if (line >= size_) return {};
  const Offset end = ContentEnd(line);
  const std::size_t length = static_cast<std::size_t>(std::min<Offset>(end - line, limit));
  std::string bytes(length, '\0');
  // A line lies in at most three blocks; through the cache they stay there
  // for the next draw.
  std::size_t got = 0;
  while (got < length) {
    const Offset at = line + got;
    const std::string_view block = Block(at / kBlock);
    const std::size_t from = static_cast<std::size_t>(at % kBlock);
    const std::size_t n = std::min(length - got, block.size() - from);
    std::memcpy(bytes.data() + got, block.data() + from, n);
    got += n;
  }
  return bytes;
}

std::size_t Document::ColumnOf(Offset line, std::size_t offset) const {
  const std::string bytes = Line(line, offset);
  std::size_t column = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const Glyph glyph = NextGlyph(bytes, at, utf8_);
    at += glyph.length;
    if (!glyph.shown) continue;
    column = glyph.code == '\t' ? (column / kTabWidth + 1) * kTabWidth : column + 1;
  }
  return column;
}

std::size_t Document::Width(Offset line) const {
  const std::string bytes = Line(line, BytesFor(kWidestLine, utf8_));
  std::size_t column = 0;
  for (std::size_t at = 0; at < bytes.size() && column < kWidestLine;) {
    const Glyph glyph = NextGlyph(bytes, at, utf8_);
    at += glyph.length;
    if (!glyph.shown) continue;
    column = glyph.code == '\t' ? (column / kTabWidth + 1) * kTabWidth : column + 1;
  }
  return std::min(column, kWidestLine);
}

Text<255> Document::Columns(Offset line, std::size_t first, std::size_t width) const {
  Text<255> out;
  width = std::min(width, Text<255>::capacity());
  const std::size_t last = first + width;  // one past the last column shown
  const std::string bytes = Line(line, BytesFor(last, utf8_));
  std::size_t column = 0;
  for (std::size_t at = 0; at < bytes.size() && column < last;) {
    const Glyph glyph = NextGlyph(bytes, at, utf8_);
    at += glyph.length;
    if (!glyph.shown) continue;
    if (glyph.code == '\t') {
      const std::size_t stop = (column / kTabWidth + 1) * kTabWidth;
      for (; column < stop; ++column) {
        if (column >= first && column < last) out += ' ';
      }
    } else {
      if (column >= first) out += static_cast<char>(glyph.code);
      ++column;
    }
  }
  return out;
}

void Document::CountBlock(std::string_view bytes) const {
  // The block's first byte starts a line: the document's first, one after
  // a line end, or one where a block without line ends was cut.
  const bool firstStarts =
      countedBlocks_ == 0 || !lastCounted_.hasLineEnd || lastCounted_.endsWithLineEnd;
  if (countedBlocks_ % kBlocksPerStretch == 0 && countedBlocks_ > 0) {
    stretchStarts_.push_back(startsCounted_);
  }
  startsCounted_ += firstStarts ? 1 : 0;
  blockStarts_.push_back(static_cast<std::uint32_t>(startsCounted_ - stretchStarts_.back()));
  // Every line end but one in the last byte starts a line inside it.
  startsCounted_ += CountLineEnds(bytes.data(), bytes.size() - 1);
  lastCounted_ = {std::memchr(bytes.data(), '\n', bytes.size()) != nullptr, bytes.back() == '\n'};
  ++countedBlocks_;
}

void Document::CountMore() const {
  if (!run_) run_ = std::make_unique_for_overwrite<char[]>(kRun);
  const Offset at = countedBlocks_ * kBlock;
  if (at >= size_) return;
  const std::size_t length = static_cast<std::size_t>(std::min<Offset>(kRun, size_ - at));
  Fill(run_.get(), at, length);
  for (std::size_t from = 0; from < length; from += kBlock) {
    CountBlock({run_.get() + from, std::min(kBlock, length - from)});
  }
}

std::optional<std::uint64_t> Document::LineNumber(Offset line) const {
  if (line >= size_) return std::nullopt;
  const std::uint64_t index = line / kBlock;
  if (index >= countedBlocks_) return std::nullopt;
  // The starts up to the block's first byte from the index, and those in
  // the block below the line: a look into one block, the line's own.
  const std::uint64_t upToBlock = stretchStarts_[index / kBlocksPerStretch] + blockStarts_[index];
  const std::size_t into = static_cast<std::size_t>(line - index * kBlock);
  if (into == 0) return upToBlock - 1;  // the line starts at the block's first byte
  const std::string_view bytes = Block(index);
  return upToBlock + CountLineEnds(bytes.data(), into - 1);
}

std::optional<std::uint64_t> Document::LineCount() const {
  if (!Counted()) return std::nullopt;
  return startsCounted_;
}

std::optional<Document::Offset> Document::Scan(std::string_view needle, Offset from,
                                               Offset to) const {
  // The runs overlap by the word's length less one, so a word across two
  // runs is found too.
  if (!run_) run_ = std::make_unique_for_overwrite<char[]>(kRun);
  const FoldedWord word = utf8_ ? FoldedWord(needle, kUtf8Capitals, kUtf8CapitalForms)
                                : FoldedWord(needle, kCapitals, kCapitalForms);
  Offset at = from;
  // A word holds no NUL byte, so it never lies in a hole of a sparse file.
  const auto skipHole = [&] { at = std::max(at, std::min(to, source_->DataFrom(at))); };
  skipHole();
  while (at < to && to - at >= needle.size()) {
    const std::size_t length = static_cast<std::size_t>(std::min<Offset>(kRun, to - at));
    Fill(run_.get(), at, length);
    const char* first = run_.get();
    const char* last = first + length;
    const char* hit = word.In(first, last);
    if (hit != last) return at + static_cast<Offset>(hit - first);
    if (at + length >= to) break;
    at += length - (needle.size() - 1);
    skipHole();
  }
  return std::nullopt;
}

std::optional<Document::Match> Document::Find(std::string_view word, Offset from) const {
  if (word.empty() || size_ == 0) return std::nullopt;
  // A word never reaches over a line end.
  if (word.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  std::string needle = utf8_ ? Cp437ToUtf8(word) : std::string(word);
  const auto& fold = utf8_ ? kUtf8Capitals : kCapitals;
  for (char& ch : needle) ch = static_cast<char>(fold[static_cast<std::uint8_t>(ch)]);

  if (from >= size_) from = 0;
  std::optional<Offset> at = Scan(needle, from, size_);
  if (!at) {
    at = Scan(needle, 0, std::min<Offset>(size_, from + needle.size() - 1));
    if (!at || *at >= from) return std::nullopt;
  }
  const Offset line = LineContaining(*at);
  return Match{line, ColumnOf(line, static_cast<std::size_t>(*at - line))};
}

}  // namespace kx::lesen
