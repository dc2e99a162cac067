// Lines, columns and the search of a document.
#include "lesen/document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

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

// Byte hash and equality of the search: the case of a letter does not count.
struct FoldedHash {
  std::size_t operator()(char ch) const { return kCapitals[static_cast<std::uint8_t>(ch)]; }
};
struct SameFolded {
  bool operator()(char a, char b) const {
    return kCapitals[static_cast<std::uint8_t>(a)] == kCapitals[static_cast<std::uint8_t>(b)];
  }
};

bool HasTab(std::string_view text) { return std::memchr(text.data(), '\t', text.size()); }

}  // namespace

std::uint8_t FoldCase(std::uint8_t code) { return kCapitals[code]; }

namespace {
std::unique_ptr<char[]> CopyOf(std::string_view bytes) {
  auto copy = std::make_unique_for_overwrite<char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}
}  // namespace

Document::Document(std::string_view bytes) : Document(CopyOf(bytes), bytes.size()) {}

Document::Document(std::unique_ptr<char[]> bytes, std::size_t size)
    : data_(std::move(bytes)), bytes_(data_.get(), size) {
  const char* const data = bytes_.data();
  const std::size_t total = bytes_.size();
  std::size_t start = 0;
  while (start < total) {
    starts_.push_back(start);
    const void* lf = std::memchr(data + start, '\n', total - start);
    if (!lf) break;
    start = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
  }
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    const std::string_view line = Line(i);
    widest_ = std::max(widest_, HasTab(line) ? ColumnOf(i, line.size()) : line.size());
  }
}

std::size_t Document::LineEnd(std::size_t index) const {
  std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
  const std::size_t start = starts_[index];
  if (end > start && bytes_[end - 1] == '\n') {
    --end;
    if (end > start && bytes_[end - 1] == '\r') --end;
  }
  return end;
}

std::string_view Document::Line(std::size_t index) const {
  const std::size_t start = starts_[index];
  return bytes_.substr(start, LineEnd(index) - start);
}

std::size_t Document::ColumnOf(std::size_t index, std::size_t offset) const {
  const std::string_view line = Line(index).substr(0, offset);
  std::size_t column = 0;
  for (const char ch : line)
    column = ch == '\t' ? (column / kTabWidth + 1) * kTabWidth : column + 1;
  return column;
}

Text<255> Document::Columns(std::size_t index, std::size_t first, std::size_t width) const {
  Text<255> out;
  width = std::min(width, Text<255>::capacity());
  const std::string_view line = Line(index);
  if (!HasTab(line)) {
    if (first < line.size()) out = line.substr(first, width);
    return out;
  }
  const std::size_t last = first + width;  // one past the last column shown
  std::size_t column = 0;
  for (const char ch : line) {
    if (column >= last) break;
    if (ch == '\t') {
      const std::size_t stop = (column / kTabWidth + 1) * kTabWidth;
      for (; column < stop; ++column) {
        if (column >= first && column < last) out += ' ';
      }
    } else {
      if (column >= first) out += ch;
      ++column;
    }
  }
  return out;
}

std::optional<Document::Match> Document::Find(std::string_view word, std::size_t fromLine) const {
  if (word.empty() || starts_.empty()) return std::nullopt;
  // A word never reaches over a line end.
  if (word.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  std::string needle(word);
  for (char& ch : needle) ch = static_cast<char>(kCapitals[static_cast<std::uint8_t>(ch)]);

  if (fromLine >= starts_.size()) fromLine = 0;
  // The text is searched as it is, each byte folded as it is compared: a
  // folded copy of a large document would cost as much memory again and
  // most of the time of opening it. Boyer-Moore-Horspool skips ahead by up
  // to the word's length, so a search through 10 MB stays within a frame.
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end(), FoldedHash{},
                                                    SameFolded{});
  const auto find = [&](std::size_t from, std::size_t to) -> std::size_t {
    const char* first = bytes_.data() + from;
    const char* last = bytes_.data() + to;
    const char* hit = std::search(first, last, searcher);
    return hit == last ? std::string_view::npos : static_cast<std::size_t>(hit - bytes_.data());
  };
  std::size_t at = find(starts_[fromLine], bytes_.size());
  if (at == std::string_view::npos) {
    at = find(0, std::min(bytes_.size(), starts_[fromLine] + needle.size() - 1));
    if (at == std::string_view::npos || at >= starts_[fromLine]) return std::nullopt;
  }
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), at);
  const std::size_t line = static_cast<std::size_t>(after - starts_.begin()) - 1;
  return Match{line, ColumnOf(line, at - starts_[line])};
}

}  // namespace kx::lesen
