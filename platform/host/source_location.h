// The place in the source a call comes from (file, line, function), taken as
// a defaulted argument `SourceLocation where = SourceLocation::current()`.
// Run-time error addresses are made from it. Code of this package spells the
// type kx::SourceLocation, never std::source_location: clang 14 cannot use
// the std::source_location of GCC 12's library (that library needs a
// builtin clang 14 lacks), so there this header supplies a type of the same
// shape built from the older builtins both compilers have.
#pragma once

#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>
#else
#include <cstdint>
#endif

namespace kx {

#ifdef __cpp_lib_source_location

using SourceLocation = std::source_location;

#else

class SourceLocation {
 public:
  // The builtins in the default arguments are evaluated where current() is
  // called, which for a defaulted parameter is the caller's call site.
  static constexpr SourceLocation current(
      const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
      std::uint_least32_t line = __builtin_LINE(),
      std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }

  constexpr SourceLocation() noexcept = default;
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};

#endif

}  // namespace kx
