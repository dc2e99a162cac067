// Runs one of the package's programs inside this kubarix.
#include "kubarix/package_programs.h"

#include <cstdio>
#include <string>

#include "platform/host/host_text.h"
#include "platform/host/shown_text.h"

namespace kx::launcher {

int RunPackageProgram(std::string_view name, int argc, char** argv) {
  for (const PackageProgram& program : PackagePrograms()) {
    if (program.dosName == name) return program.entry(argc, argv);
  }
  const std::string line =
      "kubarix: " + ShownText(Fill(HostText("{1} is not a program of this kubarix"), {name})) +
      "\n";
  std::fputs(line.c_str(), stderr);
  return 127;
}

}  // namespace kx::launcher
