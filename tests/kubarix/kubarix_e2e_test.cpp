// The kubarix command as installed by `cmake --install` into a scratch
// prefix, run in a pseudo-terminal from a fresh home: the start menu, the
// user's own copy of the package, files that outlive a new package, and
// its refusals in the user's language.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_text.h"
#include "tests/e2e/install_answers.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::ReadFile;
using kx::testing::WriteFile;

const std::string kMenuTitle = " START-Menü des KUBARIX - Programm-Paketes ";

// Output and exit code of a shell command line.
std::pair<std::string, int> Capture(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class KubarixCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new fs::path(MakeTempDir("kubarix-prefix"));
    const auto [output, code] =
        Capture(std::string("'") + KX_CMAKE_COMMAND + "' --install '" + KX_BUILD_DIR +
                "' --prefix '" + prefix_->string() + "' 2>&1");
    installed_ = code == 0;
    if (!installed_) std::fputs(output.c_str(), stderr);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*prefix_);
    delete prefix_;
  }
  void SetUp() override {
    ASSERT_TRUE(installed_) << "cmake --install failed";
    home_ = MakeTempDir("kubarix-home");
    data_ = home_ / ".local" / "share" / "kubarix";
    options_.program = *prefix_ / "bin" / "kubarix";
    options_.cwd = home_;
    options_.env = {{"HOME", home_.string()},
                    {"XDG_DATA_HOME", std::nullopt},
                    {"XDG_STATE_HOME", std::nullopt},
                    {"XDG_CONFIG_HOME", std::nullopt},
                    {"COMSPEC", std::nullopt},
                    {"KUBARIX_PRINTER", std::nullopt},
                    {"KUBARIX_PACKAGE_DIR", std::nullopt}};
    for (char d = 'A'; d <= 'Z'; ++d) {
      options_.env.push_back({std::string("KUBARIX_DRIVE_") + d, std::nullopt});
    }
  }
  void TearDown() override { fs::remove_all(home_); }

  static fs::path PackageCopy() { return *prefix_ / "lib" / "games" / "kubarix"; }

  // Waits for the menu, bar on item 1, and leaves it by its last item.
  static void LeaveMenu(PtySession& s) {
    ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << s.Output();
    ASSERT_TRUE(s.WaitForText(13, 5, "►"));
    s.WaitQuiet();
    ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
    EXPECT_EQ(s.WaitForExit(), 0);
  }

  static inline fs::path* prefix_ = nullptr;
  static inline bool installed_ = false;
  fs::path home_, data_;
  SessionOptions options_;
};

TEST_F(KubarixCommandTest, HelpAndVersion) {
  const std::string command = (*prefix_ / "bin" / "kubarix").string();
  const auto [version, versionCode] = Capture("'" + command + "' --version");
  EXPECT_EQ(versionCode, 0);
  EXPECT_EQ(version, std::string("kubarix ") + KX_VERSION + "\n");
  const auto [help, helpCode] = Capture("'" + command + "' --help");
  EXPECT_EQ(helpCode, 0);
  EXPECT_TRUE(help.starts_with("usage: kubarix")) << help;
  const auto [nothing, usageCode] = Capture("'" + command + "' --bogus 2>/dev/null");
  EXPECT_EQ(usageCode, 2);
  EXPECT_EQ(nothing, "");
}

