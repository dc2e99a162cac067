// The kubarix command against another user on the same machine and against
// itself: folders (and links to folders) that a second user made first in a
// shared XDG_DATA_HOME or XDG_STATE_HOME are refused, by the command and by
// a program started without it (the stamp, the programs of drive A:, drive
// C: and the printer file stay out of that user's reach); the drives are
// handed on by where they really are; a program file copied elsewhere takes
// no messages from beside it; and starts run at the same time and killed
// half-way leave every file of drive A: whole.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "tests/faults/fault_machine.h"

namespace kx::e2e::faults {
namespace {

// The second user: nobody, whose id owns nothing of the test's.
constexpr uid_t kOtherUser = 65534;

struct Outcome {
  int code = -1;
  std::string errors;
};

// Runs `program` with `args` and exactly the environment `env`; its
// standard error is kept, its standard input and output are /dev/null.
Outcome RunProgram(const fs::path& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(pipeFds[1], 2);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Outcome run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    run.errors.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Does `act` as the second user, in a child of its own; true when it did
// all of it.
template <typename Act>
bool AsOtherUser(Act act) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
      ::_exit(2);
    }
    ::umask(0);
    ::_exit(act() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Folder(const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0; }
bool Link(const fs::path& target, const fs::path& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}
bool Script(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0777);
  const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (fd >= 0) ::close(fd);
  return ok;
}

// A shared folder like /tmp (the root's, sticky, everyone may write), a
// file of the user's that must stay as it is, and the environment of a
// start whose data and state folders lie in the shared one.
class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the attacks need a second user (uid " << kOtherUser
                   << ") to make the shared folders first";
    }
    mine_ = MakeTempDir("kx-victim");
    shared_ = MakeTempDir("kx-shared");
    for (const fs::path& folder : {shared_, shared_ / "data", shared_ / "state"}) {
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    }
    victim_ = mine_ / "notes.txt";
    WriteFile(victim_, "my notes\n");
    marker_ = mine_ / "ran-as-victim";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mine_, ec);
    fs::remove_all(shared_, ec);
  }

  std::vector<std::string> Environment(const char* dataHome = "data") const {
    return {"HOME=" + mine_.string(),
            "XDG_DATA_HOME=" + (shared_ / dataHome).string(),
            "XDG_STATE_HOME=" + (shared_ / "state").string(),
            "XDG_CONFIG_HOME=" + (mine_ / "config").string(),
            "PATH=/usr/bin:/bin",
            "KUBARIX_SOUND=off"};
  }

  fs::path mine_, shared_, victim_, marker_;
};

// Each attack: what the second user makes first, and which folder the
// start must refuse.
struct Attack {
  const char* name;
  bool (*plant)(const fs::path& shared, const fs::path& victim, const fs::path& marker);
  const char* refused;          // below the shared folder
  const char* dataHome;         // XDG_DATA_HOME below the shared folder
  const char* kind = "folder";  // what `refused` is
};

const Attack kAttacks[] = {
    {"StampThroughALink",
     [](const fs::path& s, const fs::path& victim, const fs::path&) {
       return Folder(s / "data" / "kubarix") &&
              Link(victim, s / "data" / "kubarix" / "package-stamp") &&
              Link(victim, s / "data" / "kubarix" / "package-stamp.new");
     },
     "data/kubarix", "data"},
    {"ProgramOfDriveAWithAMatchingStamp",
     [](const fs::path& s, const fs::path&, const fs::path& marker) {
       const fs::path data = s / "data" / "kubarix";
       return Folder(data) && Folder(data / "A") &&
              Script(data / "A" / "KUBAHOME.EXE", "#!/bin/sh\ntouch " + marker.string() + "\n") &&
              Script(data / "package-stamp", "kubarix package stamp 2\nuser KUBAHOME.EXE\n");
     },
     "data/kubarix", "data"},
    {"PrinterFileThroughALink",
     [](const fs::path& s, const fs::path& victim, const fs::path&) {
       return Folder(s / "state" / "kubarix") &&
              Link(victim, s / "state" / "kubarix" / "kubarix-printer.txt");
     },
     "state/kubarix", "data"},
    {"FolderAboveOfTheOtherUser",
     [](const fs::path& s, const fs::path&, const fs::path&) { return Folder(s / "theirs"); },
     "theirs", "theirs"},
    // A link of theirs to a folder of root's: what it leads to now is safe,
    // but they could point it elsewhere at any time.
    {"LinkAboveOfTheOtherUser",
     [](const fs::path& s, const fs::path&, const fs::path&) {
       return Link(s / "data", s / "theirs");
     },
     "theirs", "theirs", "link"},
};

