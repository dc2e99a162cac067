// Makes "WALHALLA.DAT" from any bytes and has HEROSHOW read it: no crash, a
// record cut short stops with run-time error 100 (as a short read must),
// every place holds exactly what its record says, no text past its
// capacity, and every list line 42 characters wide.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "heroshow/heroshow.h"
#include "platform/dos/dos.h"
#include "platform/host/program_exit.h"
#include "platform/screen/console.h"
#include "tests/support/memory_console.h"

namespace {

namespace fs = std::filesystem;
using kx::heroshow::HallEntry;
using kx::heroshow::kHallEntrySize;
using kx::heroshow::kHallPlaces;

class NoLauncher : public kx::ProgramLauncher {
 public:
  void Run(const kx::RunRequest&) override {}
};

// Drive C: over a fresh folder, made once and removed at exit.
struct Machine {
  Machine()
      : folder(MakeFolder()),
        file(folder / "WALHALLA.DAT"),
        dos(Drives(folder), folder, launcher) {}
  ~Machine() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  static fs::path MakeFolder() {
    // In memory where the host has it: a disk file system may write the
    // file out at each rewrite, which slows the fuzzing tenfold.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string pattern = (base / "kx-fuzz-hall-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }
  static kx::DriveTable Drives(const fs::path& root) {
    kx::DriveTable drives;
    drives.roots[2] = root;
    return drives;
  }

  fs::path folder;
  fs::path file;
  kx::testing::MemoryDevice device;
  kx::Console console{device};
  NoLauncher launcher;
  kx::Dos dos;
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "hall file: %s\n", what);
  std::error_code ec;
  fs::remove_all(TheMachine().folder, ec);  // an abort skips the destructor
  std::abort();
}

std::int64_t LittleEndian(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}

// The place must be the record, its texts cut to their capacities.
void CheckPlace(const HallEntry& entry, const std::uint8_t* record) {
  const std::string_view bytes(reinterpret_cast<const char*>(record), kHallEntrySize);
  const std::size_t nameLength = record[0] < 12 ? record[0] : 12;
  const std::size_t modeLength = record[17] < 2 ? record[17] : 2;
  if (entry.name.size() > 12 || entry.mode.size() > 2) Fail("a text past its capacity");
  if (entry.name.View() != bytes.substr(1, nameLength)) Fail("the name is not the record's");
  if (entry.mode.View() != bytes.substr(18, modeLength)) Fail("the mode is not the record's");
  if (entry.score != static_cast<std::int32_t>(LittleEndian(record + 13, 4))) Fail("wrong score");
  if (entry.level != static_cast<std::int16_t>(LittleEndian(record + 20, 2))) Fail("wrong level");
  if (kx::heroshow::FormatListLine(entry).size() != kx::heroshow::kListLineWidth) {
    Fail("a list line not 42 characters wide");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Machine& m = TheMachine();
  const int fd = ::open(m.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0) {
    Fail("cannot write the file");
  }

  // Each whole record, decoded on its own.
  for (std::size_t at = 0; at + kHallEntrySize <= size; at += kHallEntrySize) {
    CheckPlace(kx::heroshow::DecodeHallEntry(
                   std::span<const std::uint8_t, kHallEntrySize>(data + at, kHallEntrySize)),
               data + at);
  }

  // The program's reading: at most ten places; a record cut short among
  // them is a short read.
  const std::size_t whole = size / kHallEntrySize;
  const bool cutShort = whole < static_cast<std::size_t>(kHallPlaces) && size % kHallEntrySize != 0;
  const std::size_t filled = whole < kHallPlaces ? whole : kHallPlaces;

  kx::heroshow::Heroshow program(m.console, m.dos);
  int code = 0;
  try {
    program.ReadHallFile();
  } catch (const kx::RunTimeError& error) {
    code = error.code;
  } catch (const kx::ProgramExit&) {
    Fail("the file was taken as missing");
  } catch (const kx::testing::KeysExhausted&) {
    Fail("the file was taken as missing");
  }
  if (code != (cutShort ? kx::dos_error::kReadPastEnd : 0)) Fail("wrong end of reading");
  for (std::size_t place = 0; place < static_cast<std::size_t>(kHallPlaces); ++place) {
    const auto& entry = program.hallTable[place];
    if (entry.has_value() != (place < filled)) Fail("wrong places filled");
    if (entry) CheckPlace(*entry, data + place * kHallEntrySize);
  }
  return 0;
}
