// Record files, text files and the printer of the DOS services.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "tests/support/test_files.h"
#include "tests/support/test_writers.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using kx::testing::FullDisk;
using kx::testing::Names;
using kx::testing::NoLauncher;
using kx::testing::ReadFile;
using kx::testing::ScopedEnv;
using kx::testing::ScopedOrdinaryUser;

using kx::testing::WriteFile;

// The code a stop-mode call stops with, 0 when it does not stop.
template <typename F>
int StopCode(F&& f) {
  try {
    f();
  } catch (const RunTimeError& e) {
    return e.code;
  }
  return 0;
}

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    tmp_ = kx::testing::MakeTempFolder("kx-dosf");
    c_ = tmp_ / "c";
    fs::create_directories(c_ / "sub");
    dos_.emplace(Drives(), c_, launcher_, writer_);
  }
  void TearDown() override {
    dos_.reset();
    fs::current_path(oldCwd_);
    fs::remove_all(tmp_);
  }
  Dos& dos() { return *dos_; }
  DriveTable Drives() const {
    DriveTable t;
    t.roots[2] = c_;
    return t;
  }

  fs::path oldCwd_;
  fs::path tmp_;
  fs::path c_;
  NoLauncher launcher_;
  kx::testing::LimitedWriter writer_;
  std::optional<Dos> dos_;
  // The tests change the printer setting; it is put back after each.
  ScopedEnv printerSetting_{"KUBARIX_PRINTER", getenv("KUBARIX_PRINTER")};
};

TEST_F(DosFilesTest, ReadsWholeRecordsUntilTheEnd) {
  const struct {
    std::size_t bytes;
    int wholeRecords;
    bool partialLeft;
  } cases[] = {{0, 0, false}, {22, 1, false}, {201, 9, true}};
  for (const auto& c : cases) {
    std::string content;
    for (std::size_t i = 0; i < c.bytes; ++i) content += static_cast<char>(i);
    WriteFile(c_ / "walhalla.dat", content);
    RecordFile f = dos().OpenRecordFile("WALHALLA.DAT", 22, IoMode::kStop, Dos::Access::kRead);
    std::array<std::uint8_t, 22> record{};
    int n = 0;
    while (n < 20 && !f.AtFileEnd()) {
      if (n == c.wholeRecords) break;
      f.ReadRecord(record);
      EXPECT_EQ(record[0], static_cast<std::uint8_t>(n * 22)) << c.bytes;
      ++n;
    }
    EXPECT_EQ(n, c.wholeRecords) << c.bytes;
    EXPECT_EQ(f.FileSize(), static_cast<std::size_t>(c.wholeRecords)) << c.bytes;
    EXPECT_EQ(f.AtFileEnd(), !c.partialLeft) << c.bytes;
    EXPECT_EQ(StopCode([&] { f.ReadRecord(record); }), 100) << c.bytes;
    f.CloseFile();
  }
}

TEST_F(DosFilesTest, OpenFailures) {
  WriteFile(c_ / "ro.dat", "0123456789");
  fs::permissions(c_ / "ro.dat", fs::perms(0444));
  const struct {
    std::string path;
    Dos::Access access;
    int code;
  } cases[] = {
      {"MISSING.DAT", Dos::Access::kRead, 2}, {"NOPE\\X.DAT", Dos::Access::kRead, 3},
      {"SUB", Dos::Access::kRead, 5},         {"SUB", Dos::Access::kReadWrite, 5},
      {"RO.DAT", Dos::Access::kReadWrite, 5}, {"RO.DAT", Dos::Access::kRead, 0},
      {"Q:\\X.DAT", Dos::Access::kRead, 15},
  };
  for (const auto& c : cases) {
    RecordFile f = dos().OpenRecordFile(c.path, 1, IoMode::kResult, c.access);
    EXPECT_EQ(dos().LastIoResult(), c.code) << c.path;
    EXPECT_EQ(f.IsOpen(), c.code == 0) << c.path;
    if (c.code != 0) {
      EXPECT_EQ(StopCode([&] { dos().OpenRecordFile(c.path, 1, IoMode::kStop, c.access); }), c.code)
          << c.path;
    }
  }
}

