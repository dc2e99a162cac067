// The message catalogues: a language is a name, never a path; a damaged
// catalogue, or one that others could change, is never handed to the C
// library's gettext (which reads it by the offsets in it and crashed on
// some); a translation's control bytes are shown as \xNN.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_text.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::ScopedEnv;
using kx::testing::WriteFile;

constexpr const char* kClosed = "the terminal was closed";

void PutWord(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A GNU catalogue (.mo, little-endian, no hash table) of the translations,
// with the header entry gettext wants first.
std::string Catalogue(std::vector<std::pair<std::string, std::string>> entries) {
  entries.insert(entries.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
  // Sorted: without a hash table gettext finds them by bisection.
  std::sort(entries.begin(), entries.end());
  const std::size_t n = entries.size();
  std::string bytes(28 + 16 * n, '\0');
  PutWord(bytes, 0, 0x950412DE);
  PutWord(bytes, 8, static_cast<std::uint32_t>(n));
  PutWord(bytes, 12, 28);
  PutWord(bytes, 16, static_cast<std::uint32_t>(28 + 8 * n));
  for (int side = 0; side < 2; ++side) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& text = side == 0 ? entries[i].first : entries[i].second;
      const std::size_t desc = 28 + 8 * n * static_cast<std::size_t>(side) + 8 * i;
      PutWord(bytes, desc, static_cast<std::uint32_t>(text.size()));
      PutWord(bytes, desc + 4, static_cast<std::uint32_t>(bytes.size()));
      bytes += text;
      bytes += '\0';
    }
  }
  return bytes;
}

// Gives the catalogue a hash table of these places, after its strings.
void PutHashTable(std::string& bytes, const std::vector<std::uint32_t>& places) {
  while (bytes.size() % 4 != 0) bytes += '\0';
  const std::size_t at = bytes.size();
  bytes.resize(at + 4 * places.size());
  for (std::size_t i = 0; i < places.size(); ++i) PutWord(bytes, at + 4 * i, places[i]);
  PutWord(bytes, 20, static_cast<std::uint32_t>(places.size()));
  PutWord(bytes, 24, static_cast<std::uint32_t>(at));
}

// A folder of catalogues with `bytes` as the German one, and the
// environment of a user who wants German.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeTempFolder("kx-catalogue"); }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Plant(const fs::path& localeDir, const std::string& language, const std::string& bytes) {
    const fs::path file = localeDir / language / "LC_MESSAGES" / "kubarix.mo";
    fs::create_directories(file.parent_path());
    WriteFile(file, bytes);
    ::chmod(file.c_str(), 0644);
    return file;
  }

  fs::path root_;
  ScopedEnv lcAll_{"LC_ALL", nullptr};
  ScopedEnv lcMessages_{"LC_MESSAGES", nullptr};
};

TEST_F(CatalogueTest, ASoundCatalogueTranslatesAndItsControlBytesAreShown) {
  const fs::path locale = root_ / "locale";
  Plant(locale, "de",
        Catalogue({{"{1} file", std::string("{1} Datei\0{1} Dateien\x1b[2J", 25)},
                   {kClosed, "\x1b]0;owned\x07 zu"}}));
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "C.UTF-8");
  UseHostLanguage(locale);
  EXPECT_STREQ(HostText(kClosed), "\\x1B]0;owned\\x07 zu");
  EXPECT_STREQ(HostText("{1} file", "{1} files", 1), "{1} Datei");
  EXPECT_STREQ(HostText("{1} file", "{1} files", 2), "{1} Dateien\\x1B[2J");
}

// LANG names a folder beside the catalogues to a gettext that takes it as a
// language: "../planted/xx" loaded whatever another user put there.
TEST_F(CatalogueTest, ALanguageThatIsAPathLoadsNoCatalogue) {
  const fs::path locale = root_ / "locale";
  fs::create_directories(locale);
  Plant(root_ / "planted", "xx", Catalogue({{kClosed, "PLANTED"}}));
  const struct {
    const char* variable;
    const char* value;
  } cases[] = {
      {"LANG", "../planted/xx"},
      {"LANGUAGE", "../planted/xx"},
      {"LANGUAGE", "de:../planted/xx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    ScopedEnv language("LANGUAGE", nullptr);
    ScopedEnv lang("LANG", "C.UTF-8");
    ScopedEnv set(c.variable, c.value);
    UseHostLanguage(locale);
    EXPECT_STREQ(HostText(kClosed), kClosed);
    if (const char* left = std::getenv("LANGUAGE")) {
      EXPECT_EQ(std::string(left).find('/'), std::string::npos) << left;
    }
  }
}

// Each damage a catalogue's header or tables can take. Those of the header
// made the C library's gettext read far outside the file and crash.
struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
};

