// Fixed-capacity texts: every text variable of the package holds at most a
// fixed number of code-page-437 characters, and storing a longer text keeps
// only its first characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

template <std::size_t Capacity>
class Text {
  static_assert(Capacity >= 1 && Capacity <= 255, "texts hold 1 to 255 characters");

 public:
  constexpr Text() = default;
  constexpr Text(std::string_view s) { Assign(s); }  // NOLINT: cuts like an assignment
  constexpr Text(const char* s) : Text(std::string_view(s)) {}
  template <std::size_t Other>
  constexpr Text(const Text<Other>& other) : Text(other.View()) {}  // NOLINT

  constexpr Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  constexpr Text& operator=(const char* s) { return *this = std::string_view(s); }
  template <std::size_t Other>
  constexpr Text& operator=(const Text<Other>& other) {
    return *this = other.View();
  }

  // Appends as much of `s` as still fits.
  constexpr Text& operator+=(std::string_view s) {
    const std::size_t room = Capacity - length_;
    const std::size_t n = s.size() < room ? s.size() : room;
    for (std::size_t i = 0; i < n; ++i) chars_[length_ + i] = s[i];
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  constexpr Text& operator+=(char c) { return *this += std::string_view(&c, 1); }

  static constexpr std::size_t capacity() { return Capacity; }
  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr std::string_view View() const { return {chars_.data(), length_}; }
  constexpr operator std::string_view() const { return View(); }  // NOLINT
  std::string Str() const { return std::string(View()); }
  constexpr char operator[](std::size_t i) const { return chars_[i]; }

  friend constexpr bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
  template <std::size_t Other>
  friend constexpr bool operator==(const Text& a, const Text<Other>& b) {
    return a.View() == b.View();
  }

 private:
  constexpr void Assign(std::string_view s) {
    length_ = 0;
    *this += s;
  }

  std::array<char, Capacity> chars_{};
  std::uint8_t length_ = 0;
};

// The capacity of every path text of the package.
using PathText = Text<79>;

}  // namespace kx
