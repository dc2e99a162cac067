// Halt and the run-time error: the stop, its code location and its message.
#include "platform/host/program_exit.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace kx {

void Halt(int code) { throw ProgramExit{code}; }

void StopWithRunTimeError(int code, SourceLocation where) {
  StopWithRunTimeError(code, std::string(), where);
}

void StopWithRunTimeError(int code, std::string hostDetail, SourceLocation where) {
  // The code location names the place of the stop: a 16-bit hash of the
  // source file as the segment, the line as the offset.
  std::uint16_t segment = 0;
  for (const char ch : std::string_view(where.file_name())) {
    segment = static_cast<std::uint16_t>(segment * 31u + static_cast<unsigned char>(ch));
  }
  throw RunTimeError{code, segment, static_cast<std::uint16_t>(where.line()),
                     std::move(hostDetail)};
}

std::string RunTimeErrorMessage(const RunTimeError& error) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", error.code,
                error.segment, error.offset);
  return text;
}

}  // namespace kx