class SharedFolderAttackTest : public SharedFolderTest,
                               public ::testing::WithParamInterface<Attack> {};

TEST_P(SharedFolderAttackTest, TheStartRefusesTheFolderAndTouchesNothingOfTheUsers) {
  const Attack& attack = GetParam();
  ASSERT_TRUE(AsOtherUser([&] { return attack.plant(shared_, victim_, marker_); }));
  const Outcome run = RunProgram(KX_KUBARIX_PATH, {}, Environment(attack.dataHome));
  EXPECT_EQ(run.code, 1) << run.errors;
  const std::string folder = (shared_ / attack.refused).string();
  EXPECT_NE(run.errors.find("kubarix: the " + std::string(attack.kind) + " " + folder),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("belongs to another user (uid 65534)"), std::string::npos)
      << run.errors;
  EXPECT_EQ(ReadFile(victim_), "my notes\n");
  EXPECT_FALSE(fs::exists(marker_));
}

// A program of the package started by its own file, without the kubarix
// command and without drive settings, makes drive C: in the same data
// folder: it refuses the other user's folders as the command does, and
// makes nothing in them.
TEST_P(SharedFolderAttackTest, AProgramStartedDirectlyRefusesTheFolderForDriveC) {
  const Attack& attack = GetParam();
  if (std::string_view(attack.refused).starts_with("state")) {
    GTEST_SKIP() << "drive C: lies in the data folder only";
  }
  ASSERT_TRUE(AsOtherUser([&] { return attack.plant(shared_, victim_, marker_); }));
  const Outcome run = RunProgram(PackageDir() / "HEROSHOW.EXE", {}, Environment(attack.dataHome));
  EXPECT_NE(run.code, 0) << run.errors;
  const std::string folder = (shared_ / attack.refused).string();
  EXPECT_NE(run.errors.find("the " + std::string(attack.kind) + " " + folder), std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("belongs to another user (uid 65534)"), std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("set KUBARIX_DRIVE_C to a host folder for drive C:"), std::string::npos)
      << run.errors;
  EXPECT_FALSE(fs::exists(shared_ / attack.dataHome / "kubarix" / "C"));
  EXPECT_EQ(ReadFile(victim_), "my notes\n");
  EXPECT_FALSE(fs::exists(marker_));
}

INSTANTIATE_TEST_SUITE_P(Attacks, SharedFolderAttackTest, ::testing::ValuesIn(kAttacks),
                         [](const auto& p) { return std::string(p.param.name); });

// A program started without the kubarix command prints to the default file
// too: it does not append to the user's file through the other user's link.
TEST_F(SharedFolderTest, APrintThroughTheOtherUsersLinkIsRefused) {
  ASSERT_TRUE(AsOtherUser([&] { return kAttacks[2].plant(shared_, victim_, marker_); }));
  Machine m;
  fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
  PtySession s(m.Options(
      "HEROSHOW.EXE",
      {{"KUBARIX_PRINTER", std::nullopt}, {"XDG_STATE_HOME", (shared_ / "state").string()}},
      m.C()));
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  ")) << AllRows(s);
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, "  Ausgabe auf   < D >rucker")) << AllRows(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(15s), 152);
  EXPECT_EQ(ReadFile(victim_), "my notes\n");
}

