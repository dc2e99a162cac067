// The silent server's listener on a free loopback port and the thread that
// takes its connections and holds them unanswered.
#include "tests/support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kx::testing {

SilentServer::SilentServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe(stop_) != 0) {
    throw std::runtime_error("no listener");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
      const int held = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (held >= 0) {
        const std::lock_guard<std::mutex> lock(heldMutex_);
        held_.push_back(held);
      }
    }
  });
}

SilentServer::~SilentServer() {
  const ssize_t n = write(stop_[1], "x", 1);
  (void)n;
  acceptor_.join();
  for (const int fd : held_) close(fd);
  for (const int fd : {listener_, stop_[0], stop_[1]}) close(fd);
}

std::size_t SilentServer::Connections() const {
  const std::lock_guard<std::mutex> lock(heldMutex_);
  return held_.size();
}

}  // namespace kx::testing
