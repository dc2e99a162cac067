// The test's own CUPS server: cups_server.sh started in a fresh folder and
// stopped with the object.
#include "tests/printing/cups_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e::printing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kCupsPdfBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kCupsPdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
// The programs the server and the test use live in sbin as well as bin.
constexpr const char* kPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

bool Found(const char* program) {
  const std::string line = std::string(kPath) + " command -v " + program + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool Answers(const fs::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::optional<std::string> CupsServer::WhyNot() {
  if (::geteuid() != 0) return "needs root: cupsd runs the test's own backends as root";
  for (const char* program : {"cupsd", "lpadmin", "lpstat"}) {
    if (!Found(program)) {
      return std::string(program) + " is not installed (Debian packages cups, cups-bsd)";
    }
  }
  return std::nullopt;
}

std::optional<std::string> CupsServer::WhyNoPdf() {
  if (!fs::exists(kCupsPdfBackend) || !fs::exists(kCupsPdfPpd)) {
    return "cups-pdf is not installed (Debian package printer-driver-cups-pdf)";
  }
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
    return "no mount namespace for cups-pdf's configuration (unshare -m)";
  }
  return std::nullopt;
}

CupsServer::CupsServer() : dir_(MakeTempDir("cups")) {
  // cupsd's filters run as lp and must reach the folder.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string log = (dir_ / "cupsd.out").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The server goes when the test process goes, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) ::_exit(127);
    if (std::FILE* out = std::freopen(log.c_str(), "w", stdout)) {
      ::dup2(::fileno(out), STDERR_FILENO);
    }
    ::putenv(const_cast<char*>(kPath));
    ::execl("/bin/sh", "sh", KX_CUPS_SERVER_SCRIPT, dir_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto end = Clock::now() + 15s;
  while (!Answers(dir_ / "cups.sock")) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("cupsd ended at start: " + kx::testing::ReadFile(log) + Log());
    }
    if (Clock::now() >= end) {
      Stop();
      throw std::runtime_error("cupsd does not answer: " + Log());
    }
    std::this_thread::sleep_for(50ms);
  }
  const std::string raw = (dir_ / "raw.job").string();
  std::string made = Run("lpadmin -p RAW -E -m raw -v " + Quoted("kxcopy:" + raw) + " && echo OK");
  if (made.find("OK") == std::string::npos) {
    Stop();
    throw std::runtime_error("the RAW queue cannot be made: " + made);
  }
  if (!WhyNoPdf()) {
    made = Run("lpadmin -p PDF -E -v kxpdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd && echo OK");
    if (made.find("OK") == std::string::npos) {
      Stop();
      throw std::runtime_error("the PDF queue cannot be made: " + made);
    }
  }
}

CupsServer::~CupsServer() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void CupsServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto end = Clock::now() + 10s;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  pid_ = -1;
}

std::string CupsServer::Socket() const { return (dir_ / "cups.sock").string(); }

std::string CupsServer::RawBytes() const { return kx::testing::ReadFile(dir_ / "raw.job"); }

std::vector<std::string> CupsServer::RawTitles() const {
  return Lines(kx::testing::ReadFile(dir_ / "raw.job.titles"));
}

std::vector<fs::path> CupsServer::Pdfs() const {
  std::vector<fs::path> pdfs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_ / "pdf", ec)) {
    if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path());
  }
  std::sort(pdfs.begin(), pdfs.end());
  return pdfs;
}

bool CupsServer::WaitForRawJobs(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto end = Clock::now() + timeout;
  while (RawTitles().size() < count) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool CupsServer::WaitForPdfs(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto end = Clock::now() + timeout;
  while (Pdfs().size() < count || !Jobs("not-completed", "PDF").empty()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string CupsServer::Run(const std::string& commandLine) const {
  const std::string line =
      std::string(kPath) + " CUPS_SERVER=" + Quoted(Socket()) + " " + commandLine + " 2>&1";
  std::string out;
  if (std::FILE* pipe = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

std::vector<std::string> CupsServer::Jobs(const std::string& which,
                                          const std::string& queue) const {
  std::vector<std::string> jobs;
  for (const std::string& line : Lines(Run("lpstat -W " + which + " -o " + queue))) {
    if (line.rfind(queue + "-", 0) == 0) jobs.push_back(line);
  }
  return jobs;
}

std::string CupsServer::Log() const { return kx::testing::ReadFile(dir_ / "log" / "error_log"); }

}  // namespace kx::e2e::printing
