// The kubarix command's settings: kubarix.conf, the layers and their order,
// and values refused naming where they came from.
#include "kubarix/launch_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kubarix/command_line.h"
#include "tests/support/test_files.h"

namespace kx::launcher {
namespace {
namespace fs = std::filesystem;
using kx::testing::ScopedEnv;
using kx::testing::WriteFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LaunchSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = kx::testing::MakeTempFolder("kx-launch");
    conf_ = tmp_ / "kubarix.conf";
    for (const char* name :
         {"KUBARIX_PRINTER", "KUBARIX_SOUND", "KUBARIX_PAUSE_SCALE", "KUBARIX_DRIVE_C",
          "KUBARIX_DRIVE_D", "KUBARIX_DRIVE_A", "KUBARIX_COLORS"}) {
      saved_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // The message ApplySettings refuses with, empty when it takes them.
  static std::string Refusal(const std::vector<Setting>& settings) {
    try {
      ApplySettings(settings);
    } catch (const SettingError& e) {
      return e.what();
    }
    return {};
  }

  fs::path tmp_, conf_;
  std::vector<std::unique_ptr<ScopedEnv>> saved_;
};

TEST_F(LaunchSettingsTest, ConfigFileLinesAndComments) {
  WriteFile(conf_,
            "# my settings\n"
            "\n"
            "KUBARIX_SOUND=off\n"
            "  KUBARIX_PRINTER = |lp -d office  \r\n"
            "KUBARIX_DRIVE_D=/media/usb\n"
            "   # indented comment\n"
            "KUBARIX_PAUSE_SCALE=\n");
  const std::vector<Setting> s = ReadConfigFile(conf_);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].name, "KUBARIX_SOUND");
  EXPECT_EQ(s[0].value, "off");
  EXPECT_EQ(OriginText(s[0]), conf_.string() + " line 3");
  EXPECT_EQ(s[1].name, "KUBARIX_PRINTER");
  EXPECT_EQ(s[1].value, "|lp -d office");
  EXPECT_EQ(s[2].name, "KUBARIX_DRIVE_D");
  EXPECT_EQ(s[3].value, "");
  EXPECT_EQ(OriginText(s[3]), conf_.string() + " line 7");
  EXPECT_TRUE(ReadConfigFile(tmp_ / "missing.conf").empty());
  EXPECT_TRUE(ReadConfigFile({}).empty());
}

TEST_F(LaunchSettingsTest, ConfigFileLinesThatAreRefused) {
  const struct {
    std::string text;
    const char* said;
  } cases[] = {
      {"KUBARIX_SOUND=off\nsound off\n", "line 2: \"sound off\" is not of the form NAME=VALUE"},
      {"KUBARIX_SOUNDS=off\n",
       "line 1: KUBARIX_SOUNDS is not a setting of the package; did you mean KUBARIX_SOUND?"},
      {"kubarix_printer=x\n", "did you mean KUBARIX_PRINTER?"},
      {"KUBARIX_DRIVED=/x\n", "did you mean KUBARIX_DRIVE_D?"},
      {"\n\n=x\n", "line 3: \"=x\" names no setting; a line is NAME=VALUE"},
      {std::string("KUBARIX_PRINTER=/tmp/a\0b\n", 25),
       "line 1: the value of KUBARIX_PRINTER holds a NUL byte (\"/tmp/a\\x00b\")"},
      {"HOME=/tmp\n", "line 1: HOME is not a setting of the package (see"},
      {"KUBARIX_DRIVE_=x\n", "is not a setting"},
  };
  for (const auto& c : cases) {
    WriteFile(conf_, c.text);
    try {
      ReadConfigFile(conf_);
      ADD_FAILURE() << c.text;
    } catch (const SettingError& e) {
      EXPECT_THAT(e.what(), StartsWith(conf_.string()));
      EXPECT_THAT(e.what(), HasSubstr(c.said));
    }
  }
}

// Whatever stands where the file should be, the start neither waits nor
// goes on as if there were no settings.
TEST_F(LaunchSettingsTest, ConfigFileThatIsNoFileIsRefusedAtOnce) {
  fs::create_directories(tmp_ / "folder.conf");
  ASSERT_EQ(::mkfifo((tmp_ / "fifo.conf").c_str(), 0600), 0);
  const struct {
    fs::path path;
    const char* said;
  } cases[] = {
      {tmp_ / "folder.conf", ": is a folder"},
      {tmp_ / "fifo.conf", ": is not a regular file (a FIFO"},
  };
  for (const auto& c : cases) {
    try {
      ReadConfigFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const SettingError& e) {
      EXPECT_THAT(e.what(), StartsWith(c.path.string() + c.said));
    }
  }
}

