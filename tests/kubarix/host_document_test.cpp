// A host file given to `kubarix lesen`: which arguments name one, the drive
// its folder gets and the DOS path the viewer is given, and the host paths
// it refuses.
#include "kubarix/host_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace kx::launcher {
namespace {

namespace fs = std::filesystem;

class HostDocumentTest : public ::testing::Test {
 protected:
  HostDocumentTest() : folder_(kx::testing::MakeTempFolder("host-document")) {
    fs::create_directory(folder_ / "texte");
    kx::testing::WriteFile(folder_ / "texte" / "notiz.txt", "x");
    kx::testing::WriteFile(folder_ / "texte" / "lange notiz.text", "x");
  }
  ~HostDocumentTest() override { fs::remove_all(folder_); }

  // The working folder, the test's folder.
  WorkingDir Here() const {
    return [this] { return folder_; };
  }

  fs::path folder_;
};

TEST_F(HostDocumentTest, AHostFileGetsTheFirstFreeDriveAndItsDosPath) {
  const auto none = [](char) { return false; };
  const auto upToE = [](char drive) { return drive <= 'E'; };
  struct Case {
    const char* what;
    std::string argument;
    DriveTaken taken;
    const char* dosPath;  // nullptr: not a host file, given on as it is
  } cases[] = {
      {"relative", "texte/notiz.txt", none, "D:\\NOTIZ.TXT"},
      {"absolute", (folder_ / "texte" / "notiz.txt").string(), none, "D:\\NOTIZ.TXT"},
      {"with dots", "texte/../texte/./notiz.txt", none, "D:\\NOTIZ.TXT"},
      {"D: and E: taken", "texte/notiz.txt", upToE, "F:\\NOTIZ.TXT"},
      // A host path to a file that is not there: the viewer says so itself.
      {"missing, relative", "texte/fehlt.txt", none, "D:\\FEHLT.TXT"},
      {"missing, absolute", (folder_ / "texte" / "fehlt.txt").string(), none, "D:\\FEHLT.TXT"},
      {"missing, D: taken", "./texte/fehlt.txt", upToE, "F:\\FEHLT.TXT"},
      {"a DOS path", "A:\\KUBARIX.DOK", none, nullptr},
      {"a DOS path without a drive", "texte\\notiz.txt", none, nullptr},
      {"a bare name that is no host file", "KUBARIX.DOK", none, nullptr},
      {"a bare name of a folder", "texte", none, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto document = HostDocumentOf(c.argument, Here(), c.taken);
    ASSERT_EQ(document.has_value(), c.dosPath != nullptr);
    if (!document) continue;
    EXPECT_EQ(document->dosPath, c.dosPath);
    EXPECT_EQ(document->folder, fs::canonical(folder_ / "texte"));
    EXPECT_EQ(document->drive, c.dosPath[0]);
  }
}

// A working folder deleted under the shell: a name from it says so, a
// whole host path and a DOS path go on without it.
TEST_F(HostDocumentTest, OnlyARelativePathAsksForTheWorkingFolder) {
  const auto none = [](char) { return false; };
  const WorkingDir deleted = []() -> fs::path {
    throw std::runtime_error("The working folder was deleted.");
  };
  const struct {
    const char* what;
    std::string argument;
    const char* dosPath;  // nullptr: a DOS path, given on as it is
    const char* said;     // the refusal, or nullptr
  } cases[] = {
      {"absolute", (folder_ / "texte" / "notiz.txt").string(), "D:\\NOTIZ.TXT", nullptr},
      {"missing, absolute", (folder_ / "texte" / "fehlt.txt").string(), "D:\\FEHLT.TXT", nullptr},
      {"a DOS path", "A:\\KUBARIX.DOK", nullptr, nullptr},
      {"a DOS path without a drive", "texte\\notiz.txt", nullptr, nullptr},
      {"relative", "texte/notiz.txt", nullptr, "The working folder was deleted."},
      {"a bare name: no host file, so a DOS path", "notiz.txt", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const auto document = HostDocumentOf(c.argument, deleted, none);
      EXPECT_EQ(c.said, nullptr) << c.argument << " was taken";
      ASSERT_EQ(document.has_value(), c.dosPath != nullptr);
      if (document) {
        EXPECT_EQ(document->dosPath, c.dosPath);
      }
    } catch (const std::runtime_error& error) {
      ASSERT_NE(c.said, nullptr) << error.what();
      EXPECT_STREQ(error.what(), c.said);
    }
  }
}

// A host path the viewer cannot be given is refused by the command, the
// message naming the file and saying why.
TEST_F(HostDocumentTest, AHostPathItCannotShowIsRefusedSayingWhy) {
  const auto none = [](char) { return false; };
  const auto all = [](char) { return true; };
  const std::string texte = (folder_ / "texte").string();
  fs::create_directory_symlink("kreis", folder_ / "kreis");
  // DOS would take NUL.TXT for its device NUL, and show nothing.
  kx::testing::WriteFile(folder_ / "texte" / "nul.txt", "x");
  const struct {
    const char* what;
    std::string argument;
    DriveTaken taken;
    std::string said;
  } cases[] = {
      {"a name DOS cannot hold", "texte/lange notiz.text", none,
       texte + "/lange notiz.text: LESEN takes DOS file names"},
      {"a DOS device's name", "texte/nul.txt", none,
       texte + "/nul.txt: LESEN takes DOS file names"},
      {"no drive letter left", "texte/notiz.txt", all,
       texte + "/notiz.txt: every drive letter is taken"},
      {"a folder that is not there", "nirgends/notiz.txt", none,
       (folder_ / "nirgends" / "notiz.txt").string() + ": no such file"},
      {"a file under a file", "texte/notiz.txt/fehlt.txt", none,
       texte + "/notiz.txt/fehlt.txt: a file stands where the path needs a folder"},
      {"a file given as a folder", "texte/notiz.txt/", none,
       texte + "/notiz.txt/: a file stands where the path needs a folder"},
      {"a link that leads round", "kreis/notiz.txt", none,
       (folder_ / "kreis" / "notiz.txt").string() + ": cannot be reached ("},
      {"a missing name DOS cannot hold", "texte/fehlt auch.text", none,
       texte + "/fehlt auch.text: no such file"},
      {"missing in the root folder", "/kubarix-fehlt.txt", none,
       "/kubarix-fehlt.txt: no such file"},
      {"a folder named as a path", "./texte", none, texte + ": is a folder"},
      {"a device", "/dev/null", none, "/dev/null: is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      HostDocumentOf(c.argument, Here(), c.taken);
      ADD_FAILURE() << c.argument << " was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith(c.said));
    }
  }
}

// The viewer reaches the file by its DOS name, as the drives resolve names
// (an entry of exactly that name first, else the first in byte order): a
// file with a namesake that would win is refused rather than another file
// shown in its place.
TEST_F(HostDocumentTest, AFileWhoseDosNameReachesAnotherFileIsRefused) {
  const auto none = [](char) { return false; };
  fs::create_directory(folder_ / "paar");
  const std::string paar = (folder_ / "paar").string();
  const struct {
    const char* what;
    std::vector<const char*> files;
    const char* argument;
    std::string said;  // empty: taken
  } cases[] = {
      {"the exact DOS name beside it",
       {"notiz.txt", "NOTIZ.TXT"},
       "paar/notiz.txt",
       paar +
           "/notiz.txt: its folder also holds NOTIZ.TXT, whose DOS name is the same (NOTIZ.TXT)"},
      {"the exact DOS name itself", {"notiz.txt", "NOTIZ.TXT"}, "paar/NOTIZ.TXT", ""},
      {"one first in byte order",
       {"notiz.txt", "Notiz.txt"},
       "paar/notiz.txt",
       paar + "/notiz.txt: its folder also holds Notiz.txt"},
      {"the first in byte order itself", {"notiz.txt", "Notiz.txt"}, "paar/Notiz.txt", ""},
      {"a file alone in its DOS name", {"notiz.txt", "andere.txt"}, "paar/notiz.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(folder_ / "paar")) fs::remove(entry.path());
    for (const char* name : c.files) kx::testing::WriteFile(folder_ / "paar" / name, name);
    try {
      const auto document = HostDocumentOf(c.argument, Here(), none);
      EXPECT_EQ(c.said, "") << c.argument << " was taken";
      ASSERT_TRUE(document.has_value());
      EXPECT_EQ(document->dosPath, "D:\\NOTIZ.TXT");
    } catch (const std::runtime_error& error) {
      EXPECT_NE(c.said, "") << error.what();
      EXPECT_THAT(error.what(), ::testing::StartsWith(c.said));
    }
  }
}

}  // namespace
}  // namespace kx::launcher