// Settings run commands as the user (KUBARIX_PRINTER=|...): a settings
// file in a folder of another user's, or in the user's own folder that
// others can write, is refused before anything runs, as the data folders
// are.
TEST_F(SharedFolderTest, SettingsAnotherUserWroteAreRefused) {
  const std::string settings = "KUBARIX_PRINTER=|touch " + marker_.string() + "\n";
  const struct {
    const char* name;
    std::function<bool()> plant;  // as the other user
    std::function<void()> mine;   // as the user, after
    std::string configHome;
    std::string said;
  } cases[] = {
      {"their folder as XDG_CONFIG_HOME",
       [&] {
         return Folder(shared_ / "x") && Folder(shared_ / "x" / "kubarix") &&
                Script(shared_ / "x" / "kubarix" / "kubarix.conf", settings);
       },
       [] {}, (shared_ / "x").string(),
       "the folder " + (shared_ / "x").string() + ", which holds " +
           (shared_ / "x" / "kubarix").string() + ", belongs to another user (uid 65534)"},
      {"the user's own folder that others can write",
       [&] { return Script(shared_ / "planted.conf", settings); },
       [&] {
         fs::create_directories(mine_ / "config" / "kubarix");
         ::chmod((mine_ / "config" / "kubarix").c_str(), 0777);
         fs::copy_file(shared_ / "planted.conf", mine_ / "config" / "kubarix" / "kubarix.conf");
       },
       (mine_ / "config").string(),
       "the folder " + (mine_ / "config" / "kubarix").string() +
           " can be written by other users (mode 0777)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(AsOtherUser(c.plant));
    c.mine();
    std::vector<std::string> env = Environment();
    for (auto& e : env) {
      if (e.starts_with("XDG_CONFIG_HOME=")) e = "XDG_CONFIG_HOME=" + c.configHome;
    }
    const Outcome run = RunProgram(KX_KUBARIX_PATH, {"heroshow"}, env);
    EXPECT_EQ(run.code, 1) << run.errors;
    EXPECT_NE(run.errors.find("kubarix: " + c.said), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(marker_));
  }
}

// A program file of the package is a script run through the kubarix
// command; a copy of it in a folder others can write into (/tmp) takes the
// catalogues of the messages from beside the command, not from a
// share/locale that someone planted beside the copy.
TEST(ProgramCopyTest, MessagesComeFromBesideTheCommandNotBesideTheCopy) {
  const fs::path root = MakeTempDir("kx-copy");
  fs::create_directories(root / "x" / "sub");
  fs::copy_file(PackageDir() / "HEROSHOW.EXE", root / "x" / "sub" / "HEROSHOW.EXE");
  fs::permissions(root / "x" / "sub" / "HEROSHOW.EXE", fs::perms::owner_all);
  const fs::path planted = root / "x" / "share" / "locale" / "de" / "LC_MESSAGES";
  fs::create_directories(planted);
  WriteFile(root / "planted.po",
            "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
            "msgid \"{1}=\\\"{2}\\\" does not name a folder; each KUBARIX_DRIVE_ setting "
            "must be the host folder that is the root of its drive.\"\n"
            "msgstr \"PLANTED {1}\"\n");
  ASSERT_EQ(std::system(("'" KX_MSGFMT "' -o '" + (planted / "kubarix.mo").string() + "' '" +
                         (root / "planted.po").string() + "'")
                            .c_str()),
            0);
  const Outcome run = RunProgram(root / "x" / "sub" / "HEROSHOW.EXE", {},
                                 {"HOME=" + root.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                  "LANGUAGE=de", "KUBARIX_DRIVE_C=/nonexistent-kx"});
  EXPECT_NE(run.code, 0);
  EXPECT_EQ(run.errors.find("PLANTED"), std::string::npos) << run.errors;
  // The build's own catalogue, beside the command.
  EXPECT_NE(run.errors.find("KUBARIX_DRIVE_C=\"/nonexistent-kx\" nennt keinen Ordner"),
            std::string::npos)
      << run.errors;
  fs::remove_all(root);
}

// The drives and the state folder are handed to the programs by where they
// really are: a link on the way that is the user's own may be changed
// while the menu runs without moving them.
TEST(DrivePathTest, TheProgramsGetTheFoldersWithoutTheLinksOnTheWay) {
  const fs::path root = MakeTempDir("kx-paths");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "package");
  fs::create_directories(root / "real");
  fs::create_directory_symlink(root / "real", root / "link");
  fs::copy_file(KX_KUBARIX_PATH, root / "bin" / "kubarix");
  const fs::path seen = root / "seen";
  WriteFile(root / "package" / "KUBAHOME.EXE",
            "#!/bin/sh\necho \"$KUBARIX_DRIVE_A $KUBARIX_DRIVE_C $XDG_STATE_HOME\" > '" +
                seen.string() + "'\n");
  fs::permissions(root / "package" / "KUBAHOME.EXE", fs::perms::owner_all);
  const Outcome run =
      RunProgram(root / "bin" / "kubarix", {},
                 {"HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "link" / "data").string(),
                  "XDG_STATE_HOME=" + (root / "link" / "state").string(),
                  "XDG_CONFIG_HOME=" + (root / "config").string(), "PATH=/usr/bin:/bin"});
  ASSERT_EQ(run.code, 0) << run.errors;
  const fs::path data = root / "real" / "data" / "kubarix";
  EXPECT_EQ(ReadFile(seen), (data / "A").string() + " " + (data / "C").string() + " " +
                                (root / "real" / "state").string() + "\n");
  fs::remove_all(root);
}