// A settings file runs commands as the user (KUBARIX_PRINTER=|...): one
// that another user wrote, or could have, is refused as the data folders
// are, naming the folder or file and what to do.
TEST_F(LaunchSettingsTest, ConfigFileOthersCouldWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const uid_t other = 65534;
  const struct {
    const char* name;
    std::function<void(const fs::path& folder)> plant;
    const char* said;
  } cases[] = {
      {"folder others can write", [](const fs::path& f) { ::chmod(f.c_str(), 0777); },
       "the folder {F} can be written by other users (mode 0777)"},
      {"folder of another user",
       [&](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), other, other), 0); },
       "the folder {F} belongs to another user (uid 65534)"},
      {"folder above others can write",
       [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0777); },
       "which holds {F}, can be written by other users (mode 0777)"},
      {"file others can write",
       [](const fs::path& f) { ::chmod((f / "kubarix.conf").c_str(), 0666); },
       "the file {F}/kubarix.conf can be written by other users (mode 0666)"},
      {"file of another user",
       [&](const fs::path& f) {
         ASSERT_EQ(::chown((f / "kubarix.conf").c_str(), other, other), 0);
       },
       "the file {F}/kubarix.conf belongs to another user (uid 65534)"},
      {"link of another user",
       [&](const fs::path& f) {
         fs::rename(f / "kubarix.conf", f / "real.conf");
         fs::create_symlink(f / "real.conf", f / "kubarix.conf");
         ASSERT_EQ(::lchown((f / "kubarix.conf").c_str(), other, other), 0);
       },
       "the link {F}/kubarix.conf belongs to another user (uid 65534)"},
      {"link of the user's to a file in a folder others can write",
       [&](const fs::path& f) {
         fs::create_directories(f.parent_path() / "shared");
         ::chmod((f.parent_path() / "shared").c_str(), 0777);
         fs::rename(f / "kubarix.conf", f.parent_path() / "shared" / "real.conf");
         fs::create_symlink(f.parent_path() / "shared" / "real.conf", f / "kubarix.conf");
       },
       "/shared, which holds {F}/kubarix.conf, can be written by other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = kx::testing::MakeTempFolder("kx-conf");
    const fs::path folder = root / "config" / "kubarix";
    fs::create_directories(folder);
    ::chmod((root / "config").c_str(), 0755);
    ::chmod(folder.c_str(), 0700);
    WriteFile(folder / "kubarix.conf", "KUBARIX_PRINTER=|touch /tmp/kx-owned\n");
    ::chmod((folder / "kubarix.conf").c_str(), 0644);
    c.plant(folder);
    std::string said = c.said;
    said.replace(said.find("{F}"), 3, folder.string());
    try {
      ReadConfigFile(folder / "kubarix.conf");
      ADD_FAILURE() << "read";
    } catch (const SettingError& e) {
      EXPECT_THAT(e.what(), HasSubstr(said));
    }
    fs::remove_all(root);
  }
}

// A link of the user's own (settings kept with the user's other dotfiles)
// is followed.
TEST_F(LaunchSettingsTest, ConfigFileThroughTheUsersOwnLink) {
  WriteFile(tmp_ / "dotfiles.conf", "KUBARIX_SOUND=off\n");
  fs::create_directories(tmp_ / "config");
  fs::create_symlink(tmp_ / "dotfiles.conf", tmp_ / "config" / "kubarix.conf");
  const std::vector<Setting> s = ReadConfigFile(tmp_ / "config" / "kubarix.conf");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].value, "off");
  // A folder that is not there holds no settings, and is not made.
  EXPECT_TRUE(ReadConfigFile(tmp_ / "none" / "kubarix" / "kubarix.conf").empty());
  EXPECT_FALSE(fs::exists(tmp_ / "none"));
}

