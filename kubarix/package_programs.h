// The package's programs that this kubarix runs: each program file of the
// package is a script "#!.../kubarix --program=NAME" (see
// platform/dos/package_program_script.h), and the table of names and entries
// is made by CMake from the kubarix_package_program lines.
#pragma once

#include <span>
#include <string_view>

namespace kx::launcher {

struct PackageProgram {
  std::string_view dosName;  // KUBAHOME.EXE
  int (*entry)(int argc, char** argv);
};

// Every program, in the order CMake met them (package_programs_table.cpp).
std::span<const PackageProgram> PackagePrograms();

// Runs the program `name` with argv[0] its file's path and argv[1...] its
// arguments; returns its exit status. For a name that is not one, says so
// on stderr and returns 127, as a shell does for a command it cannot find.
int RunPackageProgram(std::string_view name, int argc, char** argv);

}  // namespace kx::launcher
