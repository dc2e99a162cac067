// Runs one of the package's programs inside this kubarix.
#include "kubarix/package_programs.h"

#include <cstdio>
#include <string>

namespace kx::launcher {

int RunPackageProgram(std::string_view name, int argc, char** argv) {
  for (const PackageProgram& program : PackagePrograms()) {
    if (program.dosName == name) return program.entry(argc, argv);
  }
  const std::string line = "kubarix: " + std::string(name) + " is not a program of this kubarix\n";
  std::fputs(line.c_str(), stderr);
  return 127;
}

}  // namespace kx::launcher
