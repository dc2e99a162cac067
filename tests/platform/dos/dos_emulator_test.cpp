// The hand-off of DOS programs to the DOS emulator: which files are DOS
// programs, the setting, whether a window can open, the emulator's command
// line, RunProgram's choice between host and emulator, and what the emulator
// is given (a stand-in script records it) or the notice when none can run;
// the emulator confined to the drives, ended with the program, and the
// folders of a killed program removed at the next start.
#include "platform/dos/dos_emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/emulator_rules.h"
#include "platform/dos/host_launcher.h"
#include "platform/host/cp437.h"
#include "platform/host/file_confinement.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::MakeTempFolder;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::WriteFile;

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(IsDosProgramTest, TellsDosProgramsFromHostExecutables) {
  const struct {
    std::string head;
    std::string name;
    bool dos;
  } cases[] = {
      {"MZ\x90\x00", "KUBARIX.EXE", true},
      {"ZM\x90\x00", "GAME.EXE", true},
      {"MZ", "anything", true},  // the header decides, whatever the name
      {"\xB4\x3C\x31\xC9", "TAIL.COM", true},
      {"\xB4\x3C\x31\xC9", "tail.com", true},
      {"", "EMPTY.COM", true},
      {"\x7F"
       "ELF",
       "COMMAND.COM", false},
      {"#!/bin/sh", "LESEN.COM", false},
      {"\xB4\x3C\x31\xC9", "PROGRAM.EXE", false},  // an .EXE needs its header
      {"\x7F"
       "ELF",
       "INSTALL.EXE", false},
      {"\xB4\x3C", "COM", false},
      {"\xB4\x3C", "X.COMX", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDosProgram(Bytes(c.head), c.name), c.dos) << c.name << " " << c.head;
  }
}

TEST(ReadProgramHeadTest, ReadsAtMostTheFirstBytes) {
  const fs::path dir = MakeTempFolder("kx-emu-head");
  WriteFile(dir / "LONG.EXE", "MZ0123456789");
  WriteFile(dir / "SHORT.COM", "M");
  const auto head = [&dir](const char* name) {
    const int fd = ::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> bytes = ReadProgramHead(fd);
    if (fd >= 0) ::close(fd);
    return bytes;
  };
  EXPECT_EQ(head("LONG.EXE"), Bytes("MZ01"));
  EXPECT_EQ(head("SHORT.COM"), Bytes("M"));
  EXPECT_TRUE(head("MISSING.COM").empty());
  fs::remove_all(dir);
}

TEST(DosEmulatorSettingTest, TakesOffNamesAndRunnablePaths) {
  EXPECT_FALSE(ParseDosEmulatorSetting(nullptr).off);
  EXPECT_EQ(ParseDosEmulatorSetting(nullptr).program, "dosbox");
  EXPECT_EQ(ParseDosEmulatorSetting("").program, "dosbox");
  EXPECT_TRUE(ParseDosEmulatorSetting("off").off);
  EXPECT_TRUE(ParseDosEmulatorSetting("OFF").off);
  // A name is looked up only when a DOS program is run: a missing one is
  // not an error at start.
  EXPECT_EQ(ParseDosEmulatorSetting("kubarix-no-such-emulator").program,
            "kubarix-no-such-emulator");
  EXPECT_EQ(ParseDosEmulatorSetting("/bin/true").program, "/bin/true");
}

TEST(DosEmulatorSettingTest, RefusesAPathThatCannotRunNamingTheSetting) {
  const fs::path dir = MakeTempFolder("kx-emu-setting");
  WriteFile(dir / "plain", "not runnable");
  for (const std::string& value :
       {(dir / "missing").string(), (dir / "plain").string(), dir.string()}) {
    try {
      ParseDosEmulatorSetting(value.c_str());
      ADD_FAILURE() << value << " was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr("KUBARIX_DOS_EMULATOR=\"" + value + "\""));
    }
  }
  fs::remove_all(dir);
}

TEST(DosEmulatorSettingTest, ARelativePathBecomesAbsoluteForTheChildren) {
  const fs::path dir = MakeTempFolder("kx-emu-relative");
  WriteFile(dir / "emu", "#!/bin/sh\n");
  fs::permissions(dir / "emu", fs::perms::owner_all);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  {
    ScopedEnv setting("KUBARIX_DOS_EMULATOR", "./emu");
    EXPECT_EQ(DosEmulatorSettingFromEnvironment().program, (dir / "emu").string());
    EXPECT_EQ(std::string(std::getenv("KUBARIX_DOS_EMULATOR")), (dir / "emu").string());
  }
  fs::current_path(old);
  fs::remove_all(dir);
}

