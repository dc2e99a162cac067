// ProgramDirPath, with the drive roots it knows (A: to H:).
#include "toolkit/program_dir_path.h"

#include <array>

namespace kx {

PathText ProgramDirPath(std::string_view directory, std::string_view name) {
  // Only the roots of drives A to H are known as roots; any other directory
  // text gets a backslash, even the root of a later drive.
  static constexpr std::array<std::string_view, 8> kRoots = {"A:\\", "B:\\", "C:\\", "D:\\",
                                                             "E:\\", "F:\\", "G:\\", "H:\\"};
  Text<255> path = directory;
  bool isRoot = false;
  for (const auto root : kRoots) isRoot = isRoot || directory == root;
  if (!isRoot) path += "\\";
  path += name;
  return path;
}

}  // namespace kx