// kubarix --sound-check names what plays the sound and plays a tone
// through ALSA: here into a file device of an ALSA configuration of the
// test's own, or onto a device that configuration does not have.
TEST_F(KubarixCommandTest, SoundCheckNamesWhatPlaysTheSoundAndPlaysATone) {
  struct Case {
    const char* name;
    const char* configuration;  // ALSA's whole configuration; {FILE}: where the device writes
    int code;
    const char* says;
    bool played;
  };
  const Case cases[] = {
      {"a file device",
       "pcm.default { type file slave.pcm { type null } file \"{FILE}\" format \"raw\" }\n", 0,
       "The tone went to the sound system through", true},
      {"no default device", "pcm.other { type null }\n", 1,
       "ALSA cannot open its device \"default\"", false},
  };
  const std::string command = (*prefix_ / "bin" / "kubarix").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path played = home_ / "played.raw";
    std::string configuration = c.configuration;
    if (const auto at = configuration.find("{FILE}"); at != std::string::npos) {
      configuration.replace(at, 6, played.string());
    }
    WriteFile(home_ / "asound.conf", configuration);
    const auto [said, code] =
        Capture("env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME='" + home_.string() +
                "' XDG_RUNTIME_DIR='" + home_.string() + "' ALSA_CONFIG_PATH='" +
                (home_ / "asound.conf").string() + "' '" + command + "' --sound-check 2>&1");
    EXPECT_EQ(code, c.code) << said;
    EXPECT_NE(said.find("found ALSA_CONFIG_PATH=" + (home_ / "asound.conf").string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("libasound.so.2, device \"default\""), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // A second of 440 Hz at 48000 samples a second, 16 bits each.
    EXPECT_EQ(fs::exists(played) && fs::file_size(played) >= 96000, c.played);
    fs::remove(played);
  }
}

// The messages of the command and its programs follow the locale as gettext
// does, from the installed catalogue. A fresh Debian has no de_DE locale but
// C.UTF-8: LANG=de_DE.UTF-8 must still choose German there, and
// LANGUAGE=de chooses it in any locale but C (as gettext has it).
struct LanguageCase {
  const char* name;
  const char* environment;  // for env -i
  const char* firstWord;    // of --help
};

class KubarixLanguageTest : public KubarixCommandTest,
                            public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(KubarixLanguageTest, HelpAndMessagesInTheUsersLanguage) {
  const LanguageCase& c = GetParam();
  const std::string command = std::string("env -i PATH=/usr/bin:/bin HOME='") + home_.string() +
                              "' " + c.environment + " '" +
                              (*prefix_ / "bin" / "kubarix").string() + "'";
  const auto [help, helpCode] = Capture(command + " --help");
  EXPECT_EQ(helpCode, 0);
  EXPECT_TRUE(help.starts_with(std::string(c.firstWord) + ": kubarix")) << help;
  // One screen of the smallest terminal the programs run on.
  int lines = 0;
  for (const char ch : help) lines += ch == '\n';
  EXPECT_LE(lines, 25) << help;
  const bool german = std::string_view(c.firstWord) == "Aufruf";
  const auto [refusal, refusalCode] = Capture(command + " --bogus 2>&1");
  EXPECT_EQ(refusalCode, 2);
  EXPECT_EQ(refusal, german ? "kubarix: unbekannte Option --bogus (siehe kubarix --help)\n"
                            : "kubarix: unknown option --bogus (see kubarix --help)\n");
}

INSTANTIATE_TEST_SUITE_P(
    , KubarixLanguageTest,
    ::testing::Values(
        LanguageCase{"GermanLocaleThatIsNotGenerated", "LANG=de_DE.UTF-8", "Aufruf"},
        LanguageCase{"GermanAllCategories", "LC_ALL=de_DE.UTF-8 LANG=en_US.UTF-8", "Aufruf"},
        LanguageCase{"LanguageInCUtf8", "LANG=C.UTF-8 LANGUAGE=de", "Aufruf"},
        LanguageCase{"English", "LANG=en_US.UTF-8", "usage"},
        LanguageCase{"NoLocaleAtAll", "", "usage"},
        LanguageCase{"LanguageIgnoredInTheCLocale", "LC_ALL=C LANGUAGE=de", "usage"},
        LanguageCase{"MessagesCategoryWins", "LANG=de_DE.UTF-8 LC_MESSAGES=C", "usage"}),
    [](const ::testing::TestParamInfo<LanguageCase>& param) { return param.param.name; });

// What the command refuses, it says in the user's language: each message
// whole, in English without a locale and in German with LANGUAGE=de. {1}
// stands for the home folder, which holds a folder others can write
// ("offen") and a settings folder whose file has a line of no setting
// ("falsch").
struct RefusalCase {
  const char* name;
  const char* environment;  // for env -i, after HOME
  const char* arguments;
  int code;
  const char* english;
  const char* german;
};

class KubarixRefusalTest : public KubarixCommandTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(KubarixRefusalTest, SaysWhyInTheUsersLanguage) {
  const RefusalCase& c = GetParam();
  fs::create_directory(home_ / "offen");
  fs::permissions(home_ / "offen", fs::perms::all);
  fs::create_directories(home_ / "falsch" / "kubarix");
  WriteFile(home_ / "falsch" / "kubarix" / "kubarix.conf", "sound off\n");
  const std::string home = home_.string();
  for (const auto& [language, said] :
       {std::pair{"", c.english}, std::pair{"LANG=C.UTF-8 LANGUAGE=de", c.german}}) {
    SCOPED_TRACE(language);
    const auto [output, code] =
        Capture("env -i PATH=/usr/bin:/bin HOME='" + home + "' " + language + " " +
                Fill(c.environment, {home}) + " '" + (*prefix_ / "bin" / "kubarix").string() +
                "' " + Fill(c.arguments, {home}) + " 2>&1 </dev/null");
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(output, Fill(said, {home}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , KubarixRefusalTest,
    ::testing::Values(
        RefusalCase{"LesenOfAFileInAFolderThatIsNotThere", "", "lesen '{1}/nirgends/notiz.txt'", 1,
                    "kubarix: {1}/nirgends/notiz.txt: no such file\n",
                    "kubarix: {1}/nirgends/notiz.txt: Datei nicht gefunden\n"},
        RefusalCase{"LesenOfAFileGivenAsAFolder", "", "lesen '{1}/falsch/kubarix/kubarix.conf/'", 1,
                    "kubarix: {1}/falsch/kubarix/kubarix.conf/: a file stands where the path "
                    "needs a folder\n",
                    "kubarix: {1}/falsch/kubarix/kubarix.conf/: wo der Pfad einen Ordner braucht, "
                    "steht eine Datei\n"},
        RefusalCase{"LesenInAWorkingFolderThatWasDeleted",
                    "sh -c 'mkdir {1}/weg && cd {1}/weg && rmdir ../weg && exec \"$0\" \"$@\"'",
                    "lesen ./notiz.txt", 1,
                    "kubarix: The working folder was deleted. Change to a folder that exists and "
                    "start again.\n",
                    "kubarix: Der Arbeitsordner wurde gelöscht. Wechseln Sie in einen vorhandenen "
                    "Ordner und starten Sie neu.\n"},
        RefusalCase{"DataFolderInAFolderOthersCanWrite", "XDG_DATA_HOME='{1}/offen'", "", 1,
                    "kubarix: the folder {1}/offen, which holds {1}/offen/kubarix, can be written "
                    "by other users (mode 0777), who could put other files in place of yours; "
                    "kubarix does not use it: set XDG_DATA_HOME to a folder of your own\n",
                    "kubarix: der Ordner {1}/offen, der {1}/offen/kubarix enthält, ist für andere "
                    "Benutzer beschreibbar (Modus 0777), die andere Dateien an die Stelle Ihrer "
                    "Dateien setzen könnten; kubarix verwendet ihn nicht: setzen Sie "
                    "XDG_DATA_HOME auf einen eigenen Ordner\n"},
        RefusalCase{"ALineOfTheSettingsFile", "XDG_CONFIG_HOME='{1}/falsch'", "", 1,
                    "kubarix: {1}/falsch/kubarix/kubarix.conf line 1: \"sound off\" is not of the "
                    "form NAME=VALUE\n",
                    "kubarix: {1}/falsch/kubarix/kubarix.conf Zeile 1: „sound off“ hat nicht die "
                    "Form NAME=WERT\n"},
        RefusalCase{"DriveAFromTheEnvironment", "KUBARIX_DRIVE_A=/tmp", "", 1,
                    "kubarix: the environment: KUBARIX_DRIVE_A cannot be set here: drive A: is "
                    "your own copy of the package; give your folder another drive letter\n",
                    "kubarix: die Umgebung: KUBARIX_DRIVE_A kann hier nicht gesetzt werden: "
                    "Laufwerk A: ist Ihre eigene Kopie des Pakets; geben Sie Ihrem Ordner einen "
                    "anderen Laufwerksbuchstaben\n"},
        RefusalCase{"AProgramItDoesNotHold", "", "--program=NOSUCH /x", 127,
                    "kubarix: NOSUCH is not a program of this kubarix\n",
                    "kubarix: NOSUCH ist kein Programm dieses kubarix\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

// Runs `program` with exactly `args` and `env`; what it writes on standard
// output and error, and its exit code.
std::pair<std::string, int> RunExactly(const fs::path& program,
                                       const std::vector<std::string>& args,
                                       const std::vector<std::string>& env) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {"", -1};
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(pipeFds[1], 1);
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
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// No message of the host sends a byte the terminal would act on: a value
// from the command line, the environment or the settings file, and a file
// name given to lesen, are shown with their control bytes as \xNN, in
// every path a message takes (the command's own, a program's, the
// package-program table's).
struct ControlBytesCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;  // besides HOME and PATH
  const char* conf;              // the settings file, where one is written
  const char* shown;             // in what is said, {1} the home folder
};

class KubarixControlBytesTest : public KubarixCommandTest,
                                public ::testing::WithParamInterface<ControlBytesCase> {};

TEST_P(KubarixControlBytesTest, AreShownAsHexNeverSent) {
  const ControlBytesCase& c = GetParam();
  if (c.conf != nullptr) {
    fs::create_directories(home_ / ".config" / "kubarix");
    WriteFile(home_ / ".config" / "kubarix" / "kubarix.conf", c.conf);
  }
  std::vector<std::string> env = {"HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
  env.insert(env.end(), c.env.begin(), c.env.end());
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, {home_.string()}));
  const auto [said, code] = RunExactly(*prefix_ / "bin" / "kubarix", args, env);
  EXPECT_NE(code, 0);
  for (const char ch : said) {
    const auto byte = static_cast<unsigned char>(ch);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F))
        << "byte " << int(byte) << ": " << said;
  }
  EXPECT_NE(said.find(Fill(c.shown, {home_.string()})), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    , KubarixControlBytesTest,
    ::testing::Values(
        ControlBytesCase{"AnUnknownProgram",
                         {"\x1b]0;owned\a"},
                         {},
                         nullptr,
                         "unknown program \"\\x1B]0;owned\\x07\""},
        ControlBytesCase{
            "AnOption", {"--sound", "\x1b[2J"}, {}, nullptr, "--sound \"\\x1B[2J\" cannot be used"},
        ControlBytesCase{
            "AnUnknownOption", {"--\x1b[2J"}, {}, nullptr, "unknown option --\\x1B[2J"},
        ControlBytesCase{"TheEnvironment",
                         {},
                         {"KUBARIX_SOUND=\x1b[2J"},
                         nullptr,
                         "KUBARIX_SOUND=\"\\x1B[2J\" cannot be used"},
        ControlBytesCase{"AFolderOfTheEnvironment",
                         {},
                         {"KUBARIX_DRIVE_D=/\x1b[2J"},
                         nullptr,
                         "KUBARIX_DRIVE_D=\"/\\x1B[2J\""},
        ControlBytesCase{"TheSettingsFile",
                         {},
                         {},
                         "KUBARIX_SOUND=\x1b]0;x\x9b\n",
                         "KUBARIX_SOUND=\"\\x1B]0;x\\x9B\" cannot be used"},
        ControlBytesCase{"AC1ControlInUtf8",
                         {},
                         {"KUBARIX_SOUND=a\xc2\x9b"
                          "2Jb"},
                         nullptr,
                         "KUBARIX_SOUND=\"a\\xC2\\x9B2Jb\" cannot be used"},
        ControlBytesCase{"AFileForLesen",
                         {"lesen", "{1}/\x1b[2J/notiz.txt"},
                         {},
                         nullptr,
                         "{1}/\\x1B[2J/notiz.txt: no such file"},
        ControlBytesCase{"AProgramOfTheTable",
                         {"--program=\x1b[2J", "/x"},
                         {},
                         nullptr,
                         "kubarix: \\x1B[2J is not a program of this kubarix"}),
    [](const ::testing::TestParamInfo<ControlBytesCase>& param) { return param.param.name; });

// kubarix lesen with the user's own DOS LESEN.COM in A: (the original, put
// in place of ours) runs it in the DOS emulator as the start menu does; the
// kernel cannot run it ("Exec format error").
TEST_F(KubarixCommandTest, LesenRunsTheUsersOwnDosProgramInTheEmulator) {
  {
    PtySession s(options_);
    ASSERT_NO_FATAL_FAILURE(LeaveMenu(s));
  }
  WriteFile(data_ / "A" / "LESEN.COM", std::string("\xb4\x4c\xcd\x21", 4));
  options_.args = {"lesen", "KUBARIX.DOK"};
  options_.env.push_back({"KUBARIX_DOS_EMULATOR", "off"});
  PtySession s(options_);
  ASSERT_TRUE(s.WaitForText(1, 1, "A:\\LESEN.COM ist ein DOS-Programm")) << s.Output();
  EXPECT_TRUE(s.WaitForText(1, 2, "Der DOS-Emulator ist abgeschaltet")) << s.Output();
  s.Type("\r");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(s.Output().find("Exec format error"), std::string::npos) << s.Output();
}

TEST_F(KubarixCommandTest, InstallThroughTheMenuKeepsTheConfigurationAcrossStarts) {
  {
    PtySession s(options_);
    ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << s.Output();
    ASSERT_TRUE(s.WaitForText(13, 5, "►"));
    s.WaitQuiet();
    s.TypeKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(s.WaitForText(12, 7, "►"));
    s.TypeKey(VTERM_KEY_ENTER);
    ASSERT_NO_FATAL_FAILURE(AnswerInstallPages(s));
    EXPECT_EQ(s.RowText(23, 1, 18), " ►A:\\KUBARIX.CFG◄ ");
    s.Type("\r");
    ASSERT_NO_FATAL_FAILURE(LeaveMenu(s));
  }
  const std::string config("\x4B\x01\x4D\x01\x48\x01\x50\x01\x01\x01\x01\x02\x00", 13);
  EXPECT_EQ(ReadFile(data_ / "A" / "KUBARIX.CFG"), config);
  EXPECT_TRUE(fs::is_directory(data_ / "C"));

  // A newer package: its document comes in, the user's files stay.
  WriteFile(data_ / "A" / "WALHALLA.DAT", "my own hall of fame");
  const std::string document = ReadFile(PackageCopy() / "KUBARIX.DOK");
  WriteFile(PackageCopy() / "KUBARIX.DOK", document + "Neu!\r\n");
  {
    PtySession s(options_);
    ASSERT_NO_FATAL_FAILURE(LeaveMenu(s));
  }
  WriteFile(PackageCopy() / "KUBARIX.DOK", document);
  EXPECT_EQ(ReadFile(data_ / "A" / "KUBARIX.CFG"), config);
  EXPECT_EQ(ReadFile(data_ / "A" / "WALHALLA.DAT"), "my own hall of fame");
  EXPECT_EQ(ReadFile(data_ / "A" / "KUBARIX.DOK"), document + "Neu!\r\n");
}

// Prints into the default printer file, which nobody named: once the menu
// has given the terminal back, one line tells where the printout is, however
// often the menu printed; the next start of the menu tells it again at its
// first print, and a start that printed nothing says nothing.
TEST_F(KubarixCommandTest, WhereThePrintoutWentIsToldOnceAfterTheMenu) {
  const fs::path printout = home_ / ".local" / "state" / "kubarix" / "kubarix-printer.txt";
  const std::string told = "The printout is in " + printout.string();
  // The menu's item 6 (the document to the printer), `prints` times.
  const auto run = [&](int prints) {
    PtySession s(options_);
    EXPECT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << s.Output();
    EXPECT_TRUE(s.WaitForText(13, 5, "►"));
    s.WaitQuiet();
    for (int i = 0; i < prints; ++i) {
      s.TypeKey(VTERM_KEY_UP);
      s.TypeKey(VTERM_KEY_UP);
      EXPECT_TRUE(s.WaitForText(18, 15, "►")) << s.Output();
      s.TypeKey(VTERM_KEY_ENTER);
      EXPECT_TRUE(s.WaitForText(13, 5, "►")) << s.Output();
      s.WaitQuiet();
    }
    LeaveMenu(s);
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += s.RowText(row);
    return std::make_pair(screen, s.Output());
  };
  const std::string document = ReadFile(PackageCopy() / "KUBARIX.DOK");
  const struct {
    int prints;
    bool tells;
  } starts[] = {{2, true}, {0, false}, {1, true}};
  std::size_t printed = 0;
  for (const auto& start : starts) {
    SCOPED_TRACE(start.prints);
    const auto [screen, output] = run(start.prints);
    printed += static_cast<std::size_t>(start.prints);
    EXPECT_EQ(ReadFile(printout).size(), printed * document.size());
    const std::size_t first = output.find(told);
    EXPECT_EQ(first != std::string::npos, start.tells) << output;
    if (first != std::string::npos) {
      EXPECT_EQ(output.find(told, first + 1), std::string::npos) << "told twice: " << output;
      EXPECT_NE(screen.find("iconv -f CP437 -t UTF-8"), std::string::npos) << screen;
    }
  }
}

TEST_F(KubarixCommandTest, HeroshowListsTheSeedHallOfFame) {
  options_.args = {"heroshow"};
  PtySession s(options_);
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  ")) << s.Output();
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, "  Ausgabe auf   < D >rucker"));
  bool first = false;
  bool last = false;
  for (int row = 1; row <= 25; ++row) {
    const std::string text = s.RowText(row);
    first = first || (text.find("Kubix-Karl") != std::string::npos &&
                      text.find("48730") != std::string::npos);
    last = last || text.find("Anfänger") != std::string::npos;
  }
  EXPECT_TRUE(first && last);
  s.Type("a");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(fs::file_size(data_ / "A" / "WALHALLA.TXT"), 1116u);
  EXPECT_EQ(ReadFile(data_ / "A" / "WALHALLA.DAT"), ReadFile(PackageCopy() / "WALHALLA.DAT"));
}

TEST_F(KubarixCommandTest, LesenShowsAHostFileAndItsUtf8AsTheCodePageShowsIt) {
  // A note written on the host in UTF-8, umlauts and a frame in it; given
  // by a name from the working folder and by its whole path (as the shell
  // makes ~/notiz.txt).
  fs::create_directory(home_ / "texte");
  WriteFile(home_ / "texte" / "notiz.txt",
            "Gr\u00fc\u00dfe aus dem Norden\n\u2554\u2550\u2550\u2557\n");
  for (const std::string& argument :
       {std::string("texte/notiz.txt"), (home_ / "texte" / "notiz.txt").string()}) {
    SCOPED_TRACE(argument);
    options_.args = {"lesen", argument};
    PtySession s(options_);
    ASSERT_TRUE(s.WaitForText(1, 1, " LESEN  D:\\NOTIZ.TXT")) << s.Output();
    s.WaitQuiet();
    EXPECT_EQ(s.RowText(1, 44, 80), "Zeile 1 von 2   Spalte 1   F7 Suchen ");
    EXPECT_EQ(s.RowText(2, 1, 24), "Grüße aus dem Norden    ");
    EXPECT_EQ(s.RowText(3, 1, 5), "╔══╗ ");
    s.TypeKey(VTERM_KEY_ESCAPE);
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  // A bare name that is no host file: a DOS path on the drives. A path of
  // the host to a file that is not there: its folder is a drive all the
  // same, and LESEN names the file it cannot find.
  for (const auto& [argument, shown] :
       {std::pair{"fehlt.txt", "fehlt.txt   "}, std::pair{"texte/fehlt.txt", "D:\\FEHLT.TXT"}}) {
    SCOPED_TRACE(argument);
    options_.args = {"lesen", argument};
    PtySession s(options_);
    ASSERT_TRUE(s.WaitForText(16, 13, "Datei nicht gefunden")) << s.Output();
    EXPECT_EQ(s.RowText(12, 16, 27), shown);
  }
}

// A working folder deleted under the shell matters only to a file named
// from it: a whole host path, a DOS path and a bare name (a DOS path there)
// are shown all the same.
TEST_F(KubarixCommandTest, LesenOfAPathThatNeedsNoWorkingFolderInADeletedOne) {
  WriteFile(home_ / "notiz.txt", "Hallo\n");
  for (const auto& [argument, title] :
       {std::pair{(home_ / "notiz.txt").string(), std::string(" LESEN  D:\\NOTIZ.TXT")},
        std::pair{std::string("A:\\KUBARIX.DOK"), std::string(" LESEN  A:\\KUBARIX.DOK")},
        std::pair{std::string("KUBARIX.DOK"), std::string(" LESEN  KUBARIX.DOK")}}) {
    SCOPED_TRACE(argument);
    SessionOptions options = options_;
    options.program = "/bin/sh";
    options.args = {"-c", "mkdir weg && cd weg && rmdir ../weg && exec \"$0\" \"$@\"",
                    options_.program.string(), "lesen", argument};
    PtySession s(options);
    ASSERT_TRUE(s.WaitForText(1, 1, title)) << s.Output();
    s.WaitQuiet();
    s.TypeKey(VTERM_KEY_ESCAPE);
    EXPECT_EQ(s.WaitForExit(), 0);
  }
}

TEST_F(KubarixCommandTest, ABadSettingIsRefusedBeforeAnythingIsDrawn) {
  fs::create_directories(home_ / ".config" / "kubarix");
  WriteFile(home_ / ".config" / "kubarix" / "kubarix.conf",
            "# sound\nKUBARIX_SOUND=loud\nKUBARIX_PAUSE_SCALE=0\n");
  options_.env.push_back({"KUBARIX_SOUND", std::nullopt});
  PtySession s(options_);
  EXPECT_EQ(s.WaitForExit(), 1);
  s.WaitQuiet();
  EXPECT_NE(s.Output().find("kubarix.conf line 2: KUBARIX_SOUND=\"loud\" cannot be used"),
            std::string::npos)
      << s.Output();
  EXPECT_EQ(s.Output().find("\x1b["), std::string::npos) << s.Output();

  // The command line wins over the file.
  options_.args = {"--sound", "off"};
  PtySession s2(options_);
  ASSERT_NO_FATAL_FAILURE(LeaveMenu(s2));
}

}  // namespace
}  // namespace kx::e2e