// A file far larger than settings take is refused before it is read: a
// sparse one of 4 GiB took 43 s and 8 GB of memory.
TEST_F(LaunchSettingsTest, ConfigFileLargerThanSettingsTakeIsRefusedUnread) {
  WriteFile(conf_, "KUBARIX_SOUND=off\n");
  ASSERT_EQ(::truncate(conf_.c_str(), off_t{4} << 30), 0);
  try {
    ReadConfigFile(conf_);
    ADD_FAILURE() << "read";
  } catch (const SettingError& e) {
    EXPECT_THAT(e.what(), HasSubstr(conf_.string() + ": is larger than 65536 bytes"));
  }
  // Up to the bound it is read.
  std::string most = "KUBARIX_SOUND=off\n";
  most += std::string(kLargestConfigFile - most.size(), '#');
  WriteFile(conf_, most);
  EXPECT_EQ(ReadConfigFile(conf_).size(), 1u);
}

TEST_F(LaunchSettingsTest, LongValuesAreCutInTheMessage) {
  // As long as a settings file may hold.
  const std::string huge(kLargestConfigFile - 64, '7');
  WriteFile(conf_, "KUBARIX_PAUSE_SCALE=" + huge + "x\n");
  const std::vector<Setting> settings = ReadConfigFile(conf_);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].value.size(), huge.size() + 1);
  const std::string message = Refusal(settings);
  EXPECT_THAT(message, HasSubstr("KUBARIX_PAUSE_SCALE=\"" + huge.substr(0, 80) + "… (" +
                                 std::to_string(huge.size() + 1) + " bytes in all)\""));
  EXPECT_THAT(message, HasSubstr("must be a number of 0 or more"));
  EXPECT_LT(message.size(), 400u);
  // A tiny factor is one.
  EXPECT_EQ(Refusal({{"KUBARIX_PAUSE_SCALE", "1e-320", "--pause-scale"}}), "");
}

TEST_F(LaunchSettingsTest, ConfigFileIsFoundThroughXdgOrHome) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(ConfigFilePath(), fs::path("/cfg/kubarix/kubarix.conf"));
  }
  ScopedEnv relative("XDG_CONFIG_HOME", "cfg");
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(ConfigFilePath(), fs::path("/home/u/.config/kubarix/kubarix.conf"));
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(ConfigFilePath(), fs::path());
}

TEST_F(LaunchSettingsTest, CommandLineBeatsEnvironmentBeatsFile) {
  const std::map<std::string, std::string> environment = {
      {"KUBARIX_SOUND", "on"}, {"KUBARIX_PRINTER", "/env.prn"}, {"PATH", "/bin"}};
  const std::vector<Setting> env = EnvironmentSettings([&](const std::string& name) {
    const auto it = environment.find(name);
    return it == environment.end() ? std::nullopt : std::optional(it->second);
  });
  ASSERT_EQ(env.size(), 2u);
  EXPECT_EQ(env[0].origin, "the environment");

  const std::vector<Setting> file = {{"KUBARIX_SOUND", "wav:/x.wav", "conf line 1"},
                                     {"KUBARIX_PAUSE_SCALE", "2", "conf line 2"},
                                     {"KUBARIX_PRINTER", "/conf.prn", "conf line 3"}};
  const std::vector<Setting> line = {{"KUBARIX_SOUND", "on", "--sound"},
                                     {"KUBARIX_SOUND", "off", "--sound"}};
  std::map<std::string, Setting> merged;
  for (const auto& s : MergeSettings(file, env, line)) {
    EXPECT_TRUE(merged.emplace(s.name, s).second) << "twice: " << s.name;
  }
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged["KUBARIX_SOUND"].value, "off");
  EXPECT_EQ(merged["KUBARIX_PRINTER"].value, "/env.prn");
  EXPECT_EQ(merged["KUBARIX_PRINTER"].origin, "the environment");
  EXPECT_EQ(merged["KUBARIX_PAUSE_SCALE"].value, "2");
  EXPECT_EQ(merged["KUBARIX_PAUSE_SCALE"].origin, "conf line 2");
}