TEST(HasDisplayTest, NeedsADisplayOrADriverThatNeedsNone) {
  const struct {
    const char* display;
    const char* wayland;
    const char* driver;
    bool has;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},        {":0", nullptr, nullptr, true},
      {nullptr, "wayland-0", nullptr, true},     {"", "", "", false},
      {nullptr, nullptr, "dummy", true},         {nullptr, nullptr, "KMSDRM", true},
      {nullptr, nullptr, "x11", false},   // wants a display that is not there
      {nullptr, nullptr, "caca", false},  // would draw into our own terminal
      {nullptr, nullptr, "x11,offscreen", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasDisplay(c.display, c.wayland, c.driver), c.has)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
        << (c.driver ? c.driver : "-");
  }
}

// The -c commands of a command, without "-conf FILE".
std::vector<std::string> Commands(const EmulatorCommand& command) {
  std::vector<std::string> lines;
  for (std::size_t i = 2; i + 1 < command.args.size(); i += 2) {
    EXPECT_EQ(command.args[i], "-c");
    lines.push_back(command.args[i + 1]);
  }
  return lines;
}

DosProgramRun Machine() {
  DosProgramRun run;
  run.drives.roots[0] = "/pkg";
  run.drives.roots[2] = "/home/u/c";
  run.currentDrive = 0;
  run.program = "/pkg/KUBARIX.EXE";
  run.dosPath = "KUBARIX.EXE";
  return run;
}

TEST(BuildEmulatorCommandTest, MountsEveryDriveAndStartsTheProgramWhereItStands) {
  DosProgramRun run = Machine();
  const EmulatorCommand plain = BuildEmulatorCommand(run, "/tmp/x/dosbox.conf");
  EXPECT_EQ(plain.refusal, "");
  ASSERT_GE(plain.args.size(), 2u);
  EXPECT_EQ(plain.args[0], "-conf");
  EXPECT_EQ(plain.args[1], "/tmp/x/dosbox.conf");
  EXPECT_THAT(Commands(plain), ElementsAre("mount a \"/pkg\"", "mount c \"/home/u/c\"",
                                           "A:", "A:\\KUBARIX.EXE", "exit"));

  // KUBADISK left C:\GAMES\KUBARIX current; A: stands in \SUB.
  run.currentDrive = 2;
  run.currentDirs[2] = {"GAMES", "kubarix"};
  run.currentDirs[0] = {"SUB"};
  run.drives.roots[3] = "/media/cd rom";
  run.program = "/home/u/c/GAMES/kubarix/KUBARIX.EXE";
  run.tail = "KUBARIX.DOK";
  EXPECT_THAT(Commands(BuildEmulatorCommand(run, "/c")),
              ElementsAre("mount a \"/pkg\"", "mount c \"/home/u/c\"", "mount d \"/media/cd rom\"",
                          "A:", "cd \\SUB", "C:", "cd \\GAMES\\kubarix",
                          "C:\\GAMES\\kubarix\\KUBARIX.EXE KUBARIX.DOK", "exit"));
}

TEST(BuildEmulatorCommandTest, WritesWhatTheEmulatorsBatchLinesWouldChange) {
  const struct {
    std::string root;
    std::string tail;
    std::string mount;
    std::string start;
  } cases[] = {
      // "%" begins a batch variable: a literal one is doubled.
      {"/data/100%", "50% /X", "mount a \"/data/100%%\"", "A:\\KUBARIX.EXE 50%% /X"},
      {"/data/ä ö", "", "mount a \"/data/ä ö\"", "A:\\KUBARIX.EXE"},
      // A tail that starts with its separator keeps it as it is.
      {"/p", " X", "mount a \"/p\"", "A:\\KUBARIX.EXE X"},
      {"/p", "/C COPY", "mount a \"/p\"", "A:\\KUBARIX.EXE /C COPY"},
  };
  for (const auto& c : cases) {
    DosProgramRun run = Machine();
    run.drives.roots[2].reset();
    run.drives.roots[0] = c.root;
    run.program = fs::path(c.root) / "KUBARIX.EXE";
    run.tail = c.tail;
    const EmulatorCommand command = BuildEmulatorCommand(run, "/c");
    EXPECT_EQ(command.refusal, "") << c.root;
    EXPECT_THAT(Commands(command), ElementsAre(c.mount, "A:", c.start, "exit")) << c.root;
  }
}

