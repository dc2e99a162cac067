// The stop message and the code location of a run-time error.
#include "platform/host/program_exit.h"

#include <gtest/gtest.h>

#include "platform/host/source_location.h"

namespace kx {
namespace {

TEST(RunTimeErrorTest, MessageHasThreeDigitsUpperCaseHexAndCrLf) {
  const struct {
    RunTimeError error;
    const char* message;
  } cases[] = {
      {{2, 0x1a2b, 0x42}, "Runtime error 002 at 1A2B:0042.\r\n"},
      {{101, 0, 0xffff}, "Runtime error 101 at 0000:FFFF.\r\n"},
      {{162, 0xabcd, 7}, "Runtime error 162 at ABCD:0007.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunTimeErrorMessage(c.error), c.message);
}

RunTimeError StopHere(int code, SourceLocation where = SourceLocation::current()) {
  try {
    StopWithRunTimeError(code, where);
  } catch (const RunTimeError& error) {
    return error;
  }
  ADD_FAILURE() << "no stop";
  return {};
}

TEST(RunTimeErrorTest, CodeLocationNamesThePlaceOfTheStop) {
  const SourceLocation here = SourceLocation::current();
  const RunTimeError first = StopHere(5, here);
  const RunTimeError next = StopHere(3);
  EXPECT_EQ(first.code, 5);
  EXPECT_EQ(next.code, 3);
  // The line is the offset; one source file gives one segment.
  EXPECT_EQ(first.offset, here.line());
  EXPECT_EQ(next.offset, here.line() + 2);
  EXPECT_EQ(first.segment, next.segment);
}

}  // namespace
}  // namespace kx
