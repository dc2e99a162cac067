// The user's own folders: made for the user alone, refused where someone
// else could write into them or swap them. (Folders of another user are
// tried in tests/faults, which needs root for a second user.)
#include "platform/host/own_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

class OwnFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { tmp_ = kx::testing::MakeTempFolder("kx-own"); }
  void TearDown() override {
    ::chmod(tmp_.c_str(), 0700);
    fs::remove_all(tmp_);
  }

  static std::string Refusal(const fs::path& folder) {
    try {
      OpenOwnFolder(folder, "XDG_DATA_HOME");
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return {};
  }

  fs::path tmp_;
};

TEST_F(OwnFolderTest, MissingFoldersAreMadeForTheUserAlone) {
  const mode_t old = ::umask(0);
  const OwnFolder own = OpenOwnFolder(tmp_ / "share" / "kubarix", "XDG_DATA_HOME");
  const UniqueFd sub = OpenOwnSubfolder(own.fd.get(), own.path, "A", "");
  ::umask(old);
  EXPECT_TRUE(own.fd.valid() && sub.valid());
  EXPECT_EQ(own.path, tmp_ / "share" / "kubarix");
  for (const fs::path& made :
       {tmp_ / "share", tmp_ / "share" / "kubarix", tmp_ / "share" / "kubarix" / "A"}) {
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  // A folder already there that only its user may write is taken as it is.
  ::chmod((tmp_ / "share" / "kubarix").c_str(), 0755);
  EXPECT_EQ(Refusal(tmp_ / "share" / "kubarix"), "");
}

TEST_F(OwnFolderTest, FoldersOthersCanWriteOrSwapAreRefused) {
  const fs::path folder = tmp_ / "kubarix";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0775);
  EXPECT_THAT(Refusal(folder), HasSubstr("the folder " + folder.string() +
                                         " can be written by other users (mode 0775); make it "
                                         "yours alone: chmod go-w"));
  ::chmod(folder.c_str(), 0700);
  // Above it: others could rename it away and put their own in its place.
  ::chmod(tmp_.c_str(), 0777);
  EXPECT_THAT(Refusal(folder), HasSubstr("the folder " + tmp_.string() + ", which holds " +
                                         folder.string() + ", can be written by other users"));
  EXPECT_THAT(Refusal(folder), HasSubstr("set XDG_DATA_HOME to a folder of your own"));
  // ... unless it is sticky, as /tmp is.
  ::chmod(tmp_.c_str(), 01777);
  EXPECT_EQ(Refusal(folder), "");
  ::chmod(tmp_.c_str(), 0700);

  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directory_symlink(tmp_ / "elsewhere", tmp_ / "link");
  EXPECT_THAT(Refusal(tmp_ / "link"), HasSubstr("is not a folder but a link"));
  kx::testing::WriteFile(tmp_ / "file", "x");
  EXPECT_THAT(Refusal(tmp_ / "file"), HasSubstr(" is not a folder"));
}

// A link on the way: the user's own or root's is followed, and the folder
// is handed on by where it really is, so that the link can be changed
// later without moving the user's drives; one of another user's is
// refused (it could point elsewhere once checked), as is ".." (the kernel
// goes back from where a link leads, not from the folder it seems to be in).
TEST_F(OwnFolderTest, LinksOnTheWayAreTheUsersOrRootsAndTheRealPathIsHandedOn) {
  fs::create_directories(tmp_ / "real");
  fs::create_directory_symlink(tmp_ / "real", tmp_ / "link");
  const OwnFolder own = OpenOwnFolder(tmp_ / "link" / "data" / "kubarix", "XDG_DATA_HOME");
  EXPECT_EQ(own.path, tmp_ / "real" / "data" / "kubarix");
  EXPECT_TRUE(fs::is_directory(tmp_ / "real" / "data" / "kubarix"));

  // The way the kernel took is checked too, not only the way given.
  fs::create_directories(tmp_ / "open" / "real");
  ::chmod((tmp_ / "open").c_str(), 0777);
  fs::create_directory_symlink(tmp_ / "open" / "real", tmp_ / "into-open");
  EXPECT_THAT(
      Refusal(tmp_ / "into-open" / "kubarix"),
      HasSubstr("the folder " + (tmp_ / "open").string() + ", which holds " +
                (tmp_ / "into-open" / "kubarix").string() + ", can be written by other users"));
  EXPECT_FALSE(fs::exists(tmp_ / "open" / "real" / "kubarix"));

  fs::create_directories(tmp_ / "real" / "sub");
  const fs::path back = tmp_ / "link" / "sub" / ".." / "kubarix";
  EXPECT_THAT(Refusal(back), HasSubstr("the folder " + back.string() + " is named with \"..\""));
  EXPECT_FALSE(fs::exists(tmp_ / "real" / "kubarix"));

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
  // Root's folder behind it does not make another user's link safe.
  ::chmod(tmp_.c_str(), 0755);
  ASSERT_EQ(::lchown((tmp_ / "link").c_str(), 65534, 65534), 0);
  EXPECT_THAT(Refusal(tmp_ / "link" / "data" / "kubarix"),
              HasSubstr("the link " + (tmp_ / "link").string() + ", on the way to " +
                        (tmp_ / "link" / "data" / "kubarix").string() +
                        ", belongs to another user (uid 65534), who could point it elsewhere"));
}

}  // namespace
}  // namespace kx