TEST(BuildEmulatorCommandTest, RefusesWhatTheEmulatorCannotBeGiven) {
  const struct {
    const char* what;
    void (*change)(DosProgramRun&);
  } cases[] = {
      {"quote in the current drive's root",
       [](DosProgramRun& r) {
         r.drives.roots[0] = "/a\"b";
         r.program = "/a\"b/KUBARIX.EXE";
       }},
      {"line break in the root",
       [](DosProgramRun& r) {
         r.drives.roots[0] = "/a\nb";
         r.program = "/a\nb/KUBARIX.EXE";
       }},
      {"current directory with a long name",
       [](DosProgramRun& r) {
         r.currentDirs[0] = {
             "Spiele"
             "Sammlung"};
       }},
      {"program with a long name", [](DosProgramRun& r) { r.program = "/pkg/KUBARIX-GAME.EXE"; }},
      {"program on no drive", [](DosProgramRun& r) { r.program = "/elsewhere/KUBARIX.EXE"; }},
      {"redirection in the tail", [](DosProgramRun& r) { r.tail = "A > B"; }},
      {"pipe in the tail", [](DosProgramRun& r) { r.tail = "A | MORE"; }},
      {"current drive Z:, the emulator's own",
       [](DosProgramRun& r) {
         r.drives.roots[25] = "/z";
         r.currentDrive = 25;
         r.program = "/z/KUBARIX.EXE";
       }},
  };
  for (const auto& c : cases) {
    DosProgramRun run = Machine();
    c.change(run);
    const EmulatorCommand command = BuildEmulatorCommand(run, "/c");
    EXPECT_NE(command.refusal, "") << c.what;
    EXPECT_TRUE(command.args.empty()) << c.what;
  }
}

TEST(BuildEmulatorCommandTest, LeavesOutDrivesItCannotTakeWhereTheyDoNotMatter) {
  DosProgramRun run = Machine();
  run.drives.roots[3] = "/odd\"name";
  run.drives.roots[25] = "/z";
  run.currentDirs[2] = {"LONGFOLDERNAME"};  // C: then stays at its root
  const EmulatorCommand command = BuildEmulatorCommand(run, "/c");
  EXPECT_EQ(command.refusal, "");
  EXPECT_THAT(Commands(command), ElementsAre("mount a \"/pkg\"", "mount c \"/home/u/c\"",
                                             "A:", "A:\\KUBARIX.EXE", "exit"));
}

// RunProgram: DOS programs go to the runner, host programs to the launcher.
class RecordingLauncher : public ProgramLauncher {
 public:
  void Run(const RunRequest& request) override { runs.push_back(request.hostPath); }
  std::vector<fs::path> runs;
};

class RecordingRunner : public DosProgramRunner {
 public:
  DosProgramEnd RunDosProgram(const DosProgramRun& run) override {
    runs.push_back(run);
    return end;
  }
  std::vector<DosProgramRun> runs;
  DosProgramEnd end{true, 0};
};

TEST(RunProgramDosTest, HandsDosProgramsToTheEmulatorAndHostProgramsToTheHost) {
  const fs::path c = MakeTempFolder("kx-emu-run");
  fs::create_directories(c / "Games");
  WriteFile(c / "Games" / "kubarix.exe", "MZ\x10\x00");  // no permission to run needed
  WriteFile(c / "Games" / "TAIL.COM", "\xB4\x3C");
  WriteFile(c / "Games" / "HOST.COM", "#!/bin/sh\n");
  fs::permissions(c / "Games" / "HOST.COM", fs::perms::owner_all);
  WriteFile(c / "Games" / "DATA.TXT", "MZ");  // not a program name, but the header decides
  DriveTable drives;
  drives.roots[2] = c;
  RecordingLauncher launcher;
  RecordingRunner runner;
  Dos dos(drives, c / "Games", launcher);
  dos.SetDosProgramRunner(&runner);

  dos.RunProgram("KUBARIX.EXE", "KUBARIX.DOK");
  dos.RunProgram("C:\\GAMES\\TAIL.COM", "");
  dos.RunProgram("HOST.COM", "/C X");
  dos.RunProgram("MISSING.EXE", "");

  ASSERT_EQ(runner.runs.size(), 2u);
  const DosProgramRun& first = runner.runs[0];
  EXPECT_EQ(first.program, c / "Games" / "kubarix.exe");
  EXPECT_EQ(first.dosPath, "KUBARIX.EXE");
  EXPECT_EQ(first.tail, "KUBARIX.DOK");
  EXPECT_EQ(first.currentDrive, 2);
  EXPECT_THAT(first.currentDirs[2], ElementsAre("Games"));
  EXPECT_EQ(first.drives.roots[2], c);
  EXPECT_EQ(runner.runs[1].program, c / "Games" / "TAIL.COM");
  EXPECT_THAT(launcher.runs, ElementsAre(c / "Games" / "HOST.COM"));

  // Without a runner a DOS program is not started at all.
  dos.SetDosProgramRunner(nullptr);
  dos.RunProgram("KUBARIX.EXE", "");
  EXPECT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(launcher.runs.size(), 1u);
  EXPECT_EQ(dos.ChildReturnCode(), Dos::kNothingRun);
  fs::remove_all(c);
}

