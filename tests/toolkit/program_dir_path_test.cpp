#include "toolkit/program_dir_path.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

struct PathCase {
  std::string directory, name, path;
};

class ProgramDirPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProgramDirPathTest, JoinsDirectoryAndName) {
  EXPECT_EQ(ProgramDirPath(GetParam().directory, GetParam().name).View(), GetParam().path);
}

const std::string k67 = "C:\\" + std::string(64, 'D');

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramDirPathTest,
    ::testing::Values(PathCase{"C:\\", "WALHALLA.DAT", "C:\\WALHALLA.DAT"},
                      PathCase{"A:\\", "KUBARIX.CFG", "A:\\KUBARIX.CFG"},
                      PathCase{"H:\\", "X.EXE", "H:\\X.EXE"},
                      PathCase{"C:\\GAMES\\KUBARIX", "KUBARIX.CFG",
                               "C:\\GAMES\\KUBARIX\\KUBARIX.CFG"},
                      // The list of roots ends at H; the comparison is case-sensitive.
                      PathCase{"I:\\", "WALHALLA.DAT", "I:\\\\WALHALLA.DAT"},
                      PathCase{"c:\\", "A.B", "c:\\\\A.B"},
                      // 67 + 1 + 12 = 80 characters: the last one is cut.
                      PathCase{k67, "WALHALLA.DAT", k67 + "\\WALHALLA.DA"},
                      PathCase{k67, "KUBARIX.CFG", k67 + "\\KUBARIX.CFG"}));

}  // namespace
}  // namespace kx
