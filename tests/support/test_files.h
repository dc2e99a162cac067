// Small helpers the suites share: whole files read and written, folders
// listed, a full disk, an environment variable set for one test, folder
// permissions that hold even for root, and a launcher that runs nothing.

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

namespace kx::testing {

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file's bytes with `bytes`.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// A fresh folder under the temporary directory, named from `tag`, as a
// canonical path; throws when none can be made.
std::filesystem::path MakeTempFolder(std::string_view tag);

// Sets an environment variable (unsets it for nullptr) while it lives and
// puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Folder permissions hold for the test while it lives, whoever runs it: an
// ordinary user keeps being themselves; root, whom the host lets write into
// any folder and open any file, becomes the user "nobody" (as the effective
// user) and is root again at the end. The folders the test uses must let
// others in (0755) for "nobody" to reach them.
class ScopedOrdinaryUser {
 public:
  ScopedOrdinaryUser();
  ~ScopedOrdinaryUser();
  ScopedOrdinaryUser(const ScopedOrdinaryUser&) = delete;
  ScopedOrdinaryUser& operator=(const ScopedOrdinaryUser&) = delete;

 private:
  bool wasRoot_;
};

// The names in a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& dir);

// A small memory file system mounted on `dir` while it lives, to be filled
// up so that any further block written fails with ENOSPC. Needs the right to
// mount; Mounted() tells.
class FullDisk {
 public:
  explicit FullDisk(std::filesystem::path dir);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool Mounted() const { return mounted_; }

  // Fills what is left with a file FILLER; true when a further byte no
  // longer fits.
  bool Fill();

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

// A launcher that runs nothing. Given a complaint, a run asked of it fails
// the test with that text.
class NoLauncher : public ProgramLauncher {
 public:
  NoLauncher() = default;
  explicit NoLauncher(std::string complaint) : complaint_(std::move(complaint)) {}
  void Run(const RunRequest& request) override;

 private:
  std::string complaint_;
};

}  // namespace kx::testing