// The parent learns what became of a DOS program as the runner reports it:
// a program that was not started is no success.
TEST(RunProgramDosTest, TheReturnCodeIsWhatTheRunnerReports) {
  const fs::path c = MakeTempFolder("kx-emu-code");
  WriteFile(c / "PROG.EXE", "MZ\x10\x00");
  DriveTable drives;
  drives.roots[2] = c;
  RecordingLauncher launcher;
  RecordingRunner runner;
  Dos dos(drives, c, launcher);
  dos.SetDosProgramRunner(&runner);
  const struct {
    const char* what;
    DosProgramEnd end;
    int code;
  } cases[] = {
      {"not started", {false, std::nullopt}, Dos::kNothingRun},
      {"ran with its code", {true, 7}, 7},
      {"ran with success", {true, 0}, 0},
      {"ran, code unknown", {true, std::nullopt}, Dos::kCodeUnknown},
  };
  for (const auto& each : cases) {
    runner.end = each.end;
    dos.RunProgram("PROG.EXE", "");
    EXPECT_EQ(dos.ChildReturnCode(), each.code) << each.what;
  }
  fs::remove_all(c);
}

class RecordingNotice : public EmulatorNotice {
 public:
  void ShowAndWaitForReturn(const std::vector<std::string>& lines) override {
    for (const std::string& line : lines) shown.push_back(Cp437ToUtf8(line));
  }
  std::vector<std::string> shown;
};

class RecordingHandover : public ChildHandover {
 public:
  void BeforeChild() override { calls.push_back("before"); }
  void AfterChild(bool crashed) override { calls.push_back(crashed ? "after crash" : "after"); }
  int SharedFd() const override { return -1; }
  int ChildStderr() const override { return -1; }
  void ChildHeld() override { calls.push_back("held"); }
  std::vector<std::string> calls;
};

class DosEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("kx-emu");
    fs::create_directories(dir_ / "c" / "GAMES");
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "home");
    // What the emulator's run tells the library-message log (a warning
    // where there is no Landlock) stays in the test's own folder.
    state_.emplace("XDG_STATE_HOME", (dir_ / "state").string());
    run_.drives.roots[2] = dir_ / "c";
    run_.currentDrive = 2;
    run_.currentDirs[2] = {"GAMES"};
    notice_.shown.clear();
    run_.program = dir_ / "c" / "GAMES" / "KUBARIX.EXE";
    run_.dosPath = "KUBARIX.EXE";
    run_.tail = "X";
  }
  void TearDown() override {
    state_.reset();
    fs::remove_all(dir_);
  }

  // A stand-in emulator: writes its arguments, one a line, and a copy of
  // its configuration into drive C:, says something on its standard output
  // and error, then runs `more` (shell commands).
  fs::path StandIn(const std::string& more = "") {
    // In a folder of its own: the emulator may read its own folder.
    fs::create_directories(dir_ / "bin");
    const fs::path script = dir_ / "bin" / "emu";
    WriteFile(script,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                  (dir_ / "c" / "args").string() + "\"\ncp \"$2\" \"" +
                  (dir_ / "c" / "conf").string() + "\"\necho noise; echo more noise >&2\n" + more +
                  "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  std::vector<std::string> Run(const DosEmulatorSetting& setting,
                               const LandlockCalls& landlock = HostLandlock()) {
    ScopedEnv tmp("TMPDIR", (dir_ / "tmp").string());
    DosEmulator emulator(setting, landlock);
    emulator.SetNotice(&notice_);
    emulator.SetHandover(&handover_);
    end_ = emulator.RunDosProgram(run_);
    return notice_.shown;
  }

  fs::path dir_;
  std::optional<ScopedEnv> state_;
  DosProgramRun run_;
  RecordingNotice notice_;
  RecordingHandover handover_;
  DosProgramEnd end_;
};

