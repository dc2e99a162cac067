// The printer's outputs under faults: a FIFO with no reader, a command that
// reads nothing, fails or stops reading, a Ctrl-Break during a wait, a
// command that must not outlive its printer, and UTF-8 on request.
#include "platform/printer/printer_sinks.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/silent_server.h"
#include "tests/support/test_files.h"

namespace kx::printer_internal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kx::testing::ReadFile;
using Clock = std::chrono::steady_clock;

// A Ctrl-C typed during the wait: a byte on the "terminal" after a while.
class TimedBreak final : public PrinterBreak {
 public:
  explicit TimedBreak(Clock::duration after) {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
    typist_ = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      const ssize_t n = write(fds_[1], "\x03", 1);
      (void)n;
    });
  }
  ~TimedBreak() override {
    typist_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  int BreakFd() const override { return fds_[0]; }
  // As the terminal's: looks without waiting.
  bool BreakPending() override {
    pollfd ready{fds_[0], POLLIN, 0};
    char c = 0;
    if (poll(&ready, 1, 0) == 1 && read(fds_[0], &c, 1) == 1 && c == 3) pressed_ = true;
    return pressed_;
  }
  bool pressed_ = false;

 private:
  int fds_[2] = {-1, -1};
  std::thread typist_;
};

class PrinterSinksTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(tmp_); }

  PrinterSetting Command(const std::string& line) {
    PrinterSetting s;
    s.kind = PrinterSetting::Kind::kCommand;
    s.text = "|" + line;
    std::string word;
    for (char c : line + " ") {
      if (c == ' ') {
        if (!word.empty()) s.words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    return s;
  }
  PrinterSetting File(const fs::path& file) {
    PrinterSetting s;
    s.file = file;
    s.text = file.string();
    return s;
  }
  PrinterJob Job(PrinterBreak* brk = nullptr) { return PrinterJob{brk, "TEST", 300ms, 500ms}; }

  fs::path tmp_ = kx::testing::MakeTempFolder("printer-sinks");
};

// A FIFO that nobody reads: not ready once the wait is over, never stuck
// in open().
TEST_F(PrinterSinksTest, FifoWithoutReaderIsNotReadyInTime) {
  const fs::path fifo = tmp_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto sink = MakePrinterSink(File(fifo), Job());
  const auto start = Clock::now();
  EXPECT_EQ(sink->Write("x\r\n"), 152);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(sink->Close(), 152);
}

// A printer file named by the user is reached through links only where
// they are the user's or root's (the kernel's protected-links rule, kept
// where the machine has it off): another user's link in a shared folder
// could point at any of the user's files. Devices named as the printer
// (/dev/null, /dev/stdout by way of /proc) still take the bytes.
TEST_F(PrinterSinksTest, FileThroughAnotherUsersLinkIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const fs::path shared = tmp_ / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path victim = tmp_ / "notes.txt";
  kx::testing::WriteFile(victim, "my notes\n");
  const struct {
    const char* name;
    fs::path printer;  // named by the setting
    fs::path link;     // another user's link on the way
    fs::path target;
  } cases[] = {
      {"the file itself", shared / "out.txt", shared / "out.txt", victim},
      {"a folder on the way", shared / "dir" / "notes.txt", shared / "dir", tmp_},
      {"a link to another user's link", shared / "mine.txt", shared / "theirs.txt", victim},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.target, c.link);
    ASSERT_EQ(::lchown(c.link.c_str(), 65534, 65534), 0);
    if (c.printer != c.link && c.printer.parent_path() == shared) {
      fs::create_symlink(c.link, c.printer);  // the user's own link, to theirs
    }
    ::testing::internal::CaptureStderr();
    auto sink = MakePrinterSink(File(c.printer), Job());
    EXPECT_EQ(sink->Write("owned\r\n"), 152);
    sink->Close();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("it leads through the link " + c.link.string() + " of another user (uid 65534)"),
        std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(victim), "my notes\n");
    if (c.printer.parent_path() == shared) fs::remove(c.printer);
    fs::remove(c.link);
  }
  // The user's own link and root's are followed; devices work.
  fs::create_symlink(tmp_ / "printed.txt", shared / "own");
  for (const fs::path& printer : {shared / "own", fs::path("/dev/null"), fs::path("/dev/stderr")}) {
    SCOPED_TRACE(printer.string());
    auto sink = MakePrinterSink(File(printer), Job());
    EXPECT_EQ(sink->Write("x\r\n"), 0);
    EXPECT_EQ(sink->Close(), 0);
  }
  EXPECT_EQ(ReadFile(tmp_ / "printed.txt"), "x\r\n");
}

// A command that reads nothing: not ready after the stall time, and a
// break ends the wait at once.
TEST_F(PrinterSinksTest, CommandThatReadsNothing) {
  {
    auto sink = MakePrinterSink(Command("sleep 30"), Job());
    const auto start = Clock::now();
    EXPECT_EQ(sink->Write("x\r\n"), 152);
    EXPECT_LT(Clock::now() - start, 3s);
  }
  {
    TimedBreak brk(50ms);
    PrinterJob job = Job(&brk);
    job.stall = 20s;
    auto sink = MakePrinterSink(Command("sleep 30"), job);
    const auto start = Clock::now();
    EXPECT_EQ(sink->Write("x\r\n"), 152);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_TRUE(brk.pressed_);
  }
}

