// Shared pieces of the fault runs: a demo machine in fresh folders and whole
// screens read back and compared.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/demo_machine.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e::faults {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using kx::testing::ReadFile;
using kx::testing::WriteFile;

// Every cell of the 80 × 25 screen, characters and colours.
using Screen = std::vector<ScreenCell>;

inline Screen Snapshot(PtySession& s) {
  Screen cells;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) cells.push_back(s.Cell(column, row));
  }
  return cells;
}

// The first cell that differs, or nothing.
inline std::optional<std::string> FirstDifference(const Screen& want, const Screen& got) {
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    const ScreenCell& a = want[i];
    const ScreenCell& b = got[i];
    if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.blink != b.blink) {
      std::ostringstream text;
      text << "cell (" << i % 80 + 1 << "," << i / 80 + 1 << "): want U+" << std::hex
           << static_cast<unsigned>(a.ch) << std::dec << " " << a.fg << "/" << a.bg << "/"
           << a.blink << ", got U+" << std::hex << static_cast<unsigned>(b.ch) << std::dec << " "
           << b.fg << "/" << b.bg << "/" << b.blink;
      return text.str();
    }
  }
  return std::nullopt;
}

inline std::string AllRows(PtySession& s) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += s.RowText(row) + "\n";
  return text;
}

// A demo machine: drive A: a fresh copy of the package (plus extra files),
// drive C: an empty folder, COMSPEC the package's interpreter, the printer a
// file beside them, no pauses, no sound. Removed at the end.
class Machine {
 public:
  Machine() : driveA_(MakeTempDir("fault-a")), driveC_(MakeTempDir("fault-c")) {
    fs::copy(PackageDir(), driveA_, fs::copy_options::recursive);
    printer_ = driveC_.parent_path() / (driveC_.filename().string() + ".prn");
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(driveA_, ec);
    fs::remove_all(driveC_, ec);
    fs::remove(printer_, ec);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const fs::path& A() const { return driveA_; }
  const fs::path& C() const { return driveC_; }
  const fs::path& PrinterFile() const { return printer_; }

  // Runs `program` (a file of drive A:) in `cwd` (default A:\); `env`
  // comes on top of the machine's settings.
  SessionOptions Options(const std::string& program,
                         std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                         std::optional<fs::path> cwd = std::nullopt) const {
    SessionOptions o;
    o.program = driveA_ / program;
    o.cwd = cwd ? *cwd : driveA_;
    SetDemoMachine(o, driveA_, driveC_, printer_);
    o.env.push_back({"KUBARIX_SOUND", "off"});
    for (auto& e : env) o.env.push_back(std::move(e));
    return o;
  }

 private:
  fs::path driveA_;
  fs::path driveC_;
  fs::path printer_;
};

using kx::testing::FullDisk;
using kx::testing::Names;

}  // namespace kx::e2e::faults
