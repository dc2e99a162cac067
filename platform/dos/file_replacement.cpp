// Replacing a file whole; see file_replacement.h.
#include "platform/dos/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/host/hidden_names.h"
#include "platform/host/temporary_names.h"

namespace kx {
namespace {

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
  return Begin(target, permissions, error, files, true);
}

FileReplacement FileReplacement::Begin(const Reached& target, std::optional<unsigned> permissions,
                                       int& error, FileWriter& files, bool truncateInPlace) {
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
  if (r.fd_.valid()) MarkBeingWritten(r.fd_.get());
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    // A file system without unnamed files. The name is made and noted with
    // the signals held, so that no signal finds it made but not noted.
    r.kind_ = Kind::kHiddenName;
    SignalsHeld held;
    for (int tries = 0; tries < 100 && !r.fd_.valid(); ++tries) {
      r.hidden_ = NewHiddenName();
      r.fd_.reset(::openat(dir, r.hidden_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      err = r.fd_.valid() ? 0 : errno;
      if (err != EEXIST) break;
    }
    if (!r.fd_.valid()) {
      r.hidden_.clear();
    } else {
      MarkBeingWritten(r.fd_.get());
      r.noted_ = NoteTemporaryName(dir, r.hidden_);
    }
  }
  if (!r.fd_.valid() && (err == EACCES || err == EPERM) && target.exists) {
    // The folder takes no new file, but the file itself may be written.
    r.kind_ = Kind::kInPlace;
    r.fd_ = OpenReached(target, (truncateInPlace ? O_WRONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY);
    if (!r.fd_.valid() && !truncateInPlace && errno == EACCES) {
      // A file we may write but not read: no old bytes to put back then.
      r.fd_ = OpenReached(target, O_WRONLY | O_NONBLOCK | O_NOCTTY);
    }
    if (r.fd_.valid() && truncateInPlace && ::ftruncate(r.fd_.get(), 0) != 0) r.fd_.reset();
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

int FileReplacement::ReplaceWhole(const Reached& target, std::string_view bytes,
                                  FileWriter& files) {
  int error = 0;
  FileReplacement r = Begin(target, std::nullopt, error, files, false);
  if (error != 0) return error;
  if (r.kind_ == Kind::kInPlace) return r.RewriteInPlace(bytes, files);
  if (const int err = dos_internal::WriteAll(files, r.fd(), bytes); err != 0) {
    return DosCodeFromErrno(err, true);
  }
  return r.Finish();
}

int FileReplacement::RewriteInPlace(std::string_view bytes, FileWriter& files) {
  const int fd = fd_.get();
  // The old bytes, to put back where the new ones do not all get in (a
  // write-only file has none to give, and one larger than a bound is not
  // held in memory).
  constexpr std::size_t kKeptAtMost = 1 << 20;
  std::string old;
  std::optional<std::string> kept;
  for (char buffer[4096]; old.size() <= kKeptAtMost;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(old.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) kept = std::move(old);
      break;
    }
    old.append(buffer, static_cast<std::size_t>(n));
  }
  const auto writeAll = [&](std::string_view data, FileWriter& writer) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
    if (const int err = dos_internal::WriteAll(writer, fd, data); err != 0) return err;
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) return errno;
    if (::fsync(fd) != 0 && errno != EINVAL) return errno;
    return 0;
  };
  int code = 0;
  {
    // From the first byte changed to the sync, a signal that ends the
    // program waits: it finds the old file or the new one.
    SignalsHeld held;
    if (const int err = writeAll(bytes, files); err != 0) {
      code = DosCodeFromErrno(err, true);
      // The old bytes had their room on the disk already.
      if (kept) writeAll(*kept, HostFileWriter());
    }
  }
  fd_.reset();
  return code;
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
        hidden_ = NewHiddenName();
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
