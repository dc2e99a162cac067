// The working folder, and what a program says when it was deleted under it.
#include "platform/host/working_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;

// Each case leaves the test program where it found it.
class WorkingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(before_, 0); }
  void TearDown() override {
    EXPECT_EQ(fchdir(before_), 0);
    close(before_);
  }
  int before_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
};

TEST_F(WorkingFolderTest, IsTheFolderTheProgramIsIn) {
  const fs::path folder = testing::MakeTempFolder("kx-working");
  ASSERT_EQ(chdir(folder.c_str()), 0);
  EXPECT_EQ(WorkingFolder(), fs::canonical(folder));
  fs::remove_all(folder);
}

TEST_F(WorkingFolderTest, ADeletedOneIsAMessageThatSaysWhatToDo) {
  const fs::path folder = testing::MakeTempFolder("kx-working-gone");
  ASSERT_EQ(chdir(folder.c_str()), 0);
  fs::remove(folder);
  try {
    WorkingFolder();
    ADD_FAILURE() << "no message";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The working folder was deleted. Change to a folder that exists and start again.");
  }
}

}  // namespace
}  // namespace kx
