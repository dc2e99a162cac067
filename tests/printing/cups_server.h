// A CUPS server of the test's own (cups_server.sh run in a fresh folder),
// with two queues: RAW, whose jobs are copied byte for byte into a file of
// the folder (their titles into another), and PDF, Debian's cups-pdf writing
// into the folder. The server is stopped and the folder removed when the
// object goes, and a test process that dies takes the server with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kx::e2e::printing {

class CupsServer {
 public:
  // Why no server can be started here (not root, cupsd not installed), or
  // nothing when one can.
  static std::optional<std::string> WhyNot();
  // Whether the PDF queue can work here (cups-pdf is installed and a
  // mount namespace can be had for its configuration).
  static std::optional<std::string> WhyNoPdf();

  // Starts the server and makes the queues; throws std::runtime_error when
  // that fails.
  CupsServer();
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // The value of CUPS_SERVER for clients.
  std::string Socket() const;
  const std::filesystem::path& Folder() const { return dir_; }

  // What the RAW queue's device has got so far: all jobs' bytes, and one
  // title per job finished.
  std::string RawBytes() const;
  std::vector<std::string> RawTitles() const;
  // The PDFs the PDF queue has written.
  std::vector<std::filesystem::path> Pdfs() const;

  // Waits until `count` jobs have reached RAW's device; false after
  // `timeout`.
  bool WaitForRawJobs(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until `count` PDFs are there and no job is pending.
  bool WaitForPdfs(std::size_t count,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Runs a CUPS command (lpstat, lpadmin…) against this server; its
  // standard output.
  std::string Run(const std::string& commandLine) const;
  // Job lines of `lpstat -W which -o queue` (which: completed or
  // not-completed).
  std::vector<std::string> Jobs(const std::string& which, const std::string& queue) const;

  // The server's error log, for messages of a failing test.
  std::string Log() const;

 private:
  void Stop();

  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

}  // namespace kx::e2e::printing
