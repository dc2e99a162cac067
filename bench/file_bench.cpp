// Saving and copying files through the DOS services against the same work
// done by bare system calls on host paths, in one run, side by side:
//   - a 13-byte record file (KUBARIX.CFG) saved 1,000 times;
//   - a 1 MB file copied 1,000 times (COMMAND.COM's COPY).
// Both sides do the same durable work per file: the bytes written to a new
// file, fsync on it, the new file put in place of the old one by rename, and
// fsync on the folder. The platform side adds its walk over the drive's
// folder handles and the unnamed file (O_TMPFILE) that gets its name at the
// end. The two sides alternate in blocks of 50 (platform, bare, platform,
// ...), so that the disk's moods fall on both alike; each pair of blocks
// gives a ratio. Prints one row each: the median time per file of each
// side, and the median ratio with its range over the pairs.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "platform/dos/dos.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRounds = 1000;
constexpr int kBlock = 50;  // files per block; kRounds / kBlock pairs

class NoLauncher : public kx::ProgramLauncher {
 public:
  void Run(const kx::RunRequest&) override {}
};

double BlockSeconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBlock; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Both sides in alternating blocks: the seconds per file of each block.
struct Paired {
  std::vector<double> platform, bare, ratios;
};

Paired Alternate(const std::function<void()>& platform, const std::function<void()>& bare) {
  Paired p;
  for (int block = 0; block < kRounds / kBlock; ++block) {
    p.platform.push_back(BlockSeconds(platform) / kBlock);
    p.bare.push_back(BlockSeconds(bare) / kBlock);
    p.ratios.push_back(p.platform.back() / p.bare.back());
  }
  return p;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "file_bench: %s failed\n", what);
    std::exit(1);
  }
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    Check(n > 0, "write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The bare form of a save: a new file beside the target, written, flushed,
// renamed over it, the folder flushed.
void BareReplace(const fs::path& target, const std::function<void(int)>& fill) {
  const std::string temp = (target.parent_path() / ".bench-tmp").string();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "open");
  fill(fd);
  Check(::fsync(fd) == 0, "fsync");
  ::close(fd);
  Check(::rename(temp.c_str(), target.c_str()) == 0, "rename");
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
}

void Row(const char* name, const Paired& p) {
  std::printf("%-34s %10.1f µs %10.1f µs %7.2f×   %.2f–%.2f\n", name, Median(p.platform) * 1e6,
              Median(p.bare) * 1e6, Median(p.ratios),
              *std::min_element(p.ratios.begin(), p.ratios.end()),
              *std::max_element(p.ratios.begin(), p.ratios.end()));
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "kx-file-bench-XXXXXX").string();
  Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  const fs::path c = fs::canonical(pattern);
  fs::create_directories(c / "GAMES" / "KUBARIX");
  const fs::path games = c / "GAMES" / "KUBARIX";
  const std::string megabyte(1 << 20, 'k');
  {
    const int fd = ::open((games / "SOURCE.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WriteAll(fd, megabyte.data(), megabyte.size());
    ::close(fd);
  }

  NoLauncher launcher;
  kx::DriveTable drives;
  drives.roots[2] = c;
  kx::Dos dos(drives, games, launcher);
  const std::array<std::uint8_t, 13> record{'K', 'U', 'B', 'A', 1, 2, 3, 4, 5, 6, 7, 8, 9};

  const Paired save = Alternate(
      [&] {
        kx::RecordFile f = dos.CreateRecordFile("C:\\GAMES\\KUBARIX\\KUBARIX.CFG", record.size());
        f.WriteRecord(record);
        f.CloseFile();
      },
      [&] {
        BareReplace(games / "KUBARIX.CFG", [&](int fd) {
          WriteAll(fd, reinterpret_cast<const char*>(record.data()), record.size());
        });
      });

  std::vector<char> buffer(64 * 1024);
  const auto copyBare = [&] {
    const int in = ::open((games / "SOURCE.BIN").c_str(), O_RDONLY | O_CLOEXEC);
    Check(in >= 0, "open source");
    BareReplace(games / "COPY.BIN", [&](int fd) {
      for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        Check(n >= 0, "read");
        if (n == 0) break;
        WriteAll(fd, buffer.data(), static_cast<std::size_t>(n));
      }
    });
    ::close(in);
  };
  const Paired copy = Alternate(
      [&] {
        const kx::command::CopyOutcome out = kx::command::CopyFile(dos, "SOURCE.BIN", "COPY.BIN");
        Check(out.copied == 1, "platform copy");
      },
      copyBare);

  std::printf("%-34s %13s %13s %8s   %s\n", "1,000 times each, blocks of 50", "platform",
              "bare calls", "ratio", "range");
  Row("save a 13-byte record file", save);
  Row("copy a 1 MB file", copy);
  std::error_code ec;
  fs::remove_all(c, ec);
  return 0;
}
