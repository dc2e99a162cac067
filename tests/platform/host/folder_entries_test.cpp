// A folder's names, listed through a descriptor: the one opened, also as a
// path only, without "." and "..", and nothing for what is no folder.
#include "platform/host/folder_entries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/host/unique_fd.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using testing::MakeTempFolder;
using testing::WriteFile;

TEST(FolderEntriesTest, TheNamesOfTheFolderThatWasOpened) {
  const fs::path folder = MakeTempFolder("kx-entries");
  WriteFile(folder / "KUBARIX.CFG", "x");
  fs::create_directory(folder / "Spiele");
  fs::create_symlink("nirgends", folder / "link");
  for (const int flags : {O_RDONLY | O_DIRECTORY, O_PATH | O_DIRECTORY}) {
    SCOPED_TRACE(flags);
    const UniqueFd fd(::open(folder.c_str(), flags | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // The same folder moved away: still the one listed.
    fs::rename(folder, folder.string() + "-moved");
    std::vector<std::string> names = FolderEntries(fd.get()).value();
    fs::rename(folder.string() + "-moved", folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KUBARIX.CFG", "Spiele", "link"}));
    // Listed again, from the start.
    EXPECT_EQ(FolderEntries(fd.get())->size(), 3u);
  }
  fs::remove_all(folder);
}

TEST(FolderEntriesTest, NothingForAFileOrAClosedDescriptor) {
  const fs::path folder = MakeTempFolder("kx-entries-file");
  WriteFile(folder / "datei", "x");
  const UniqueFd file(::open((folder / "datei").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(FolderEntries(file.get()), std::nullopt);
  EXPECT_EQ(FolderEntries(-1), std::nullopt);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kx
