// The package's programs are one host program, `kubarix`: each program file
// (KUBAHOME.EXE, COMMAND.COM, ...) is a one-line script
//   #!/usr/bin/kubarix --program=KUBAHOME.EXE
// that the kernel runs through it. The name after --program= says which
// program the file is, so a renamed file stays what it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The option a package program script gives its interpreter.
inline constexpr std::string_view kPackageProgramOption = "--program=";

// The interpreter and program that a package program script names.
struct PackageProgramScript {
  std::string interpreter;  // the absolute path on its "#!" line
  std::string program;      // the name after --program=
};

// Reads the script line of an open program file (from its start, whatever
// the file offset); nothing for any other file: an ELF or DOS program, or
// a script with another interpreter (its file name is not "kubarix") or
// other arguments.
std::optional<PackageProgramScript> ReadPackageProgramScript(int fd);
// The same for the file's first bytes.
std::optional<PackageProgramScript> ParsePackageProgramScript(std::string_view head);

// True when this process is a `kubarix` that can run `script` itself, as
// its own program: then a script whose interpreter is not where the line
// says (a package unpacked under another root, a copy of it) still runs.
bool IsOwnInterpreter(const PackageProgramScript& script);

}  // namespace kx
