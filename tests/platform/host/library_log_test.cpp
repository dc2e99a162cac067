// The library-message log stays within its bound: a log grown to it starts
// anew beside its .old part, and one program's flood is cut with a line
// saying how much more there was.
#include "platform/host/library_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::ReadFile;

TEST(LibraryLogTest, ManyRunsKeepTheLogWithinItsBound) {
  const fs::path state = kx::testing::MakeTempFolder("kx-log");
  const fs::path log = state / "kubarix" / kLibraryLogName;
  // A child that wrote on its standard error for ever, as each run kept
  // nearly a MiB of it: the log grew by that much a run, without end.
  const std::string run(983040, 'x');
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(AppendTextToLibraryLog(log, "--- run " + std::to_string(i) + "\n", run));
  }
  const auto size = fs::file_size(log);
  const auto old = fs::file_size(log.string() + ".old");
  EXPECT_LE(size, kLibraryLogLargest + run.size() + 64);
  EXPECT_LE(old, kLibraryLogLargest + run.size() + 64);
  // The last run is kept whole.
  const std::string kept = ReadFile(log);
  EXPECT_NE(kept.find("--- run 7\n" + run), std::string::npos);
  fs::remove_all(state);
}

TEST(LibraryLogTest, OneFloodIsCutSayingHowMuchMoreThereWas) {
  const fs::path state = kx::testing::MakeTempFolder("kx-log");
  const fs::path log = state / kLibraryLogName;
  const std::string flood(kLibraryLogLargest + 5000, 'y');
  ASSERT_TRUE(AppendTextToLibraryLog(log, "--- text\n", flood));
  // The same through the signal-safe append of what was captured.
  const int captured = ::memfd_create("captured", MFD_CLOEXEC);
  ASSERT_GE(captured, 0);
  ASSERT_EQ(::write(captured, flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  ASSERT_TRUE(AppendToLibraryLog(log.c_str(), "--- captured\n", captured));
  ::close(captured);
  const std::string cut =
      "--- text\n" + std::string(kLibraryLogLargest, 'y') + "\n... 5000 more bytes were not kept\n";
  const std::string both = ReadFile(log.string() + ".old") + ReadFile(log);
  EXPECT_EQ(both, cut + "--- captured\n" + std::string(kLibraryLogLargest, 'y') +
                      "\n... 5000 more bytes were not kept\n");
  fs::remove_all(state);
}

}  // namespace
}  // namespace kx