TEST_F(DosEmulatorTest, RunsTheEmulatorWithOurConfigurationAndCleansUp) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  DosEmulatorSetting setting;
  setting.program = StandIn().string();
  EXPECT_TRUE(Run(setting).empty());
  EXPECT_THAT(handover_.calls, ElementsAre("before", "after"));
  // DOSBox's own exit code is not the program's.
  EXPECT_TRUE(end_.ran);
  EXPECT_EQ(end_.exitCode, std::nullopt);
  const std::string args = ReadFile(dir_ / "c" / "args");
  EXPECT_THAT(args, HasSubstr("-conf\n" + (dir_ / "tmp").string() + "/kubarix-dosbox-"));
  EXPECT_THAT(args,
              HasSubstr("-c\nmount c \"" + (dir_ / "c").string() +
                        "\"\n-c\nC:\n-c\ncd \\GAMES\n-c\nC:\\GAMES\\KUBARIX.EXE X\n-c\nexit\n"));
  EXPECT_THAT(ReadFile(dir_ / "c" / "conf"), HasSubstr("[sdl]"));
  // The configuration's folder is gone again.
  EXPECT_TRUE(testing::Names(dir_ / "tmp").empty());
}

TEST_F(DosEmulatorTest, SaysWhyNoEmulatorCanRun) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  const struct {
    const char* what;
    DosEmulatorSetting setting;
    std::string reason;
  } cases[] = {
      {"off", {true, "dosbox"}, "Der DOS-Emulator ist abgeschaltet (KUBARIX_DOS_EMULATOR=off)."},
      {"missing",
       {false, "kubarix-no-such-emulator"},
       "Der DOS-Emulator \"kubarix-no-such-emulator\" ist nicht installiert."},
      {"no display", {false, "/bin/true"}, "Für das Fenster des Emulators fehlt"},
  };
  for (const auto& c : cases) {
    notice_.shown.clear();
    const std::vector<std::string> shown = Run(c.setting);
    ASSERT_GE(shown.size(), 3u) << c.what;
    EXPECT_EQ(shown[0], "KUBARIX.EXE ist ein DOS-Programm; es läuft im DOS-Emulator DOSBox.");
    EXPECT_THAT(shown[1], HasSubstr(c.reason)) << c.what;
    EXPECT_EQ(shown.back(), "Drücken Sie Return");
    EXPECT_TRUE(handover_.calls.empty()) << c.what;  // nothing was started
    EXPECT_FALSE(end_.ran) << c.what;
  }
  EXPECT_THAT(notice_.shown,
              ::testing::Contains("(weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt)."));
  // The missing emulator names the package to install.
  notice_.shown.clear();
  Run({false, "kubarix-no-such-emulator"});
  EXPECT_THAT(
      notice_.shown,
      ::testing::Contains("Installieren Sie das Debian-Paket \"dosbox\" (apt install dosbox)."));
  EXPECT_TRUE(testing::Names(dir_ / "tmp").empty());
}

// Without a temporary folder for its configuration the emulator is not
// started, and the program counts as not run.
TEST_F(DosEmulatorTest, NoTemporaryFolderRunsNothing) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  WriteFile(dir_ / "not-a-folder", "");
  ScopedEnv tmp("TMPDIR", (dir_ / "not-a-folder").string());
  DosEmulatorSetting setting;
  setting.program = StandIn().string();
  DosEmulator emulator(setting);
  emulator.SetNotice(&notice_);
  emulator.SetHandover(&handover_);
  EXPECT_FALSE(emulator.RunDosProgram(run_).ran);
  EXPECT_THAT(notice_.shown, ::testing::Contains(HasSubstr("kein temporärer Ordner")));
  EXPECT_TRUE(handover_.calls.empty());
  EXPECT_FALSE(fs::exists(dir_ / "c" / "args"));
}

TEST_F(DosEmulatorTest, ARefusedRunStartsNothingAndSaysWhy) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  DosEmulatorSetting setting;
  setting.program = StandIn().string();
  run_.tail = "> NUL";
  const std::vector<std::string> shown = Run(setting);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_THAT(shown[1], HasSubstr("< > oder |"));
  EXPECT_TRUE(handover_.calls.empty());
  EXPECT_FALSE(end_.ran);
  EXPECT_FALSE(fs::exists(dir_ / "c" / "args"));
  EXPECT_TRUE(testing::Names(dir_ / "tmp").empty());
}

