// The command tail a program gets. Typed in a host shell, the arguments are
// host text (UTF-8) and are turned into code page 437, the character set of
// every DOS name and text; passed by RunProgram from another program of the
// package, the tail is code page 437 already and arrives byte for byte. The
// launcher tells the two apart by a mark in the child's environment alone:
// KUBARIX_TAIL_CP437 set to the launching process's id, which the child
// compares with its parent's, so that a mark inherited through some other
// program is never taken for its own.
#pragma once

#include <sys/types.h>

#include <string>

namespace kx {

inline constexpr const char* kCommandTailMarkVariable = "KUBARIX_TAIL_CP437";

// The environment entry that marks a child's tail as sent by `launcher`.
std::string CommandTailMark(pid_t launcher);
// Whether an environment entry ("NAME=value") is such a mark.
bool IsCommandTailMark(const char* entry);

// The tail of this program: argv[1] onwards joined by single spaces, in
// code page 437 (converted from UTF-8 unless the parent marked it). Takes
// the mark out of the environment, so that it reaches no further child.
std::string CommandTailFromArguments(int argc, const char* const* argv);

}  // namespace kx
