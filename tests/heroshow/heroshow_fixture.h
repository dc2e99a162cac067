// Shared pieces of the HEROSHOW tests: a hall-of-fame fixture and a machine
// with an in-memory console and a DOS layer over a fresh folder.

#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "heroshow/heroshow.h"
#include "platform/dos/dos.h"
#include "platform/host/program_exit.h"
#include "platform/screen/video.h"
#include "support/expected_screen.h"
#include "support/memory_console.h"
#include "support/test_files.h"

namespace kx::heroshow::testing {

namespace fs = std::filesystem;
using kx::testing::Attr;
using kx::testing::ExpectedScreen;
using kx::testing::ExpectScreen;
using kx::testing::MemoryDevice;
using kx::testing::NoLauncher;
using kx::testing::ReadFile;
using kx::testing::WriteFile;

// One record as the game writes it. Bytes past a length are filled with
// '#' so that a reader using them shows up.
inline std::array<std::uint8_t, kHallEntrySize> HallRecord(std::string_view name,
                                                           std::int32_t score,
                                                           std::string_view mode,
                                                           std::int16_t level) {
  std::array<std::uint8_t, kHallEntrySize> r;
  r.fill('#');
  r[0] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size() && i < 12; ++i)
    r[1 + i] = static_cast<std::uint8_t>(name[i]);
  const auto s = static_cast<std::uint32_t>(score);
  for (int i = 0; i < 4; ++i) r[13 + i] = static_cast<std::uint8_t>(s >> (8 * i));
  r[17] = static_cast<std::uint8_t>(mode.size());
  for (std::size_t i = 0; i < mode.size() && i < 2; ++i)
    r[18 + i] = static_cast<std::uint8_t>(mode[i]);
  const auto l = static_cast<std::uint16_t>(level);
  r[20] = static_cast<std::uint8_t>(l & 0xFF);
  r[21] = static_cast<std::uint8_t>(l >> 8);
  return r;
}

// The ten places behind data/expected_walhalla.txt.
inline std::vector<std::array<std::uint8_t, kHallEntrySize>> FixtureRecords() {
  return {HallRecord("ANNA", 950, "MA", 7),          HallRecord("MAXIMILIANUS", 123456, "SD", 12),
          HallRecord("J\x9aRGEN", -250, "ma", 0),    HallRecord("", 0, "", 9),
          HallRecord("BO", 2147483647, "M", 10),     HallRecord("ZOE", INT32_MIN, "MA", 99),
          HallRecord("OTTO", 1000000000, "MA", 123), HallRecord("EVE", 77, "XY", -5),
          HallRecord("LUDWIG", 5, "MA", 32767),      HallRecord("KARL", 42, "AM", -32768)};
}

inline std::string Bytes(const std::vector<std::array<std::uint8_t, kHallEntrySize>>& records) {
  std::string out;
  for (const auto& r : records) out.append(r.begin(), r.end());
  return out;
}

inline std::string ExpectedTable() {
  return ReadFile(fs::path(KX_HEROSHOW_DATA_DIR) / "expected_walhalla.txt");
}

// A fresh folder that is drive C:, removed at the end.
class TempFolder {
 public:
  TempFolder() { path_ = kx::testing::MakeTempFolder("heroshow"); }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// HEROSHOW on an in-memory console, with C: over a fresh folder and the
// printer going to a file in it.
struct Machine {
  // The printer goes to `printer`, by default a file in the folder.
  explicit Machine(const fs::path& folder, const fs::path& currentDir = {},
                   const fs::path& printer = {})
      : root(folder),
        printerFile(PrinterSetting(printer.empty() ? folder / "printer.out" : printer)),
        dos(Drives(folder), currentDir.empty() ? folder : currentDir, launcher),
        program(console, dos) {
    dos.OpenPrinter();
  }

  static fs::path PrinterSetting(const fs::path& file) {
    setenv("KUBARIX_PRINTER", file.c_str(), 1);
    return file;
  }
  static DriveTable Drives(const fs::path& folder) {
    DriveTable drives;
    drives.roots[2] = folder;
    return drives;
  }

  // Runs `step` as the program would: the exit code of a Halt or of a
  // run-time error, 0 when it returns. Waiting for a key the script does
  // not hold ends the run with -1.
  int Exit(const std::function<void()>& step) {
    try {
      step();
      return 0;
    } catch (const ProgramExit& exit) {
      return exit.code;
    } catch (const RunTimeError& error) {
      return error.code;
    } catch (const kx::testing::KeysExhausted&) {
      return -1;
    }
  }

  std::string Printed() const { return fs::exists(printerFile) ? ReadFile(printerFile) : ""; }

  fs::path root;
  fs::path printerFile;
  MemoryDevice device;
  Console console{device};
  NoLauncher launcher;
  Dos dos;
  Heroshow program;
};

}  // namespace kx::heroshow::testing