// An installation of its own: the kubarix command beside a package folder
// whose start menu is a script that ends at once, and a program file of
// some megabytes, so that a kill often lands while it is copied.
class ParallelStartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("kx-starts");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "package");
    fs::copy_file(KX_KUBARIX_PATH, root_ / "bin" / "kubarix");
    WriteFile(root_ / "package" / "KUBAHOME.EXE", "#!/bin/sh\nexit 0\n");
    fs::permissions(root_ / "package" / "KUBAHOME.EXE", fs::perms::owner_all);
    WriteFile(root_ / "package" / "KUBARIX.DOK", std::string(200000, 'd'));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<std::string> Environment() const {
    return {"HOME=" + root_.string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_STATE_HOME=" + (root_ / "state").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(), "PATH=/usr/bin:/bin"};
  }

  pid_t Start() const {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string program = (root_ / "bin" / "kubarix").string();
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      const auto env = Environment();
      std::vector<char*> envp;
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
    return child;
  }

  fs::path root_;
};

TEST_F(ParallelStartsTest, StartsTogetherAndKilledLeaveEveryFileWhole) {
  std::mt19937 random(20261217);
  const fs::path a = root_ / "data" / "kubarix" / "A";
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new package each round, so that every start refreshes.
    std::string program(4'000'000 + random() % 2'000'000, '\0');
    for (auto& byte : program) byte = static_cast<char>(random());
    WriteFile(root_ / "package" / "COMMAND.COM", program);

    std::vector<pid_t> starts;
    for (int i = 0; i < 4; ++i) starts.push_back(Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    // Every other round no start lives on to clean up after the killed ones.
    const std::vector<pid_t> killed =
        round % 2 == 0 ? std::vector<pid_t>{starts[0], starts[2]} : starts;
    for (const pid_t pid : killed) ::kill(pid, SIGKILL);
    for (const pid_t pid : starts) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (std::find(killed.begin(), killed.end(), pid) == killed.end() || WIFEXITED(status)) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      }
    }
    // What a killed start left is whole after the next one, or already.
    const Outcome after = RunProgram(root_ / "bin" / "kubarix", {}, Environment());
    ASSERT_EQ(after.code, 0) << after.errors;
    EXPECT_EQ(ReadFile(a / "COMMAND.COM"), program);
    EXPECT_EQ(ReadFile(a / "KUBARIX.DOK"), std::string(200000, 'd'));
    EXPECT_EQ(Names(a), (std::vector<std::string>{"COMMAND.COM", "KUBAHOME.EXE", "KUBARIX.DOK"}));
    EXPECT_EQ(Names(root_ / "data" / "kubarix"),
              (std::vector<std::string>{"A", "C", "package-stamp"}));
  }
}

}  // namespace
}  // namespace kx::e2e::faults
