// Host programs looked up along a search path: only runnable regular files
// count, and a name with a slash is not looked up.
#include "platform/host/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using testing::MakeTempFolder;
using testing::WriteFile;

TEST(FindOnPathTest, FindsOnlyRunnableFiles) {
  const fs::path dir = MakeTempFolder("kx-emu-path");
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "a" / "dosbox");  // a folder is no program
  WriteFile(dir / "b" / "dosbox", "#!/bin/sh\n");
  WriteFile(dir / "a" / "plain", "x");
  fs::permissions(dir / "b" / "dosbox", fs::perms::owner_all);
  const std::string path = (dir / "a").string() + ":" + (dir / "b").string();
  EXPECT_EQ(FindOnPath("dosbox", path), dir / "b" / "dosbox");
  EXPECT_EQ(FindOnPath("plain", path), std::nullopt);
  EXPECT_EQ(FindOnPath("missing", path), std::nullopt);
  EXPECT_EQ(FindOnPath("b/dosbox", dir.string()), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kx