// Links in a drive that lead outside it fail inside the emulator, for
// reading and for writing; files in the drive stay usable.
TEST_F(DosEmulatorTest, TheEmulatorIsConfinedToTheDrives) {
  if (LandlockAbi() == 0) GTEST_SKIP() << "this kernel offers no Landlock";
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  WriteFile(dir_ / "outside.txt", "not for DOS\n");
  const fs::path games = dir_ / "c" / "GAMES";
  fs::create_symlink(dir_ / "outside.txt", games / "LINK.TXT");
  DosEmulatorSetting setting;
  setting.program = StandIn("cd " + games.string() +
                            "\ncat LINK.TXT > READ.TXT\necho overwritten > LINK.TXT\n"
                            "echo appended >> LINK.TXT\n"
                            "echo inside > OWN.TXT\nmkdir NEW && mv OWN.TXT NEW/\n"
                            "ln -s /etc/passwd PASSWD.TXT\n")
                        .string();
  EXPECT_TRUE(Run(setting).empty());
  EXPECT_EQ(ReadFile(dir_ / "outside.txt"), "not for DOS\n");
  EXPECT_EQ(ReadFile(games / "READ.TXT"), "");
  EXPECT_EQ(ReadFile(games / "NEW" / "OWN.TXT"), "inside\n");
  EXPECT_FALSE(fs::is_symlink(games / "PASSWD.TXT"));
  // Nothing was written beside the drive either.
  EXPECT_THAT(testing::Names(dir_), ElementsAre("bin", "c", "home", "outside.txt", "tmp"));
}

// What a DOS program could reach through links in a drive, beyond the drives
// and the system's files: only what the emulator needs for its window and
// its sound. The stand-in tries each path and notes what it could read; a
// file in /dev/shm, a TCP connection and its environment are tried too.
TEST_F(DosEmulatorTest, TheEmulatorReachesOnlyWhatItsWindowAndSoundNeed) {
  if (LandlockAbi() < 4) GTEST_SKIP() << "this kernel's Landlock cannot confine TCP";
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  const fs::path home = dir_ / "home";
  const fs::path run = dir_ / "run";
  fs::create_directories(run / "pulse");
  fs::permissions(run, fs::perms::owner_all);
  fs::create_directories(home / ".config" / "pulse");
  fs::create_directories(dir_ / "z");
  for (const fs::path& file :
       {dir_ / "secret.txt", run / "secret", run / "pulse" / "pid", home / ".Xauthority",
        home / ".config" / "pulse" / "cookie", home / ".config" / "pulse" / "other",
        dir_ / "bin" / "beside", dir_ / "z" / "Z.TXT"}) {
    fs::create_directories(file.parent_path());
    WriteFile(file, "x\n");
  }
  // Drive Z: is the emulator's own letter: not mounted, so not reached.
  run_.drives.roots[25] = dir_ / "z";
  fs::create_symlink(dir_ / "z" / "Z.TXT", dir_ / "c" / "GAMES" / "Z.TXT");
  const fs::path shm = fs::path("/dev/shm") / ("kx-test-" + std::to_string(::getpid()));
  WriteFile(shm, "kept\n");
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  const fs::path notes = dir_ / "c" / "reached";
  std::string probes = "for f in";
  for (const fs::path& file :
       {dir_ / "secret.txt", run / "secret", run / "pulse" / "pid", home / ".Xauthority",
        home / ".config" / "pulse" / "cookie", home / ".config" / "pulse" / "other",
        dir_ / "bin" / "beside", dir_ / "c" / "GAMES" / "Z.TXT"}) {
    probes += " " + file.string();
  }
  probes += "; do cat $f > /dev/null 2>&1 && echo $f >> " + notes.string() + "; done\n";
  probes += "cat /proc/$$/status > /dev/null 2>&1 && echo status >> " + notes.string() + "\n";
  probes += "cat /proc/$$/environ > /dev/null 2>&1 && echo environ >> " + notes.string() + "\n";
  probes += "echo changed > " + shm.string() + "\n";
  probes += "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", " + port +
            "))' 2> /dev/null && echo tcp >> " + notes.string() + "\n";
  DosEmulatorSetting setting;
  setting.program = StandIn(probes).string();

  const auto reached = [&] {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(notes));
    for (std::string line; std::getline(text, line);) {
      lines.push_back(line.starts_with(dir_.string()) ? line.substr(dir_.string().size() + 1)
                                                      : line);
    }
    fs::remove(notes);
    return lines;
  };
  const struct {
    const char* what;
    std::string runtime;
    std::optional<std::string> xauthority;
    std::vector<std::string> reached;
  } cases[] = {
      {"the user's own runtime folder and cookies",
       run.string(),
       std::nullopt,
       {"run/pulse/pid", "home/.Xauthority", "home/.config/pulse/cookie", "status"}},
      {"XDG_RUNTIME_DIR=/ and XAUTHORITY naming a folder",
       "/",
       dir_.string(),
       {"home/.config/pulse/cookie", "status"}},
      {"a runtime folder others may read",
       (dir_ / "bin").string(),
       std::nullopt,
       {"home/.Xauthority", "home/.config/pulse/cookie", "status"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv homeEnv("HOME", home.string());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime.c_str());
    ScopedEnv xauthority("XAUTHORITY", c.xauthority ? c.xauthority->c_str() : nullptr);
    EXPECT_TRUE(Run(setting).empty());
    EXPECT_EQ(reached(), c.reached);
    EXPECT_EQ(ReadFile(shm), "kept\n");
  }
  ::close(listener);
  fs::remove(shm);
}

