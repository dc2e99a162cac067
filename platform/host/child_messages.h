// What the programs started from a screen say on standard error: their own
// messages (a printer that failed, a run-time error's host folder) and
// anything else they write there. Written to the terminal, it would land on
// the screen of the program that started them; so the top-most program of
// the line gives its children a file instead, which its children's children
// inherit, and tells what is in it once the terminal is the shell's again.
// The environment carries which file that is (KUBARIX_CHILD_MESSAGES, its
// device and inode), so that a program of the package knows that its
// standard error leads up to a parent's screen and not to the terminal.
// The file holds at most kChildMessagesKept bytes (a child writing forever
// fills no memory: its writes past that fail), and the terminal is told
// the first kChildMessagesTold of them, the rest going to the library log.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

inline constexpr const char* kChildMessagesVariable = "KUBARIX_CHILD_MESSAGES";
inline constexpr std::size_t kChildMessagesKept = std::size_t{1} << 20;
inline constexpr std::size_t kChildMessagesTold = std::size_t{64} << 10;

// Whether standard error is the file in which a parent program of the
// package collects its children's messages.
bool StandardErrorGoesToParent();

class ChildMessages {
 public:
  // The top-most program whose standard error is a terminal makes the file
  // and names it in the environment for its children; any other collects
  // nothing (its children write where it writes).
  ChildMessages();
  ~ChildMessages();
  ChildMessages(const ChildMessages&) = delete;
  ChildMessages& operator=(const ChildMessages&) = delete;

  // The standard error to give children; -1: they keep the program's own.
  int ChildFd() const { return fd_; }
  // Whether a child said anything.
  bool Any() const;
  // Writes what the children said to `to`, ending in a line end; nothing
  // when nothing was said. Beyond kChildMessagesTold bytes, one line says
  // how many more there are and where (the library log at `logPath`, or
  // nowhere where it is empty or cannot be written). Once, at the end: the
  // children write on.
  void Tell(int to, const std::string& logPath);

 private:
  // How many bytes the children wrote into the file.
  std::size_t Written() const;
  int fd_ = -1;
};

}  // namespace kx
