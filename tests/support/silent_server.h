// A print server that takes connections on a loopback port of its own and
// never says a word: what a CUPS server that hangs looks like to a client.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx::testing {

class SilentServer {
 public:
  // Listens at once; throws std::runtime_error where it cannot.
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:PORT", as CUPS_SERVER takes it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The connections taken so far (each held open, never answered).
  std::size_t Connections() const;

 private:
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  mutable std::mutex heldMutex_;
  std::vector<int> held_;
  std::thread acceptor_;
};

}  // namespace kx::testing
