// The installer against an in-memory screen and two temporary folders as
// drives A: and C:, with a command interpreter stand-in that records what it
// is asked to run, writes a line on the shared screen and copies the file.
#include "kubadisk/kubadisk.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_program_runner.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "tests/support/memory_console.h"
#include "tests/support/test_files.h"

namespace kx::kubadisk {
namespace {

namespace fs = std::filesystem;
using kx::testing::Attr;
using kx::testing::KeysExhausted;
using kx::testing::MemoryDevice;
using kx::testing::RowText;

constexpr std::uint8_t kStartAttr = Attr(7, 1);  // light grey on blue
constexpr std::string_view kCopied = "        1 Datei(en) kopiert";

using kx::testing::ReadFile;
using kx::testing::WriteFile;

// Stands in for COMMAND.COM: records the request, copies like "COPY" does
// and writes its message through a console of its own on the same screen,
// as a child sharing the screen does; its exit code is 1 where the copy
// failed.
class FakeInterpreter : public ProgramLauncher {
 public:
  explicit FakeInterpreter(MemoryDevice& device) : device_(device) {}

  void Run(const RunRequest& request) override {
    requests.push_back(request);
    if (requests.size() == 1) screenAtFirstRun = device_.Video();
    exitCode_ = Copy(request.tail) ? 0 : 1;
    if (claimsSuccess) exitCode_ = 0;
  }
  int LastExitCode() const override { return exitCode_; }

  // Carries out "/C COPY from to" as COPY does, its message on the screen;
  // true where the file was copied.
  bool Copy(std::string_view tail) {
    if (dos == nullptr) return false;
    Console child(device_);
    const std::string_view prefix = "/C COPY ";
    std::string_view rest = tail;
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    const auto blank = rest.find(' ');
    const auto from = dos->Resolve(rest.substr(0, blank));
    const auto to = dos->Resolve(rest.substr(blank + 1));
    std::error_code ec;
    bool copied = false;
    if (copies == Copies::kNothing) {
      copied = true;  // says so, but writes nothing
    } else if (from.error == 0 && to.error == 0 && fs::is_regular_file(from.host, ec) &&
               fs::copy_file(from.host, to.host, fs::copy_options::overwrite_existing, ec)) {
      if (copies == Copies::kAllButTheLastByte) {
        fs::resize_file(to.host, fs::file_size(from.host) - 1);
      }
      copied = true;
    }
    child.PutText(copied ? kCopied : "Datei nicht gefunden");
    child.PutLineBreak();
    return copied;
  }

  std::vector<RunRequest> requests;
  std::optional<VideoState> screenAtFirstRun;
  Dos* dos = nullptr;
  // An interpreter whose word cannot be trusted: exit code 0 whatever
  // became of the copy, and what it writes.
  bool claimsSuccess = false;
  enum class Copies { kWholeFile, kNothing, kAllButTheLastByte };
  Copies copies = Copies::kWholeFile;

 private:
  MemoryDevice& device_;
  int exitCode_ = -1;
};

// Stands in for the DOS emulator where COMSPEC names a DOS program: copies
// through the interpreter stand-in (when it `runs`) and reports what
// DOSBox would: ran, exit code unknown; or not started at all.
class FakeDosRunner : public DosProgramRunner {
 public:
  explicit FakeDosRunner(FakeInterpreter& interpreter) : interpreter_(interpreter) {}
  DosProgramEnd RunDosProgram(const DosProgramRun& run) override {
    ++runCount;
    if (!runs) return {};
    interpreter_.Copy(run.tail);
    return {true, std::nullopt};
  }
  bool runs = true;
  int runCount = 0;

 private:
  FakeInterpreter& interpreter_;
};

class KubadiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this run's own, whoever runs the tests and whatever an
    // earlier run of another user left in the temporary directory.
    root_ = kx::testing::MakeTempFolder("kubadisk");
    driveA = root_ / "a";
    driveC = root_ / "c";
    fs::create_directories(driveA);
    fs::create_directories(driveC);
    WriteFile(driveA / "COMMAND.COM", "#!/bin/sh\n");
    fs::permissions(driveA / "COMMAND.COM", fs::perms::owner_all, fs::perm_options::add);
    for (const auto name : kCopyList) WriteFile(driveA / name, "new " + std::string(name));
    ::setenv("COMSPEC", "A:\\COMMAND.COM", 1);
    device.Video().At(1, 1).attr = kStartAttr;
  }
  void TearDown() override { fs::remove_all(root_); }

