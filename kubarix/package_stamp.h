// The stamp of the user's copy of the package: which package it was made
// from, and for every file that the kubarix command put into drive A: its
// size, time and content hash, so that a later start knows what is still
// its own and what the user replaced.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace kx::launcher {

// The 64-bit FNV-1a hash of the bytes: small, well known and enough to
// tell a copy that was changed from one that was not (the folder is the
// user's alone, so nobody crafts a collision against it).
class Fnv1a64 {
 public:
  void Add(const char* data, std::size_t size);
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 14695981039346656037ull;
};

// The hash of an open file's contents, read from its start; throws
// std::system_error where it cannot be read.
std::uint64_t HashOfFile(int fd);

// A file as the kubarix command wrote it into drive A:.
struct CopyRecord {
  std::int64_t size = 0;
  timespec mtime{};
  std::uint64_t hash = 0;
};

bool Matches(const CopyRecord& record, const struct stat& st);

struct PackageStampFile {
  std::uint64_t package = 0;                 // hash of the package's description
  std::map<std::string, CopyRecord> copies;  // files put there, by name
  std::set<std::string> usersOwn;            // package names whose file is the user's
  std::set<std::string> earlierCopies;       // listed by the stamp of an older kubarix
};

// The stamp's text and back. A text of the older form (its file list but no
// hashes) gives its names as earlierCopies; anything else unreadable gives
// an empty stamp, which makes the start look at every file.
std::string FormatStamp(const PackageStampFile& stamp);
PackageStampFile ParseStamp(const std::string& text);

}  // namespace kx::launcher