TEST_F(DosFilesTest, CreatedFileReplacesTheOldOneOnlyWhenClosed) {
  WriteFile(c_ / "KUBARIX.CFG", "old content that is longer than the new one");
  fs::permissions(c_ / "KUBARIX.CFG", fs::perms(0640));
  RecordFile f = dos().CreateRecordFile("kubarix.cfg", 13);
  ASSERT_TRUE(f.IsOpen());
  const std::array<std::uint8_t, 13> record = {'K', 'U', 'B', 'A', 1, 2, 3, 4, 5, 6, 7, 8, 9};
  f.WriteRecord(record);
  EXPECT_EQ(ReadFile(c_ / "KUBARIX.CFG"), "old content that is longer than the new one");
  f.CloseFile();
  EXPECT_EQ(ReadFile(c_ / "KUBARIX.CFG"), std::string(record.begin(), record.end()));
  EXPECT_EQ(fs::status(c_ / "KUBARIX.CFG").permissions(), fs::perms(0640));
  EXPECT_EQ(Names(c_), (std::vector<std::string>{"KUBARIX.CFG", "sub"}));

  // A new file is made under the name in upper case, with the usual mode.
  const mode_t mask = umask(022);
  RecordFile g = dos().CreateRecordFile("neu.dat", 1);
  g.CloseFile();
  umask(mask);
  EXPECT_EQ(ReadFile(c_ / "NEU.DAT"), "");
  EXPECT_EQ(fs::status(c_ / "NEU.DAT").permissions(), fs::perms(0644));
  EXPECT_EQ(StopCode([&] { g.CloseFile(); }), 103);
}