const Damage kDamages[] = {
    {"no magic number", [](std::string& b) { PutWord(b, 0, 0x12345678); }},
    {"a revision not known", [](std::string& b) { PutWord(b, 4, 0x00020000); }},
    // A minor revision has system-dependent strings, whose tables gettext
    // finds by offsets past the header it was given (a fuzzer's find).
    {"a minor revision", [](std::string& b) { PutWord(b, 4, 0x00000010); }},
    {"ever so many strings", [](std::string& b) { PutWord(b, 8, 0x7FFFFFFF); }},
    {"originals past the end", [](std::string& b) { PutWord(b, 12, 0xFFFFFFF0); }},
    {"translations past the end", [](std::string& b) { PutWord(b, 16, 0x10000000); }},
    {"tables not aligned", [](std::string& b) { PutWord(b, 12, 29); }},
    {"a hash table past the end",
     [](std::string& b) {
       PutWord(b, 20, 0x01000000);
       PutWord(b, 24, 28);
     }},
    {"a hash table naming strings it has not",
     [](std::string& b) {
       PutHashTable(b, {0, 0xFFFFFFFF, 0});
     }},
    // A hash table gettext searches for ever for a text it lacks.
    {"a hash table with no empty place",
     [](std::string& b) {
       PutHashTable(b, {1, 2, 1, 2, 1});
     }},
    {"a hash table of a size that is no prime",
     [](std::string& b) {
       PutHashTable(b, {0, 0, 0, 0});
     }},
    {"a string past the end", [](std::string& b) { PutWord(b, 28 + 8 + 4, 0xFFFFFF00); }},
    {"a string too long", [](std::string& b) { PutWord(b, 28 + 8, 0x7FFFFFFF); }},
    {"a string without its NUL", [](std::string& b) { b.back() = 'x'; }},
    {"cut short", [](std::string& b) { b.resize(40); }},
    {"cut to its first bytes", [](std::string& b) { b.resize(12); }},
};

class DamagedCatalogueTest : public CatalogueTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCatalogueTest, IsRefusedAndTheMessagesComeInEnglish) {
  std::string bytes = Catalogue({{kClosed, "zu"}, {"unknown option {1}", "unbekannt {1}"}});
  ASSERT_EQ(CatalogueBytesProblem(bytes), std::nullopt);
  std::string hashed = bytes;
  PutHashTable(hashed, {0, 1, 0, 2, 0});
  ASSERT_EQ(CatalogueBytesProblem(hashed), std::nullopt);
  GetParam().apply(bytes);
  EXPECT_NE(CatalogueBytesProblem(bytes), std::nullopt);
  const fs::path locale = root_ / "locale";
  Plant(locale, "de", bytes);
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  // In a child of its own: the C library's gettext crashed on some of them.
  EXPECT_EXIT(
      {
        ::alarm(10);  // a search without end fails too
        UseHostLanguage(locale);
        const bool english = std::string(HostText(kClosed)) == kClosed &&
                             std::string(HostText("{1} file", "{1} files", 2)) == "{1} files";
        std::_Exit(english ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCatalogueTest, ::testing::ValuesIn(kDamages),
                         [](const auto& p) {
                           std::string name;
                           for (const char c : std::string(p.param.name)) {
                             name += (c == ' ') ? '_' : c;
                           }
                           return name;
                         });

// A catalogue that another user could change is not read either.
TEST_F(CatalogueTest, ACatalogueOthersCanWriteIsNotRead) {
  const fs::path locale = root_ / "locale";
  const fs::path file = Plant(locale, "de", Catalogue({{kClosed, "zu"}}));
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "C.UTF-8");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  UseHostLanguage(locale);
  EXPECT_STREQ(HostText(kClosed), kClosed);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    UseHostLanguage(locale);
    EXPECT_STREQ(HostText(kClosed), kClosed);
  }
}

}  // namespace
}  // namespace kx