// Where the kernel has no Landlock, the user is told on the screen before
// the emulator first runs, and the setting KUBARIX_EMULATOR_UNCONFINED=no
// keeps it from running at all.
class NoLandlock : public LandlockCalls {
 public:
  long CreateRuleset(const void*, std::size_t, std::uint32_t) const override { return Fail(); }
  long AddRule(int, int, const void*, std::uint32_t) const override { return Fail(); }
  long RestrictSelf(int, std::uint32_t) const override { return Fail(); }

 private:
  static long Fail() {
    errno = ENOSYS;
    return -1;
  }
};

TEST_F(DosEmulatorTest, WithoutLandlockTheUserIsToldFirstAndMayRefuse) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  ScopedEnv tmp("TMPDIR", (dir_ / "tmp").string());
  const NoLandlock none;
  DosEmulatorSetting setting;
  setting.program = StandIn().string();
  const std::vector<std::string> warning = {
      "KUBARIX.EXE ist ein DOS-Programm; es läuft im DOS-Emulator DOSBox.",
      "The kernel offers no Landlock here, so the DOS emulator cannot be",
      "confined to the drives: a DOS program in it can read and change",
      "all of your files. KUBARIX_EMULATOR_UNCONFINED=no forbids this.", "Drücken Sie Return"};
  {
    DosEmulator emulator(setting, none);
    emulator.SetNotice(&notice_);
    emulator.SetHandover(&handover_);
    EXPECT_TRUE(emulator.RunDosProgram(run_).ran);
    EXPECT_EQ(notice_.shown, warning);
    EXPECT_TRUE(fs::exists(dir_ / "c" / "args"));
    // Told once for each start of a program.
    notice_.shown.clear();
    fs::remove(dir_ / "c" / "args");
    EXPECT_TRUE(emulator.RunDosProgram(run_).ran);
    EXPECT_TRUE(notice_.shown.empty());
    EXPECT_TRUE(fs::exists(dir_ / "c" / "args"));
  }
  fs::remove(dir_ / "c" / "args");
  setting.unconfinedAllowed = false;
  DosEmulator refusing(setting, none);
  refusing.SetNotice(&notice_);
  refusing.SetHandover(&handover_);
  EXPECT_FALSE(refusing.RunDosProgram(run_).ran);
  EXPECT_THAT(notice_.shown,
              ElementsAre(warning[0],
                          "The kernel offers no Landlock here, so the DOS emulator "
                          "cannot be",
                          "confined to the drives; KUBARIX_EMULATOR_UNCONFINED=no forbids",
                          "running it unconfined.", "Drücken Sie Return"));
  EXPECT_FALSE(fs::exists(dir_ / "c" / "args"));
  EXPECT_TRUE(testing::Names(dir_ / "tmp").empty());
}

TEST(DosEmulatorSettingTest, TheUnconfinedSettingIsYesOrNo) {
  EXPECT_TRUE(ParseEmulatorUnconfined(nullptr));
  EXPECT_TRUE(ParseEmulatorUnconfined(""));
  EXPECT_TRUE(ParseEmulatorUnconfined("Yes"));
  EXPECT_FALSE(ParseEmulatorUnconfined("no"));
  try {
    ParseEmulatorUnconfined("maybe");
    ADD_FAILURE() << "taken";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("KUBARIX_EMULATOR_UNCONFINED=\"maybe\""));
  }
}

