// The host-side messages' pieces: values put into a translated text in the
// translation's order, the catalogue folder found from the setting, beside
// the program or where the package was installed.
#include "platform/host/host_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::ScopedEnv;
using kx::testing::WriteFile;

TEST(HostTextTest, FillPutsTheValuesWhereTheTextSays) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"{1}=\"{2}\" cannot be used", "A=\"b\" cannot be used"},
      // A translation may name them in another order, or one twice.
      {"{2} for {1}, again {2}", "b for A, again b"},
      // No value for {3}, and braces that are no place: left as they are.
      {"{3} {x} {} {1", "{3} {x} {} {1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fill(c.text, {"A", "b"}), c.want) << c.text;
  // A value that looks like a place is not filled again.
  EXPECT_EQ(Fill("{1} and {2}", {"{2}", "x"}), "{2} and x");
}

TEST(HostTextTest, CatalogueFolderFromTheSettingTheBinarysOwnTreeOrInstalled) {
  const fs::path root = MakeTempFolder("host-text");
  const fs::path bin = root / "x" / "bin";
  fs::create_directories(bin);
  const fs::path fromBin = "../share/locale";
  const fs::path installed = "/usr/share/locale";
  ScopedEnv noSetting(kLocaleDirVariable, nullptr);
  // Nothing in the binary's own tree: where the package was installed.
  EXPECT_EQ(FindLocaleDir(bin, fromBin, installed), installed);
  // A share/locale further up is not the binary's: a copy of it in
  // /tmp/x/bin takes nothing from /tmp/share/locale.
  WriteFile(root / "share" / "locale" / "de" / "LC_MESSAGES" / "kubarix.mo", "catalogue");
  WriteFile(root / "x" / "bin" / "share" / "locale" / "de" / "LC_MESSAGES" / "kubarix.mo", "c");
  EXPECT_EQ(FindLocaleDir(bin, fromBin, installed), installed);
  // The binary's own tree.
  fs::create_directories(root / "x" / "share" / "locale");
  EXPECT_EQ(FindLocaleDir(bin, fromBin, installed), root / "x" / "share" / "locale");
  // The setting wins; a relative one is no setting.
  {
    ScopedEnv setting(kLocaleDirVariable, "/somewhere/locale");
    EXPECT_EQ(FindLocaleDir(bin, fromBin, installed), "/somewhere/locale");
  }
  {
    ScopedEnv setting(kLocaleDirVariable, "locale");
    EXPECT_EQ(FindLocaleDir(bin, fromBin, installed), root / "x" / "share" / "locale");
  }
  fs::remove_all(root);
}

TEST(HostTextTest, OnlyLanguageNamesOfTheUsualForm) {
  for (const char* name : {"de", "de_DE.UTF-8", "C.UTF-8", "sr@latin", "ca_ES@valencia", "en-GB"}) {
    EXPECT_TRUE(IsLanguageName(name)) << name;
  }
  for (const char* name : {"", "..", ".", "../../../../tmp/x/xx", "/tmp/x", "de/../../x", "de:fr",
                           "_de", "1de", "de DE", "de\x1b"}) {
    EXPECT_FALSE(IsLanguageName(name)) << name;
  }
}

// A start looks for the catalogues only when it has something to say, and
// then once.
TEST(HostTextTest, LanguageChosenOnTheFirstTextOnly) {
  const fs::path root = MakeTempFolder("host-text-lazy");
  int looks = 0;
  UseHostLanguageOnFirstText([&] {
    ++looks;
    return root;
  });
  EXPECT_EQ(looks, 0);
  EXPECT_STREQ(HostText("the terminal was closed"), "the terminal was closed");
  EXPECT_STREQ(HostText("{1} file", "{1} files", 2), "{1} files");
  EXPECT_EQ(looks, 1);
  fs::remove_all(root);
}

// The first message is most often about errno: choosing its language on
// the way must neither change errno nor, when it fails, lose the message.
TEST(HostTextTest, ChoosingTheLanguageKeepsErrnoAndNeverLosesTheMessage) {
  const struct {
    const char* name;
    std::function<fs::path()> localeDir;
  } cases[] = {
      {"a search that leaves its own errno",
       [] {
         errno = ENOENT;
         return fs::path("/nonexistent/locale");
       }},
      {"a search that fails", []() -> fs::path { throw std::bad_alloc(); }},
  };
  for (const auto& c : cases) {
    UseHostLanguageOnFirstText(c.localeDir);
    errno = EACCES;
    EXPECT_STREQ(HostText("the terminal was closed"), "the terminal was closed") << c.name;
    EXPECT_EQ(errno, EACCES) << c.name;
    // Nothing is left half chosen for the next message.
    EXPECT_STREQ(HostText("the terminal was closed"), "the terminal was closed") << c.name;
  }
}

// The C library's error text is made after the language is chosen, so a
// message and its reason come in one language whatever the order in which
// the compiler makes them.
TEST(HostTextTest, ErrorTextChoosesTheLanguageFirst) {
  int looks = 0;
  UseHostLanguageOnFirstText([&] {
    ++looks;
    return fs::path("/nonexistent/locale");
  });
  EXPECT_EQ(HostErrorText(EACCES), std::strerror(EACCES));
  EXPECT_EQ(looks, 1);
}

}  // namespace
}  // namespace kx
