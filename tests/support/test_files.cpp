// Files, folders, a full disk and settings for tests; see test_files.h.
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kx::testing {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path MakeTempFolder(std::string_view tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  return fs::canonical(pattern);
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FullDisk::FullDisk(fs::path dir) : dir_(std::move(dir)) {
  mounted_ = ::mount("kx-full", dir_.c_str(), "tmpfs", 0, "size=64k") == 0;
}

FullDisk::~FullDisk() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool FullDisk::Fill() {
  {
    std::ofstream filler(dir_ / "FILLER", std::ios::binary);
    const std::string page(4096, 'f');
    for (int i = 0; i < 64 && filler.write(page.data(), page.size()).flush(); ++i) {
    }
  }
  std::ofstream probe(dir_ / "PROBE", std::ios::binary);
  probe << "x";
  probe.flush();
  const bool full = !probe.good();
  probe.close();
  fs::remove(dir_ / "PROBE");
  return full;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = ::getenv(name)) old_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedOrdinaryUser::ScopedOrdinaryUser() : wasRoot_(::geteuid() == 0) {
  // 65534 is "nobody" on Debian and most other systems.
  if (wasRoot_ && ::seteuid(65534) != 0) throw std::runtime_error("cannot become nobody");
}

ScopedOrdinaryUser::~ScopedOrdinaryUser() {
  if (wasRoot_ && ::seteuid(0) != 0) ADD_FAILURE() << "cannot become root again";
}

void NoLauncher::Run(const RunRequest&) {
  if (!complaint_.empty()) ADD_FAILURE() << complaint_;
}

}  // namespace kx::testing
