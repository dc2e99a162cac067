// A host file given to `kubarix lesen`: which arguments name one, the drive
// its folder gets and the DOS path the viewer is given.
#include "kubarix/host_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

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
      {"a DOS path", "A:\\KUBARIX.DOK", none, nullptr},
      {"a DOS path without a drive", "texte\\notiz.txt", none, nullptr},
      {"no such host file", "KUBARIX.DOK", none, nullptr},
      {"a folder", "texte", none, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto document = HostDocumentOf(c.argument, folder_, c.taken);
    ASSERT_EQ(document.has_value(), c.dosPath != nullptr);
    if (!document) continue;
    EXPECT_EQ(document->dosPath, c.dosPath);
    EXPECT_EQ(document->folder, fs::canonical(folder_ / "texte"));
    EXPECT_EQ(document->drive, c.dosPath[0]);
  }
}

TEST_F(HostDocumentTest, AFileItCannotShowIsRefusedSayingWhy) {
  const auto none = [](char) { return false; };
  const auto all = [](char) { return true; };
  EXPECT_THROW(HostDocumentOf("texte/lange notiz.text", folder_, none), std::runtime_error);
  EXPECT_THROW(HostDocumentOf("texte/notiz.txt", folder_, all), std::runtime_error);
  try {
    HostDocumentOf("texte/lange notiz.text", folder_, none);
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("DOS file names"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace kx::launcher
