// Replacing a file whole; see file_replacement.h.
#include "platform/dos/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/host/temporary_names.h"

namespace kx {
namespace {

// A short hidden name that is not taken yet, 12 random letters: short, so
// that it fits wherever the final name fits.
std::string HiddenName() {
  unsigned char bytes[12] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> i);
  }
  std::string name = ".kx-";
  for (const unsigned char b : bytes) name += static_cast<char>('a' + b % 26);
  return name;
}

// Gives the unnamed file `fd` the name `name` in folder `dir`; errno on
// failure. The link through /proc needs no privilege (a link by the
// descriptor itself needs CAP_DAC_READ_SEARCH), so it goes first.
int NameUnnamed(int fd, int dir, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  if (err != ENOENT) return err;  // no /proc: try the descriptor itself
  if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// Holds off the catchable signals while it lives, so that a program told to
// end does not end between two steps that belong together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void SyncFolder(int dir) {
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileReplacement::FileReplacement(FileReplacement&& other) noexcept { *this = std::move(other); }

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = std::move(other.fd_);
    dir_ = std::move(other.dir_);
    name_ = std::move(other.name_);
    hidden_ = std::move(other.hidden_);
    noted_ = std::exchange(other.noted_, -1);
    kind_ = other.kind_;
    other.hidden_.clear();
  }
  return *this;
}

FileReplacement FileReplacement::Start(const Reached& target, std::optional<unsigned> permissions,
                                       int& error, FileWriter& files) {
  FileReplacement r;
  error = 0;
  if (target.error != 0) {
    error = target.error;
    return r;
  }
  if (target.leaves || target.name.empty() || target.parent.empty() ||
      (target.exists && !S_ISREG(target.st.st_mode))) {
    error = dos_error::kAccessDenied;
    return r;
  }
  const int dir = target.parent.back()->get();
  mode_t mode = 0;
  if (target.exists) {
    // A read-only file: no write permission for us, or no write bit at all,
    // which is what read-only means even to root.
    if ((target.st.st_mode & 0222) == 0 ||
        ::faccessat(dir, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
      error = dos_error::kAccessDenied;
      return r;
    }
    mode = target.st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (permissions) mode = *permissions & 07777;
  r.dir_ = target.parent.back();
  r.name_ = target.name;

  r.fd_.reset(files.OpenUnnamed(dir, O_WRONLY | O_CLOEXEC, mode));
  int err = r.fd_.valid() ? 0 : errno;
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    // A file system without unnamed files. The name is made and noted with
    // the signals held, so that no signal finds it made but not noted.
    r.kind_ = Kind::kHiddenName;
    SignalsHeld held;
    for (int tries = 0; tries < 100 && !r.fd_.valid(); ++tries) {
      r.hidden_ = HiddenName();
      r.fd_.reset(::openat(dir, r.hidden_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      err = r.fd_.valid() ? 0 : errno;
      if (err != EEXIST) break;
    }
    if (!r.fd_.valid()) {
      r.hidden_.clear();
    } else {
      r.noted_ = NoteTemporaryName(dir, r.hidden_);
    }
  }
  if (!r.fd_.valid() && (err == EACCES || err == EPERM) && target.exists) {
    // The folder takes no new file, but the file itself may be written.
    r.kind_ = Kind::kInPlace;
    r.fd_ = OpenReached(target, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (r.fd_.valid() && ::ftruncate(r.fd_.get(), 0) != 0) r.fd_.reset();
    err = r.fd_.valid() ? 0 : errno;
    if (!r.fd_.valid()) {
      error = DosCodeFromErrno(err, true);
      return FileReplacement();
    }
    ::fcntl(r.fd_.get(), F_SETFL, ::fcntl(r.fd_.get(), F_GETFL) & ~O_NONBLOCK);
    return r;
  }
  if (!r.fd_.valid()) {
    error = DosCodeFromErrno(err, false);
    return FileReplacement();
  }
  ::fchmod(r.fd_.get(), mode);  // the umask took its share at the open
  return r;
}

int FileReplacement::Finish() {
  if (!fd_.valid()) return dos_error::kFileNotOpen;
  int code = 0;
  if (::fsync(fd_.get()) != 0 && errno != EINVAL) code = DosCodeFromErrno(errno, true);
  const int dir = dir_ ? dir_->get() : -1;
  if (code == 0 && kind_ == Kind::kUnnamed) {
    // A new name is linked at once, in one step; an old file is replaced
    // through a hidden name, renamed over it.
    int err = NameUnnamed(fd_.get(), dir, name_);
    if (err == EEXIST) {
      SignalsHeld held;
      for (int tries = 0; tries < 100; ++tries) {
        hidden_ = HiddenName();
        err = NameUnnamed(fd_.get(), dir, hidden_);
        if (err != EEXIST) break;
      }
      if (err == 0 && ::renameat(dir, hidden_.c_str(), dir, name_.c_str()) != 0) {
        err = errno;
        ::unlinkat(dir, hidden_.c_str(), 0);
      }
      hidden_.clear();
    }
    if (err != 0) code = DosCodeFromErrno(err, true);
  }
  if (::close(fd_.release()) != 0 && code == 0 && errno != EINTR) {
    code = DosCodeFromErrno(errno, true);
  }
  if (kind_ == Kind::kHiddenName && !hidden_.empty()) {
    SignalsHeld held;
    if (code == 0 && ::renameat(dir, hidden_.c_str(), dir, name_.c_str()) != 0) {
      code = DosCodeFromErrno(errno, true);
    }
    if (code != 0) ::unlinkat(dir, hidden_.c_str(), 0);
    ForgetTemporaryName(std::exchange(noted_, -1));
    hidden_.clear();
  }
  // The new name itself reaches the disk with the folder.
  if (code == 0 && kind_ != Kind::kInPlace) SyncFolder(dir);
  return code;
}

void FileReplacement::Abandon() {
  fd_.reset();
  if (!hidden_.empty() && dir_) {
    SignalsHeld held;
    ::unlinkat(dir_->get(), hidden_.c_str(), 0);
    ForgetTemporaryName(std::exchange(noted_, -1));
  }
  hidden_.clear();
}

}  // namespace kx