TEST_F(LaunchSettingsTest, BadValuesAreRefusedNamingTheirOrigin) {
  const struct {
    Setting setting;
    const char* said;
  } cases[] = {
      {{"KUBARIX_SOUND", "loud", "kubarix.conf line 3"}, "kubarix.conf line 3: KUBARIX_SOUND="},
      // An option is named as typed, not by the setting it stands for.
      {{"KUBARIX_PAUSE_SCALE", "-1", "--pause-scale"}, "--pause-scale \"-1\" cannot be used"},
      {{"KUBARIX_PAUSE_SCALE", "1e-300x", "--pause-scale"}, "--pause-scale \"1e-300x\" cannot"},
      {{"KUBARIX_SOUND", "loud", "--sound"}, "--sound \"loud\" cannot be used"},
      {{"KUBARIX_PAUSE_SCALE", "x", "the environment"}, "the environment: KUBARIX_PAUSE_SCALE="},
      {{"KUBARIX_PRINTER", "|", "the environment"}, "the environment: KUBARIX_PRINTER="},
      {{"KUBARIX_DRIVE_D", "/no/such/folder", "--drive"}, "--drive: KUBARIX_DRIVE_D="},
      {{"KUBARIX_DRIVE_A", "/tmp", "--drive"}, "--drive: KUBARIX_DRIVE_A cannot be set"},
      {{"KUBARIX_EMULATOR_UNCONFINED", "maybe", "kubarix.conf line 2"},
       "kubarix.conf line 2: KUBARIX_EMULATOR_UNCONFINED=\"maybe\" cannot be used"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Refusal({c.setting}), StartsWith(c.said));
  }
}

TEST_F(LaunchSettingsTest, GoodValuesGoIntoTheEnvironmentAbsolute) {
  fs::create_directories(tmp_ / "usb");
  const fs::path old = fs::current_path();
  fs::current_path(tmp_);
  const std::string refusal = Refusal({{"KUBARIX_DRIVE_D", "usb", "--drive"},
                                       {"KUBARIX_PRINTER", "out.prn", "--printer"},
                                       {"KUBARIX_SOUND", "off", "--sound"},
                                       {"KUBARIX_PAUSE_SCALE", "0.5", "--pause-scale"}});
  fs::current_path(old);
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(std::string(std::getenv("KUBARIX_DRIVE_D")), (tmp_ / "usb").string());
  EXPECT_EQ(std::string(std::getenv("KUBARIX_PRINTER")), (tmp_ / "out.prn").string());
  EXPECT_EQ(std::string(std::getenv("KUBARIX_SOUND")), "off");
  EXPECT_EQ(std::string(std::getenv("KUBARIX_PAUSE_SCALE")), "0.5");
  ::unsetenv("KUBARIX_DRIVE_D");
}

// The colours' setting comes from kubarix.conf, the environment or
// --colors, the later winning; a value that cannot be used is refused
// naming where it came from, one that can reaches the programs.
TEST_F(LaunchSettingsTest, ColoursFromTheirThreeSources) {
  WriteFile(conf_, "KUBARIX_COLORS=terminal\n");
  const std::vector<Setting> file = ReadConfigFile(conf_);
  ASSERT_EQ(file.size(), 1u);
  const std::vector<Setting> env = EnvironmentSettings([](const std::string& name) {
    return name == "KUBARIX_COLORS" ? std::optional<std::string>("auto") : std::nullopt;
  });
  ASSERT_EQ(env.size(), 1u);
  const std::vector<std::string> args = {"--colors", "pc"};
  const std::vector<Setting> line = ParseCommandLine(args).settings;
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].origin, "--colors");
  const struct {
    const char* name;
    std::vector<Setting> file, env, line;
    const char* value;
  } cases[] = {
      {"the file alone", file, {}, {}, "terminal"},
      {"the environment over the file", file, env, {}, "auto"},
      {"the command line over both", file, env, line, "pc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Setting> merged = MergeSettings(c.file, c.env, c.line);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(Refusal(merged), "");
    EXPECT_EQ(std::string(std::getenv("KUBARIX_COLORS")), c.value);
  }
  // An option's value is named by the option, the others by the setting.
  for (const char* origin : {"kubarix.conf line 1", "the environment"}) {
    EXPECT_THAT(Refusal({{"KUBARIX_COLORS", "vga", origin}}),
                StartsWith(std::string(origin) + ": KUBARIX_COLORS=\"vga\" cannot be used"));
  }
  EXPECT_THAT(Refusal({{"KUBARIX_COLORS", "vga", "--colors"}}),
              StartsWith("--colors \"vga\" cannot be used"));
}

}  // namespace
}  // namespace kx::launcher
