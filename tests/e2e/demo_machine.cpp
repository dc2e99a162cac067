// The settings of an end-to-end run's DOS machine (see demo_machine.h).
#include "tests/e2e/demo_machine.h"

#include <string>

namespace kx::e2e {

void SetDemoMachine(SessionOptions& options, const std::filesystem::path& driveA,
                    const std::filesystem::path& driveC, const std::filesystem::path& printer) {
  for (char d = 'A'; d <= 'Z'; ++d) {
    options.env.push_back({std::string("KUBARIX_DRIVE_") + d, std::nullopt});
  }
  options.env.push_back({"KUBARIX_DRIVE_A", driveA.string()});
  options.env.push_back({"KUBARIX_DRIVE_C", driveC.string()});
  options.env.push_back({"KUBARIX_PRINTER", printer.string()});
  options.env.push_back({"COMSPEC", "A:\\COMMAND.COM"});
  options.env.push_back({"KUBARIX_PAUSE_SCALE", "0"});
}

}  // namespace kx::e2e