// A command that fails, or ends without reading the rest, is seen at the
// line where it happens, not later.
TEST_F(PrinterSinksTest, CommandFailureIsSeenOnItsLine) {
  auto failing = MakePrinterSink(Command("false"), Job());
  EXPECT_EQ(failing->Write("erste\r\n"), 160);
  EXPECT_EQ(failing->Close(), 160);

  const fs::path out = tmp_ / "two-lines";
  const fs::path script = tmp_ / "two.sh";
  kx::testing::WriteFile(script,
                         "#!/bin/sh\nread a; read b; echo \"$a$b\" > " + out.string() + "\n");
  fs::permissions(script, fs::perms::owner_all);
  auto sink = MakePrinterSink(Command(script.string()), Job());
  EXPECT_EQ(sink->Write("eins\n"), 0);
  EXPECT_EQ(sink->Write("zwei\n"), 0);
  EXPECT_EQ(sink->Write("drei\n"), 160);
  EXPECT_EQ(ReadFile(out), "einszwei\n");
}

// A command given up midway (the program stopped) does not live on.
TEST_F(PrinterSinksTest, CommandEndsWithItsPrinter) {
  const fs::path pidFile = tmp_ / "pid";
  const fs::path script = tmp_ / "pid.sh";
  kx::testing::WriteFile(script, "#!/bin/sh\necho $$ > " + pidFile.string() + "\nexec sleep 30\n");
  fs::permissions(script, fs::perms::owner_all);
  {
    auto sink = MakePrinterSink(Command(script.string()), Job());
    EXPECT_EQ(sink->Write("x"), 152);  // it reads nothing
  }
  const pid_t pid = std::stoi(ReadFile(pidFile));
  EXPECT_NE(kill(pid, 0), 0) << "the printer command " << pid << " still runs";
}

// The bytes of a command that takes them all, raw or in UTF-8.
TEST_F(PrinterSinksTest, CommandGetsTheBytesInTheCharsetAsked) {
  for (const auto charset : {PrinterSetting::Charset::kCp437, PrinterSetting::Charset::kUtf8}) {
    const fs::path out = tmp_ / "out";
    fs::remove(out);
    PrinterSetting s = Command("dd status=none of=" + out.string());
    s.charset = charset;
    auto sink = MakePrinterSink(s, Job());
    EXPECT_EQ(sink->Write("\xc9\xcd\xbb B\x84rbel\x1b\r\n"), 0);
    EXPECT_EQ(sink->Close(), 0);
    EXPECT_EQ(ReadFile(out), charset == PrinterSetting::Charset::kUtf8
                                 ? "╔═╗ Bärbel\r\n"
                                 : "\xc9\xcd\xbb B\x84rbel\x1b\r\n");
  }
}

PrinterSetting Cups(const std::string& queue) {
  PrinterSetting s;
  s.kind = PrinterSetting::Kind::kCups;
  s.queue = queue;
  s.text = "cups:" + queue;
  return s;
}

// Standard error, caught for the time of a test.
class CaughtStderr {
 public:
  CaughtStderr() : file_(std::tmpfile()), saved_(dup(2)) {
    fflush(stderr);
    dup2(fileno(file_), 2);
  }
  ~CaughtStderr() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    fclose(file_);
  }
  std::string Text() {
    fflush(stderr);
    std::string text;
    rewind(file_);
    for (int c; (c = fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  FILE* file_;
  int saved_;
};

// A server that accepts and never answers holds a job for the stall time
// at most, a Ctrl-Break ends the wait early, and the message says that the
// server did not answer; once nothing listens on its port, the refused
// connection is told naming the server and port. Each says what to do.
TEST(CupsSinkTest, AServerThatNeverAnswersOrRefusesIsNotReadyInTime) {
  auto server = std::make_unique<kx::testing::SilentServer>();
  const std::string address = "127.0.0.1:" + std::to_string(server->Port());
  // (libcups reads the setting once for the process.)
  kx::testing::ScopedEnv cupsServer("CUPS_SERVER", address);
  const struct {
    const char* what;
    bool typed;
    bool listening;
    std::string message;
  } cases[] = {
      {"the stall time", false, true,
       "is not ready: the CUPS server at " + address +
           " did not answer; see whether CUPS runs with lpstat -r, or print into a file with "
           "--printer FILE\n"},
      {"Ctrl-Break", true, true, ""},
      {"refused", false, false, "is not ready: no CUPS server answers at " + address + " ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.listening) server.reset();
    CaughtStderr caught;
    std::optional<TimedBreak> brk;
    if (c.typed) brk.emplace(300ms);
    PrinterJob job{c.typed ? &*brk : nullptr, "TEST", c.typed ? 30s : 1s, 1s};
    const auto start = Clock::now();
    {
      auto sink = MakePrinterSink(Cups("QUEUE"), job);
      EXPECT_EQ(sink->Write("x\r\n"), 152);
      EXPECT_EQ(sink->Close(), 152);
    }
    EXPECT_LT(Clock::now() - start, 3s);
    const std::string said = caught.Text();
    if (c.message.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(": the printer (KUBARIX_PRINTER=\"cups:QUEUE\") " + c.message),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    }
  }
}

}  // namespace
}  // namespace kx::printer_internal