  // One run of the installer, started in `startDir`; ends at the first
  // Return typed, or with KeysExhausted or a run-time error.
  void Run(bool withDriveC = true, std::optional<fs::path> startDir = std::nullopt) {
    DriveTable drives;
    drives.roots[0] = driveA;
    if (withDriveC) drives.roots[2] = driveC;
    dos.emplace(drives, startDir.value_or(driveA), interpreter);
    dos->SetDosProgramRunner(&dosRunner);
    interpreter.dos = &*dos;
    console.emplace(device);
    RunInstaller(*console, *dos);
  }

  // Run to its end: the code it ended with (Halt), none where it returned.
  std::optional<int> RunToItsExit() {
    try {
      Run();
    } catch (const ProgramExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  fs::path driveA;
  fs::path driveC;
  MemoryDevice device;
  FakeInterpreter interpreter{device};
  FakeDosRunner dosRunner{interpreter};
  std::optional<Dos> dos;
  std::optional<Console> console;

 private:
  fs::path root_;
};

// The text and attribute of every cell of `text` from column 1 of `row`.
void ExpectRow(const VideoState& video, int row, std::string_view text, std::uint8_t attr) {
  EXPECT_EQ(RowText(video, row, 1, static_cast<int>(text.size())), text) << "row " << row;
  for (int column = 1; column <= static_cast<int>(text.size()); ++column) {
    EXPECT_EQ(video.At(column, row).attr, attr) << "row " << row << " column " << column;
  }
}

TEST_F(KubadiskTest, FreshDriveGetsBothFoldersAndEveryCopyCommandInOrder) {
  device.TypeText("\r");
  Run();

  EXPECT_TRUE(fs::is_directory(driveC / "GAMES" / "KUBARIX"));
  ASSERT_EQ(interpreter.requests.size(), kCopyList.size());
  EXPECT_EQ(interpreter.requests[0].tail,
            "/C COPY A:\\KUBARIX.EXE C:\\GAMES\\KUBARIX\\KUBARIX.EXE");
  for (std::size_t i = 0; i < kCopyList.size(); ++i) {
    const std::string name(kCopyList[i]);
    EXPECT_EQ(interpreter.requests[i].dosPath, "A:\\COMMAND.COM");
    EXPECT_EQ(interpreter.requests[i].tail, "/C COPY A:\\" + name + " C:\\GAMES\\KUBARIX\\" + name);
  }
  for (const auto name : kCopyList) {
    EXPECT_EQ(ReadFile(driveC / "GAMES" / "KUBARIX" / name), "new " + std::string(name));
  }
  // Drive C: and C:\GAMES stay current.
  EXPECT_EQ(dos->GetCurrentDir(79), "C:\\GAMES");
}

TEST_F(KubadiskTest, SourceIsTheFolderCurrentAtTheStart) {
  fs::create_directories(driveA / "PAKET");
  for (const auto name : kCopyList) WriteFile(driveA / "PAKET" / name, std::string(name));
  device.TypeText("\r");
  Run(true, driveA / "PAKET");

  ASSERT_EQ(interpreter.requests.size(), kCopyList.size());
  EXPECT_EQ(interpreter.requests[7].tail,
            "/C COPY A:\\PAKET\\KUBADISK.EXE C:\\GAMES\\KUBARIX\\KUBADISK.EXE");
}

TEST_F(KubadiskTest, TwoLinesPerFileThenTheInterpreterThenTheClosingLine) {
  device.TypeText("\r");
  Run();

  // Before the first copy: the file's two lines on the start background,
  // the cursor at the start of the next line for the interpreter.
  ASSERT_TRUE(interpreter.screenAtFirstRun.has_value());
  const VideoState& first = *interpreter.screenAtFirstRun;
  ExpectRow(first, 1, "A:\\KUBARIX.EXE  nach", Attr(4, 1));
  ExpectRow(first, 2, "C:\\GAMES\\KUBARIX\\KUBARIX.EXE", Attr(2, 1));
  EXPECT_EQ(RowText(first, 3), std::string(80, ' '));
  EXPECT_EQ(first.cursorColumn, 1);
  EXPECT_EQ(first.cursorRow, 3);

  // Three lines per file fill 24 rows; the closing line's break scrolls
  // the screen once, so the first source line is gone.
  const VideoState& video = device.Video();
  ExpectRow(video, 1, "C:\\GAMES\\KUBARIX\\KUBARIX.EXE", Attr(2, 1));
  ExpectRow(video, 2, kCopied, kStartAttr);
  for (std::size_t i = 1; i < kCopyList.size(); ++i) {
    const int row = 3 * static_cast<int>(i);
    const std::string name(kCopyList[i]);
    ExpectRow(video, row, "A:\\" + name + "  nach", Attr(4, 1));
    ExpectRow(video, row + 1, "C:\\GAMES\\KUBARIX\\" + name, Attr(2, 1));
    ExpectRow(video, row + 2, kCopied, kStartAttr);
  }
  ExpectRow(video, 24, Cp437("Installation abgeschlossen --- Drücken Sie Return"), Attr(15, 0));
  EXPECT_EQ(video.cursorRow, 25);
  EXPECT_EQ(video.cursorColumn, 1);
}

// A copy that failed (the interpreter's exit code is not 0) is never
// reported as an installation done: the closing line names the first file
// that is missing and how many more, the wait for Return stays, and the
// program ends with exit code 1.
struct FailedCopyCase {
  const char* name;
  std::vector<std::string> missing;  // taken from drive A: before the run
  const char* closingLine;
};

class KubadiskFailedCopyTest : public KubadiskTest,
                               public ::testing::WithParamInterface<FailedCopyCase> {};

TEST_P(KubadiskFailedCopyTest, ClosingLineNamesTheFileAndTheExitCodeIsOne) {
  for (const std::string& name : GetParam().missing) fs::remove(driveA / name);
  device.TypeText("\r");
  const std::optional<int> code = RunToItsExit();
  EXPECT_EQ(code, 1);
  const VideoState& video = device.Video();
  ExpectRow(video, 23, GetParam().closingLine, Attr(15, 0));
  ExpectRow(video, 24, Cp437("Drücken Sie Return"), Attr(15, 0));
  EXPECT_EQ(video.cursorRow, 25);
  EXPECT_EQ(device.KeysLeft(), 0U);
  EXPECT_EQ(interpreter.requests.size(), kCopyList.size());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KubadiskFailedCopyTest,
    ::testing::Values(
        FailedCopyCase{
            "OneFile", {"KUBARIX.DOK"}, "Installation fehlgeschlagen: KUBARIX.DOK nicht kopiert."},
        FailedCopyCase{"TwoFiles",
                       {"LESEN.COM", "KUBARIX.EXE"},
                       "Installation fehlgeschlagen: KUBARIX.EXE und 1 weitere Datei nicht "
                       "kopiert."},
        FailedCopyCase{"EveryFile",
                       {"KUBARIX.EXE", "KUBAHOME.EXE", "HEROSHOW.EXE", "INSTALL.EXE", "KUBARIX.DOK",
                        "LESEN.COM", "LESEN.DOK", "KUBADISK.EXE"},
                       "Installation fehlgeschlagen: KUBARIX.EXE und 7 weitere Dateien nicht "
                       "kopiert."}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(KubadiskTest, ClosingLineWaitsForReturnAndDropsEveryOtherCode) {
  device.TypeText("a ");
  device.TypeExtended(72);  // Up
  device.TypeExtended(59);  // F1
  device.TypeText("\x1b\n\r");
  device.TypeText("z");
  Run();
  EXPECT_EQ(device.KeysLeft(), 1U);  // only the key after Return is left
}

TEST_F(KubadiskTest, NoReturnNoEnd) {
  device.TypeText("xyz");
  device.TypeExtended(28);
  EXPECT_THROW(Run(), KeysExhausted);
}

TEST_F(KubadiskTest, ExistingGamesFolderIsEntered) {
  fs::create_directories(driveC / "games");
  WriteFile(driveC / "games" / "OTHER.EXE", "other");
  device.TypeText("\r");
  Run();

  EXPECT_TRUE(fs::is_directory(driveC / "games" / "KUBARIX"));
  EXPECT_FALSE(fs::exists(driveC / "GAMES"));
  EXPECT_EQ(ReadFile(driveC / "games" / "OTHER.EXE"), "other");
  EXPECT_EQ(interpreter.requests.size(), kCopyList.size());
  EXPECT_EQ(dos->GetCurrentDir(79), "C:\\GAMES");
}

// A second installation, to repair or update, copies over the old files and
// leaves the user's configuration and hall of fame alone.
TEST_F(KubadiskTest, SecondRunCopiesAgainAndKeepsUserFiles) {
  device.TypeText("\r");
  Run();
  const fs::path target = driveC / "GAMES" / "KUBARIX";
  WriteFile(target / "KUBARIX.CFG", std::string("\x01\x02\x03\0cfg", 7));
  WriteFile(target / "WALHALLA.DAT", "hall of fame");
  WriteFile(target / "KUBAHOME.EXE", "damaged");
  WriteFile(driveA / "INSTALL.EXE", "newer INSTALL.EXE");

  interpreter.requests.clear();
  device.TypeText("\r");
  Run();

  EXPECT_EQ(interpreter.requests.size(), kCopyList.size());
  EXPECT_EQ(ReadFile(target / "KUBAHOME.EXE"), "new KUBAHOME.EXE");
  EXPECT_EQ(ReadFile(target / "INSTALL.EXE"), "newer INSTALL.EXE");
  EXPECT_EQ(ReadFile(target / "KUBARIX.CFG"), std::string("\x01\x02\x03\0cfg", 7));
  EXPECT_EQ(ReadFile(target / "WALHALLA.DAT"), "hall of fame");
  EXPECT_EQ(dos->GetCurrentDir(79), "C:\\GAMES");
}

// A copy counts only where the target is there with the source's size,
// whatever the interpreter says: one that claims success but copied nothing,
// or not all, or a DOS interpreter that DOSBox ran (code unknown) or could
// not start. A DOS interpreter that did copy gives the screens of success.
struct InterpreterCase {
  const char* name;
  bool dosProgram;  // COMSPEC's COMMAND.COM is a DOS program
  bool dosRunnerRuns;
  FakeInterpreter::Copies copies;
  bool installed;
  int closingRow = 23;  // 17 where no interpreter wrote its line
};

class KubadiskInterpreterTest : public KubadiskTest,
                                public ::testing::WithParamInterface<InterpreterCase> {};

TEST_P(KubadiskInterpreterTest, OnlyFilesThatArrivedCount) {
  const InterpreterCase& c = GetParam();
  if (c.dosProgram) WriteFile(driveA / "COMMAND.COM", std::string("MZ\x10\x00", 4));
  dosRunner.runs = c.dosRunnerRuns;
  interpreter.claimsSuccess = true;
  interpreter.copies = c.copies;
  device.TypeText("\r");
  const std::optional<int> code = RunToItsExit();
  EXPECT_EQ(dosRunner.runCount, c.dosProgram ? static_cast<int>(kCopyList.size()) : 0);
  const VideoState& video = device.Video();
  if (c.installed) {
    EXPECT_EQ(code, std::nullopt);
    ExpectRow(video, 24, Cp437("Installation abgeschlossen --- Drücken Sie Return"), Attr(15, 0));
    ExpectRow(video, 23, kCopied, kStartAttr);
    EXPECT_EQ(video.cursorRow, 25);
  } else {
    EXPECT_EQ(code, 1);
    ExpectRow(video, c.closingRow,
              "Installation fehlgeschlagen: KUBARIX.EXE und 7 weitere Dateien nicht kopiert.",
              Attr(15, 0));
    ExpectRow(video, c.closingRow + 1, Cp437("Drücken Sie Return"), Attr(15, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Interpreters, KubadiskInterpreterTest,
    ::testing::Values(InterpreterCase{"HostClaimsSuccessCopiesNothing", false, true,
                                      FakeInterpreter::Copies::kNothing, false},
                      InterpreterCase{"HostClaimsSuccessCopiesTooLittle", false, true,
                                      FakeInterpreter::Copies::kAllButTheLastByte, false},
                      InterpreterCase{"DosProgramNotStarted", true, false,
                                      FakeInterpreter::Copies::kWholeFile, false, 17},
                      InterpreterCase{"DosProgramCopiesNothing", true, true,
                                      FakeInterpreter::Copies::kNothing, false},
                      InterpreterCase{"DosProgramCopies", true, true,
                                      FakeInterpreter::Copies::kWholeFile, true}),
    [](const auto& param) { return std::string(param.param.name); });

// Failures while making the folders stop the program before the screen is
// cleared and before anything is copied. The error names the host folder
// that could not be made, where there is one.
struct StopCase {
  const char* name;
  bool withDriveC;
  std::function<void(const fs::path& driveC)> prepare;
  int code;
  const char* hostFolder;  // below drive C:'s folder; nullptr for none
};

class KubadiskStopTest : public KubadiskTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(KubadiskStopTest, StopsWithRunTimeErrorAndLeavesTheScreen) {
  const StopCase& c = GetParam();
  c.prepare(driveC);
  {
    Console shell(device);
    shell.PutText("A:\\>KUBADISK");
    shell.PutLineBreak();
  }
  device.TypeText("\r");

  std::optional<int> code;
  std::string detail;
  try {
    Run(c.withDriveC);
  } catch (const RunTimeError& error) {
    code = error.code;
    detail = error.hostDetail;
  }
  ASSERT_TRUE(code.has_value()) << "no run-time error";
  EXPECT_EQ(*code, c.code);
  if (c.hostFolder == nullptr) {
    EXPECT_EQ(detail, "");
  } else {
    EXPECT_EQ(detail, "the folder " + (driveC / c.hostFolder).string() + " cannot be made");
  }
  EXPECT_TRUE(interpreter.requests.empty());
  EXPECT_EQ(RowText(device.Video(), 1, 1, 12), "A:\\>KUBADISK");
  EXPECT_EQ(device.KeysLeft(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KubadiskStopTest,
    ::testing::Values(
        StopCase{"NoDriveC", false, [](const fs::path&) {}, dos_error::kInvalidDrive, nullptr},
        StopCase{"GamesIsAFile", true, [](const fs::path& c) { WriteFile(c / "GAMES", "x"); },
                 dos_error::kAccessDenied, "GAMES"},
        StopCase{"KubarixIsAFile", true,
                 [](const fs::path& c) {
                   fs::create_directories(c / "GAMES");
                   WriteFile(c / "GAMES" / "KUBARIX", "x");
                 },
                 dos_error::kAccessDenied, "GAMES/KUBARIX"}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

// Without COMSPEC nothing can be started: every file is still shown, and
// the closing line says that none was copied.
TEST_F(KubadiskTest, MissingComspecShowsEveryFileAndTheFailure) {
  ::unsetenv("COMSPEC");
  device.TypeText("\r");
  EXPECT_THROW(Run(), ProgramExit);

  const VideoState& video = device.Video();
  ExpectRow(video, 15, "A:\\KUBADISK.EXE  nach", Attr(4, 1));
  ExpectRow(video, 16, "C:\\GAMES\\KUBARIX\\KUBADISK.EXE", Attr(2, 1));
  ExpectRow(video, 17,
            "Installation fehlgeschlagen: KUBARIX.EXE und 7 weitere Dateien nicht kopiert.",
            Attr(15, 0));
  ExpectRow(video, 18, Cp437("Drücken Sie Return"), Attr(15, 0));
  EXPECT_TRUE(fs::is_directory(driveC / "GAMES" / "KUBARIX"));
}

}  // namespace
// The closing line waits for Return with the cursor shown at the start of
// the line below it; the copies before show none.
TEST_F(KubadiskTest, TheCursorShowsOnlyWhileTheClosingLineWaits) {
  EXPECT_THROW(Run(), KeysExhausted);
  EXPECT_TRUE(device.CursorWhenKeysRanOut().shown);
  EXPECT_EQ(device.CursorWhenKeysRanOut().column, 1);
  device.TypeText("\r");
  Run();
  EXPECT_FALSE(console->CursorShown());
}

}  // namespace kx::kubadisk
