// Turning a host file given to `kubarix lesen` into a drive and a DOS path.
#include "kubarix/host_document.h"

#include <fcntl.h>

#include <stdexcept>

#include "platform/dos/drive_access.h"
#include "platform/host/ascii_case.h"
#include "platform/host/cp437.h"
#include "platform/host/host_text.h"
#include "platform/host/unique_fd.h"

namespace kx::launcher {

namespace fs = std::filesystem;

std::optional<HostDocument> HostDocumentOf(const std::string& argument,
                                           const WorkingDir& workingDir, const DriveTaken& taken) {
  // A drive letter or a backslash: a DOS path.
  if (argument.empty() || argument.find_first_of(":\\") != std::string::npos) return std::nullopt;
  // A slash names a host path (DOS's separator is the backslash); a bare
  // name that is no file here may be one on the drives (KUBARIX.DOK).
  const bool hostPath = argument.find('/') != std::string::npos;
  fs::path given = argument;
  if (!argument.starts_with('/')) {
    try {
      given = workingDir() / given;
    } catch (const std::runtime_error&) {
      // No working folder: a bare name names no file of it, so it is a
      // DOS path (KUBARIX.DOK); a relative path cannot be followed.
      if (!hostPath) return std::nullopt;
      throw;
    }
  }
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(given, ec);
  if (ec) {
    if (!hostPath) return std::nullopt;
    throw std::runtime_error(Fill(HostText("{1}: cannot be reached ({2})"),
                                  {given.lexically_normal().string(), HostErrorText(ec.value())}));
  }
  const fs::file_status status = fs::status(file, ec);
  // "notiz.txt/", or "notiz.txt/x": a file where the path goes on as a folder.
  if (hostPath && ec == std::errc::not_a_directory) {
    throw std::runtime_error(
        Fill(HostText("{1}: a file stands where the path needs a folder"), {file.string()}));
  }
  const bool there = fs::is_regular_file(status);
  if (!there) {
    if (!hostPath) return std::nullopt;
    if (fs::is_directory(status)) {
      throw std::runtime_error(
          Fill(HostText("{1}: is a folder; give a file in it"), {file.string()}));
    }
    if (fs::exists(status)) {
      throw std::runtime_error(Fill(HostText("{1}: is not a regular file"), {file.string()}));
    }
  }
  // A file that is not there, in a folder that is, goes to the viewer all
  // the same, which says in its own words that it is not there. One that
  // could not be given to it (no folder, the root folder, a name DOS
  // cannot hold) is said to be missing here.
  const auto missing = [&] {
    return std::runtime_error(Fill(HostText("{1}: no such file"), {file.string()}));
  };
  const fs::path folder = file.parent_path();
  if (!there && !fs::is_directory(folder, ec)) throw missing();
  if (folder == folder.root_path()) {
    if (!there) throw missing();
    throw std::runtime_error(Fill(HostText("{1}: a file in the root folder cannot be shown; "
                                           "copy it into a folder of its own"),
                                  {file.string()}));
  }
  // What DOS names the file: its name in code page 437, in capitals; only
  // a name DOS could hold (the drives' rule, no device name among them).
  const std::string name = AsciiUpper(Cp437(file.filename().string()));
  if (!IsDosName(file.filename().string())) {
    if (!there) throw missing();
    throw std::runtime_error(Fill(HostText("{1}: LESEN takes DOS file names (up to 8 characters, "
                                           "a dot and 3 more, no blanks); copy it to such a name"),
                                  {file.string()}));
  }
  // The viewer reaches the file by its DOS name, as the drives resolve
  // names: where that answers with another file, it would show that one.
  if (there) {
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string shown =
        folderFd.valid() ? EntryForDosName(folderFd.get(), name).value_or("") : "";
    if (!shown.empty() && shown != file.filename().string()) {
      throw std::runtime_error(
          Fill(HostText("{1}: its folder also holds {2}, whose DOS name is the same ({3}), and "
                        "LESEN would show that file; rename one of the two"),
               {file.string(), shown, name}));
    }
  }
  for (char drive = 'D'; drive <= 'Z'; ++drive) {
    if (taken(drive)) continue;
    return HostDocument{drive, folder, std::string(1, drive) + ":\\" + name};
  }
  throw std::runtime_error(
      Fill(HostText("{1}: every drive letter is taken; give fewer --drive"), {file.string()}));
}

}  // namespace kx::launcher