TEST(TcpDisplayPortTest, OnlyADisplayOverTheNetworkHasAPort) {
  const struct {
    const char* display;
    std::optional<std::uint16_t> port;
  } cases[] = {{":0", std::nullopt},          {":1.0", std::nullopt},
               {"unix:0", std::nullopt},      {"localhost:10.0", 6010},
               {"host.example:2", 6002},      {"/tmp/launch-x/org:0", std::nullopt},
               {"localhost:x", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(TcpDisplayPort(c.display), c.port) << (c.display ? c.display : "(unset)");
  }
}

// A program killed outright takes its emulator with it; the folder it
// leaves is removed at the next start of an emulator, and only that one.
TEST_F(DosEmulatorTest, AKilledProgramLeavesNoEmulatorAndItsFolderGoesAtTheNextStart) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  const fs::path pidFile = dir_ / "c" / "emulator.pid";
  DosEmulatorSetting setting;
  setting.program = StandIn("echo $$ > " + pidFile.string() + ".new\nmv " + pidFile.string() +
                            ".new " + pidFile.string() + "\nexec sleep 30")
                        .string();
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    Run(setting);
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(pidFile));
  const pid_t emulator = std::stoi(ReadFile(pidFile));
  kill(program, SIGKILL);
  ASSERT_EQ(waitpid(program, nullptr, 0), program);
  // The emulator ends by itself once its program has gone.
  while (kill(emulator, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(kill(emulator, 0), 0) << "the emulator outlived its program";
  const std::vector<std::string> left = testing::Names(dir_ / "tmp");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_THAT(left[0], HasSubstr("kubarix-dosbox-" + std::to_string(program) + "-"));

  // Folders of a running program and folders not named like ours stay.
  const std::string running = "kubarix-dosbox-" + std::to_string(getppid()) + "-abcdef";
  for (const std::string& name : {running, std::string("kubarix-dosbox-other")}) {
    fs::create_directory(dir_ / "tmp" / name);
  }
  setting.program = StandIn().string();
  EXPECT_TRUE(Run(setting).empty());
  EXPECT_THAT(testing::Names(dir_ / "tmp"), ElementsAre(running, "kubarix-dosbox-other"));
}

// Two host names with one DOS form on the way to the program or in the
// current directory: DOSBox would choose by itself, so nothing runs.
TEST_F(DosEmulatorTest, NamesakesOnTheWayAreToldAndNothingRuns) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  DosEmulatorSetting setting;
  setting.program = StandIn().string();
  const struct {
    const char* what;
    std::vector<fs::path> made;
    std::string current;
    std::string where;
  } cases[] = {
      {"the program", {"GAMES/KUBARIX.EXE", "GAMES/kubarix.exe"}, "GAMES", "C:\\GAMES"},
      {"a folder on the way", {"games"}, "GAMES", "C:\\"},
      {"the current directory", {"DOCS/lesen.dok", "DOCS/Lesen.dok"}, "DOCS", "C:\\DOCS"},
  };
  fs::create_directory(dir_ / "c" / "DOCS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_.currentDirs[2] = {c.current};
    for (const fs::path& made : c.made) {
      if (made.has_extension()) {
        WriteFile(dir_ / "c" / made, "x");
      } else {
        fs::create_directories(dir_ / "c" / made);
      }
    }
    notice_.shown.clear();
    const std::vector<std::string> shown = Run(setting);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_THAT(shown[1],
                HasSubstr("Zwei Einträge in " + c.where + " haben für DOS denselben Namen"));
    EXPECT_EQ(shown[2], "Benennen Sie einen davon um; DOSBox könnte den falschen nehmen.");
    EXPECT_FALSE(fs::exists(dir_ / "c" / "args"));
    EXPECT_TRUE(handover_.calls.empty());
    EXPECT_FALSE(end_.ran);
    for (const fs::path& made : c.made) fs::remove_all(dir_ / "c" / made);
  }
  // Alone again, the program runs.
  run_.currentDirs[2] = {"GAMES"};
  notice_.shown.clear();
  EXPECT_TRUE(Run(setting).empty());
  EXPECT_TRUE(fs::exists(dir_ / "c" / "args"));
}

}  // namespace
}  // namespace kx
