// ProgramDirPath on the roots it knows, on folders, on roots it does not
// know and on paths cut to a path text's capacity.
#include "toolkit/program_dir_path.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

struct PathCase {
  const char* label;
  std::string directory, name, path;
};

class ProgramDirPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProgramDirPathTest, JoinsDirectoryAndName) {
  EXPECT_EQ(ProgramDirPath(GetParam().directory, GetParam().name).View(), GetParam().path);
}

const std::string k67 = "C:\\" + std::string(64, 'D');

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramDirPathTest,
    ::testing::Values(PathCase{"DriveC", "C:\\", "WALHALLA.DAT", "C:\\WALHALLA.DAT"},
                      PathCase{"DriveA", "A:\\", "KUBARIX.CFG", "A:\\KUBARIX.CFG"},
                      PathCase{"DriveH", "H:\\", "X.EXE", "H:\\X.EXE"},
                      PathCase{"Folder", "C:\\GAMES\\KUBARIX", "KUBARIX.CFG",
                               "C:\\GAMES\\KUBARIX\\KUBARIX.CFG"},
                      // The list of roots ends at H; the comparison is case-sensitive.
                      PathCase{"DriveIUnknown", "I:\\", "WALHALLA.DAT", "I:\\\\WALHALLA.DAT"},
                      PathCase{"LowerCaseDrive", "c:\\", "A.B", "c:\\\\A.B"},
                      // 67 + 1 + 12 = 80 characters: the last one is cut.
                      PathCase{"LongPathCut", k67, "WALHALLA.DAT", k67 + "\\WALHALLA.DA"},
                      PathCase{"LongPathFits", k67, "KUBARIX.CFG", k67 + "\\KUBARIX.CFG"}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace kx