// DOS cut every name it was given to 8 + 3 characters: a file a program
// creates by a longer name gets the cut one, and that name reaches it
// again; a host file of the whole long name is still the one it names.
TEST_F(DosFilesTest, ACreatedFileGetsTheNameDosCutTo8Plus3) {
  const struct {
    const char* given;
    const char* made;  // in c_
  } cases[] = {
      {"LANGERNAME.TEXT", "LANGERNA.TEX"},
      {"langedatei", "LANGEDAT"},
      {"SUB\\kurz.textdatei", "sub/KURZ.TEX"},
      {"ABCDEFGHIJ.K.LMNOP", "ABCDEFGH.K"},
      {"NAME.", "NAME"},
      {"ACHT.DOK", "ACHT.DOK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    TextFile t = dos().CreateTextFile(c.given);
    t.WriteTextLine("x");
    t.CloseFile();
    EXPECT_EQ(ReadFile(c_ / c.made), "x\r\n");
    // The long name reaches the file of the cut name, as in DOS.
    TextFile again = dos().CreateTextFile(c.given);
    again.WriteTextLine("y");
    again.CloseFile();
    EXPECT_EQ(ReadFile(c_ / c.made), "y\r\n");
  }
  EXPECT_EQ(Names(c_), (std::vector<std::string>{"ABCDEFGH.K", "ACHT.DOK", "LANGEDAT",
                                                 "LANGERNA.TEX", "NAME", "sub"}));
  EXPECT_EQ(Names(c_ / "sub"), (std::vector<std::string>{"KURZ.TEX"}));
  // A host file of the long name (put there by the host) is the one that
  // name reaches.
  WriteFile(c_ / "langerhost.text", "host");
  TextFile host = dos().CreateTextFile("LANGERHOST.TEXT");
  host.WriteTextLine("z");
  host.CloseFile();
  EXPECT_EQ(ReadFile(c_ / "langerhost.text"), "z\r\n");
  EXPECT_FALSE(fs::exists(c_ / "LANGERHO.TEX"));
}

TEST_F(DosFilesTest, AFailedWriteLeavesTheOldFileWhole) {
  WriteFile(c_ / "KUBARIX.CFG", "old");
  {
    RecordFile f = dos().CreateRecordFile("KUBARIX.CFG", 13);
    writer_.FailAfter(20);
    const std::array<std::uint8_t, 13> record{};
    f.WriteRecord(record);
    EXPECT_EQ(StopCode([&] { f.WriteRecord(record); }), 101);
  }  // dropped unclosed, as when the program stops
  EXPECT_EQ(ReadFile(c_ / "KUBARIX.CFG"), "old");
  EXPECT_EQ(Names(c_), (std::vector<std::string>{"KUBARIX.CFG", "sub"}));

  writer_.FailAfter(5);
  {
    TextFile t = dos().CreateTextFile("KUBARIX.CFG");
    EXPECT_EQ(StopCode([&] { t.WriteTextLine("too long"); }), 101);
  }
  EXPECT_EQ(ReadFile(c_ / "KUBARIX.CFG"), "old");
  EXPECT_EQ(Names(c_), (std::vector<std::string>{"KUBARIX.CFG", "sub"}));
}

TEST_F(DosFilesTest, AFullDiskLeavesTheOldFileWhole) {
  const fs::path small = tmp_ / "small";
  fs::create_directory(small);
  FullDisk disk(small);  // filled up by the write below
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  WriteFile(small / "WALHALLA.TXT", "old list");
  DriveTable t;
  t.roots[3] = small;
  Dos d(t, small, launcher_);
  int code = 0;
  {
    TextFile file = d.CreateTextFile("WALHALLA.TXT");
    const std::string line(1000, '#');
    for (int i = 0; i < 100 && code == 0; ++i) code = StopCode([&] { file.WriteTextLine(line); });
  }
  EXPECT_EQ(code, 101);
  EXPECT_EQ(ReadFile(small / "WALHALLA.TXT"), "old list");
  EXPECT_EQ(Names(small), (std::vector<std::string>{"WALHALLA.TXT"}));
}

TEST_F(DosFilesTest, CreateFailsAtOnceWhereTheFileCannotBeReplaced) {
  WriteFile(c_ / "RO.TXT", "keep");
  fs::permissions(c_ / "RO.TXT", fs::perms(0444));
  const struct {
    std::string path;
    int code;
  } cases[] = {{"RO.TXT", 5}, {"SUB", 5}, {"NOPE\\X.TXT", 3}, {"Q:X.TXT", 15}};
  for (const auto& c : cases) {
    TextFile t = dos().CreateTextFile(c.path, IoMode::kResult);
    EXPECT_FALSE(t.IsOpen()) << c.path;
    EXPECT_EQ(dos().LastIoResult(), c.code) << c.path;
    RecordFile r = dos().CreateRecordFile(c.path, 1, IoMode::kResult);
    EXPECT_FALSE(r.IsOpen()) << c.path;
    EXPECT_EQ(dos().LastIoResult(), c.code) << c.path;
    EXPECT_EQ(StopCode([&] { dos().CreateRecordFile(c.path, 1); }), c.code) << c.path;
  }
  EXPECT_EQ(ReadFile(c_ / "RO.TXT"), "keep");
  fs::permissions(tmp_, fs::perms(0755));
  fs::permissions(c_ / "sub", fs::perms(0555));
  {
    ScopedOrdinaryUser user;
    dos().CreateTextFile("SUB\\X.TXT", IoMode::kResult);
    EXPECT_EQ(dos().LastIoResult(), 5);
  }
  fs::permissions(c_ / "sub", fs::perms(0755));
}

// A stop that the host caused names the host file or folder behind it for
// standard error; a failure of the DOS path itself names none.
TEST_F(DosFilesTest, StopsCausedByTheHostNameTheHostFile) {
  WriteFile(c_ / "RO.TXT", "keep");
  fs::permissions(c_ / "RO.TXT", fs::perms(0444));
  const auto detail = [](const auto& f) {
    try {
      f();
    } catch (const RunTimeError& e) {
      return e.hostDetail;
    }
    return std::string("no stop");
  };
  EXPECT_EQ(detail([&] { dos().CreateTextFile("RO.TXT"); }),
            "the file " + (c_ / "RO.TXT").string() + " cannot be written");
  EXPECT_EQ(detail([&] { dos().CreateRecordFile("RO.TXT", 1); }),
            "the file " + (c_ / "RO.TXT").string() + " cannot be written");
  EXPECT_EQ(detail([&] { dos().CreateTextFile("NOPE\\X.TXT"); }), "");
  EXPECT_EQ(detail([&] { dos().OpenRecordFile("MISSING.DAT", 1); }), "");
  EXPECT_EQ(detail([&] { dos().MakeDir("Q:\\NEW"); }), "");
  // A file without write permission is a read-only DOS file: refused by
  // DOS's rules, not the host's, so no host file is named.
  fs::permissions(c_ / "RO.TXT", fs::perms(0));
  EXPECT_EQ(detail([&] { dos().OpenRecordFile("RO.TXT", 1); }), "");

  // What the host's permissions refuse: a folder that takes no new folder,
  // and a file that may be written but not read.
  fs::permissions(tmp_, fs::perms(0755));
  fs::permissions(c_ / "sub", fs::perms(0555));
  WriteFile(c_ / "WO.TXT", "write only");
  fs::permissions(c_ / "WO.TXT", fs::perms(0200));
  {
    ScopedOrdinaryUser user;
    EXPECT_EQ(detail([&] { dos().MakeDir("SUB\\NEW"); }),
              "the folder " + (c_ / "sub" / "NEW").string() + " cannot be made");
    EXPECT_EQ(detail([&] { dos().OpenRecordFile("WO.TXT", 1); }),
              "the file " + (c_ / "WO.TXT").string() + " cannot be opened");
  }
  fs::permissions(c_ / "sub", fs::perms(0755));
}

TEST_F(DosFilesTest, TextLinesEndWithCrLf) {
  WriteFile(c_ / "WALHALLA.TXT", std::string(500, 'x'));
  TextFile t = dos().CreateTextFile("walhalla.txt");
  t.WriteTextLine(Cp437("╔══╗"));
  t.WriteTextLine("");
  t.WriteTextLine(Cp437("║Bär║"));
  t.CloseFile();
  EXPECT_EQ(ReadFile(c_ / "WALHALLA.TXT"),
            "\xC9\xCD\xCD\xBB\r\n\r\n\xBA"
            "B\x84r\xBA\r\n");
  EXPECT_FALSE(t.IsOpen());
  EXPECT_EQ(StopCode([&] { t.WriteTextLine("x"); }), 103);
}

TEST(PrinterDeviceTest, Names) {
  for (const char* name : {"PRN", "prn:", "LPT1", "lpt1:", "Lpt1", "LPT2", "lpt3:", "PRN.TXT",
                           "C:PRN", "A:\\X\\LPT1", "C:/PRN", "C:\\P/LPT1", "A:/X/lpt2:"}) {
    EXPECT_TRUE(Dos::IsPrinterDevice(name)) << name;
  }
  for (const char* name :
       {"LPT4", "LPT", "NUL", "COM1", "PRNX", "XPRN", "PR", "PRN\\X", "PRN/X", "C:/", ""}) {
    EXPECT_FALSE(Dos::IsPrinterDevice(name)) << name;
  }
}

// A device's name, wherever it stands and whichever separator comes before
// it, is the device for every way of opening or making a file: the walk
// finds it, so no host file of that name is ever opened or made. On the way
// to another name it is a folder that is not there.
TEST_F(DosFilesTest, DeviceNamesAreNeverHostFiles) {
  struct Case {
    const char* path;
    const char* device;  // nullptr: a folder on the way that is not there
  };
  const Case cases[] = {
      {"NUL", "NUL"},          {"C:/NUL", "NUL"},
      {"C:\\sub/prn", "PRN"},  {"C:/sub\\LPT1:", "LPT1"},
      {"/AUX.TXT", "AUX"},     {"sub/con.dat", "CON"},
      {"C:COM1", "COM1"},      {"C:/NUL/X.TXT", nullptr},
      {"C:\\PRN\\X", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Dos::EntryInfo info = dos().Inspect(c.path);
    const Dos::HostFile file = dos().OpenHostFile(c.path);
    EXPECT_FALSE(file.fd.valid());
    if (c.device != nullptr) {
      ASSERT_TRUE(info.dosDevice.has_value());
      EXPECT_EQ(info.dosDevice->name, c.device);
      EXPECT_EQ(info.error, 0);
      EXPECT_FALSE(info.exists);
      ASSERT_TRUE(file.dosDevice.has_value());
      EXPECT_EQ(file.dosDevice->name, c.device);
    } else {
      EXPECT_EQ(info.error, dos_error::kPathNotFound);
      EXPECT_EQ(file.error, dos_error::kPathNotFound);
    }
    EXPECT_NE(dos().Resolve(c.path).error, 0);
    EXPECT_FALSE(dos().OpenRecordFile(c.path, 1, IoMode::kResult).IsOpen());
    EXPECT_NE(dos().LastIoResult(), 0);
    EXPECT_FALSE(dos().CreateRecordFile(c.path, 1, IoMode::kResult).IsOpen());
    EXPECT_NE(dos().LastIoResult(), 0);
    EXPECT_FALSE(dos().CreateFileWithPermissions(c.path, 0644, IoMode::kResult).IsOpen());
    EXPECT_NE(dos().LastIoResult(), 0);
    dos().MakeDir(c.path, IoMode::kResult);
    EXPECT_NE(dos().LastIoResult(), 0);
  }
  EXPECT_EQ(Names(c_), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty(c_ / "sub"));
}

TEST_F(DosFilesTest, PrinterFileCollectsLinesRunAfterRun) {
  const fs::path out = tmp_ / "printer.txt";
  setenv("KUBARIX_PRINTER", out.c_str(), 1);
  for (int run = 0; run < 2; ++run) {
    Dos d(Drives(), c_, launcher_);
    d.OpenPrinter();
    d.Printer().WriteTextLine("Zeile");
    TextFile viaName = d.CreateTextFile("PRN:");
    viaName.Write("\x0C");
  }
  EXPECT_EQ(ReadFile(out), "Zeile\r\n\x0CZeile\r\n\x0C");
}

TEST_F(DosFilesTest, PrinterDefaultFileIsMadeAtTheFirstByte) {
  unsetenv("KUBARIX_PRINTER");
  ScopedEnv state("XDG_STATE_HOME", (tmp_ / "state").c_str());
  const fs::path out = tmp_ / "state" / "kubarix" / "kubarix-printer.txt";
  dos().OpenPrinter();
  EXPECT_FALSE(fs::exists(tmp_ / "state"));
  dos().Printer().WriteTextLine("x");
  EXPECT_EQ(ReadFile(out), "x\r\n");
}

// The default file, which nobody named, is never reached through a link
// and never in a folder that others could have made or can write: another
// user could point it at a file of the user's.
TEST_F(DosFilesTest, PrinterDefaultFileIsOnlyAFileOfTheUsers) {
  unsetenv("KUBARIX_PRINTER");
  ScopedEnv state("XDG_STATE_HOME", (tmp_ / "state").c_str());
  const fs::path folder = tmp_ / "state" / "kubarix";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  WriteFile(tmp_ / "victim", "precious");
  fs::create_symlink(tmp_ / "victim", folder / "kubarix-printer.txt");
  {
    Dos d(Drives(), c_, launcher_);
    d.OpenPrinter();
    EXPECT_EQ(StopCode([&] { d.Printer().WriteTextLine("x"); }), 152);
  }
  EXPECT_EQ(ReadFile(tmp_ / "victim"), "precious");
  fs::remove(folder / "kubarix-printer.txt");
  ::chmod(folder.c_str(), 0777);
  {
    Dos d(Drives(), c_, launcher_);
    d.OpenPrinter();
    EXPECT_EQ(StopCode([&] { d.Printer().WriteTextLine("x"); }), 152);
  }
  EXPECT_FALSE(fs::exists(folder / "kubarix-printer.txt"));
  // A FIFO that the user names is still a printer.
  ::chmod(folder.c_str(), 0700);
  const fs::path fifo = tmp_ / "printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  setenv("KUBARIX_PRINTER", fifo.c_str(), 1);
  {
    Dos d(Drives(), c_, launcher_);
    d.OpenPrinter();
    d.Printer().WriteTextLine("x");
  }
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 3);
  ::close(reader);
  unsetenv("KUBARIX_PRINTER");
}

TEST_F(DosFilesTest, PrinterCommandStartsAtTheFirstByte) {
  const fs::path out = tmp_ / "job.txt";
  setenv("KUBARIX_PRINTER", ("|dd  of=" + out.string() + " status=none").c_str(), 1);
  dos().OpenPrinter();
  EXPECT_FALSE(fs::exists(out));
  dos().Printer().WriteTextLine("eins");
  dos().Printer().WriteTextLine("zwei");
  dos().Printer().CloseFile();  // waits for the command
  EXPECT_EQ(ReadFile(out), "eins\r\nzwei\r\n");
}

TEST_F(DosFilesTest, PrinterCommandFailures) {
  // A command that cannot start: the printer is not ready.
  setenv("KUBARIX_PRINTER", "|kx-no-such-printer-command", 1);
  {
    Dos d(Drives(), c_, launcher_);
    d.OpenPrinter();
    EXPECT_EQ(StopCode([&] { d.Printer().WriteTextLine("x"); }), 152);
  }
  // A command that takes one block and ends: later lines fail with 160,
  // the ones before it have arrived.
  const fs::path out = tmp_ / "job.txt";
  for (const std::string& command :
       {"|dd count=1 status=none of=" + out.string(), std::string("|false")}) {
    setenv("KUBARIX_PRINTER", command.c_str(), 1);
    Dos d(Drives(), c_, launcher_);
    d.OpenPrinter();
    int code = StopCode([&] { d.Printer().WriteTextLine("erste"); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (code == 0 && std::chrono::steady_clock::now() < until) {
      code = StopCode([&] { d.Printer().WriteTextLine("weitere"); });
    }
    EXPECT_EQ(code, 160) << command;
  }
  EXPECT_THAT(ReadFile(out), StartsWith("erste\r\n"));
}

TEST_F(DosFilesTest, PrinterSettingThatCannotBeUsedIsRefusedAtTheStart) {
  WriteFile(tmp_ / "plain", "");
  struct Case {
    std::string value;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"|kx-no-such-printer-command", false},
      {"|" + (tmp_ / "plain").string(), false},  // not a program
      {"|dd status=none", true},
      {"|/bin/sh -c true", true},
      {tmp_.string(), false},  // a folder
      {(tmp_ / "plain" / "printer.txt").string(), false},
      {(tmp_ / "new" / "deeper" / "printer.txt").string(), true},
      {(tmp_ / "plain").string(), true},
  };
  for (const Case& c : cases) {
    setenv("KUBARIX_PRINTER", c.value.c_str(), 1);
    try {
      Dos::CheckPrinterSetting();
      EXPECT_TRUE(c.usable) << c.value << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.usable) << c.value << ": " << e.what();
      EXPECT_THAT(e.what(), HasSubstr("KUBARIX_PRINTER")) << c.value;
    }
  }
  EXPECT_FALSE(fs::exists(tmp_ / "new")) << "the check prints nothing";
}

TEST_F(DosFilesTest, RelativePrinterFileStaysInTheStartFolder) {
  fs::current_path(tmp_);
  setenv("KUBARIX_PRINTER", "out/printer.txt", 1);
  Dos::CheckPrinterSetting();
  // Children inherit the absolute file; this program's own printer too stays
  // there after a change of directory.
  EXPECT_EQ(std::string(getenv("KUBARIX_PRINTER")), (tmp_ / "out" / "printer.txt").string());
  dos().ChangeDir("C:\\SUB");
  dos().Printer().WriteTextLine("x");
  dos().Printer().CloseFile();
  EXPECT_EQ(ReadFile(tmp_ / "out" / "printer.txt"), "x\r\n");
}

TEST_F(DosFilesTest, PrinterSettingWithoutCommandIsRefused) {
  setenv("KUBARIX_PRINTER", "|  ", 1);
  try {
    Dos::CheckPrinterSetting();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("KUBARIX_PRINTER"));
  }
  // A program that prints anyway finds its printer not ready.
  dos().OpenPrinter();
  EXPECT_EQ(StopCode([&] { dos().Printer().WriteTextLine("x"); }), 152);
}

}  // namespace
}  // namespace kx
