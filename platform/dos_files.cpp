// Record files and text files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/dos_test_hooks.h"
#include "platform/program_exit.h"

namespace kx {
namespace fs = std::filesystem;

namespace {
// Bytes the file system still takes, when a test limits them.
std::optional<std::size_t> writeBudget;
}  // namespace

namespace testing_hooks {
void FailWritesAfter(std::size_t bytes) { writeBudget = bytes; }
void StopFailingWrites() { writeBudget.reset(); }
}  // namespace testing_hooks

namespace dos_internal {

int WriteAll(int fd, std::string_view data) {
  bool full = false;
  if (writeBudget) {
    if (data.size() > *writeBudget) {
      data = data.substr(0, *writeBudget);
      full = true;
    }
    *writeBudget -= data.size();
  }
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return full ? ENOSPC : 0;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Replacement StartReplacement(const fs::path& host, std::optional<unsigned> permissions) {
  Replacement r;
  r.target = host;
  struct stat st;
  // A link inside the drive is written through: the file it names is replaced.
  if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    r.target = fs::weakly_canonical(host, ec);
    if (ec) {
      r.error = dos_error::kAccessDenied;
      return r;
    }
  }
  mode_t mode = 0;
  if (::stat(r.target.c_str(), &st) == 0) {
    // A folder, a device or a read-only file (no write permission for us, or
    // no write bit at all, which is what read-only means even to root).
    if (!S_ISREG(st.st_mode) || ::access(r.target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) {
      r.error = dos_error::kAccessDenied;
      return r;
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    r.error = DosCodeFromErrno(errno, true);
    return r;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (permissions) mode = *permissions & 07777;
  std::string hidden = ".";
  hidden += r.target.filename().string();
  hidden += ".kx-XXXXXX";
  std::string name = (r.target.parent_path() / hidden).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    r.error = DosCodeFromErrno(errno, false);
    return r;
  }
  ::fchmod(fd, mode);
  r.fd = fd;
  r.temp = name;
  return r;
}

int FinishReplacement(int fd, const fs::path& temp, const fs::path& target) {
  int code = 0;
  if (::fsync(fd) != 0 && errno != EINVAL) code = DosCodeFromErrno(errno, true);
  if (::close(fd) != 0 && code == 0 && errno != EINTR) code = DosCodeFromErrno(errno, true);
  if (code == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
    code = DosCodeFromErrno(errno, true);
  }
  if (code != 0) {
    ::unlink(temp.c_str());
    return code;
  }
  // The new name itself reaches the disk with the folder.
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

void AbandonReplacement(int fd, const fs::path& temp) {
  if (fd >= 0) ::close(fd);
  if (!temp.empty()) ::unlink(temp.c_str());
}

}  // namespace dos_internal

using namespace dos_internal;

// ---- RecordFile ----

RecordFile::RecordFile(RecordFile&& other) noexcept { *this = std::move(other); }

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    Drop();
    fd_ = other.fd_;
    recordSize_ = other.recordSize_;
    finalPath_ = std::move(other.finalPath_);
    tempPath_ = std::move(other.tempPath_);
    other.fd_ = -1;
    other.finalPath_.clear();
    other.tempPath_.clear();
  }
  return *this;
}

RecordFile::~RecordFile() { Drop(); }

void RecordFile::Drop() {
  // An unclosed created file is dropped; the old file, if any, stays whole.
  if (fd_ < 0) return;
  if (tempPath_.empty()) {
    ::close(fd_);
  } else {
    AbandonReplacement(fd_, tempPath_);
  }
  fd_ = -1;
}

void RecordFile::ReadRecord(std::span<std::uint8_t> record, SourceLocation where) {
  if (fd_ < 0) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  std::size_t got = 0;
  while (got < record.size()) {
    const ssize_t n = ::read(fd_, record.data() + got, record.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) StopWithRunTimeError(DosCodeFromErrno(errno, true), where);
    if (n == 0) StopWithRunTimeError(dos_error::kReadPastEnd, where);
    got += static_cast<std::size_t>(n);
  }
}

void RecordFile::WriteRecord(std::span<const std::uint8_t> record, SourceLocation where) {
  if (fd_ < 0) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  const int err = WriteAll(fd_, {reinterpret_cast<const char*>(record.data()), record.size()});
  if (err != 0) StopWithRunTimeError(DosCodeFromErrno(err, true), where);
}

bool RecordFile::AtFileEnd(SourceLocation where) {
  if (fd_ < 0) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  struct stat st;
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0 || ::fstat(fd_, &st) != 0) StopWithRunTimeError(DosCodeFromErrno(errno, true), where);
  return pos >= st.st_size;
}

void RecordFile::CloseFile(SourceLocation where) {
  if (fd_ < 0) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  const int fd = fd_;
  fd_ = -1;
  int code = 0;
  if (tempPath_.empty()) {
    if (::close(fd) != 0 && errno != EINTR) code = DosCodeFromErrno(errno, true);
  } else {
    code = FinishReplacement(fd, tempPath_, finalPath_);
  }
  tempPath_.clear();
  finalPath_.clear();
  if (code != 0) StopWithRunTimeError(code, where);
}

// ---- TextFile ----

namespace {

// A text file being created.
class FileSink final : public TextFile::Sink {
 public:
  explicit FileSink(Replacement r) : r_(std::move(r)) {}
  ~FileSink() override { AbandonReplacement(r_.fd, r_.temp); }

  int Write(std::string_view bytes) override {
    const int err = WriteAll(r_.fd, bytes);
    return err == 0 ? 0 : DosCodeFromErrno(err, true);
  }
  int Close() override {
    const int code = FinishReplacement(r_.fd, r_.temp, r_.target);
    r_.fd = -1;
    r_.temp.clear();
    return code;
  }

 private:
  Replacement r_;
};

}  // namespace

TextFile::TextFile() = default;
TextFile::TextFile(std::unique_ptr<Sink> sink) : sink_(std::move(sink)) {}
TextFile::TextFile(TextFile&&) noexcept = default;
TextFile& TextFile::operator=(TextFile&&) noexcept = default;
TextFile::~TextFile() = default;

bool TextFile::IsOpen() const { return sink_ != nullptr; }

void TextFile::WriteTextLine(std::string_view cp437, SourceLocation where) {
  std::string line(cp437);
  line += "\r\n";
  Write(line, where);
}

void TextFile::Write(std::string_view bytes, SourceLocation where) {
  if (!sink_) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  const int code = sink_->Write(bytes);
  if (code != 0) StopWithRunTimeError(code, where);
}

void TextFile::CloseFile(SourceLocation where) {
  if (!sink_) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  const int code = sink_->Close();
  sink_.reset();
  if (code != 0) StopWithRunTimeError(code, where);
}

// ---- Opening and creating ----

RecordFile Dos::OpenRecordFile(std::string_view path, std::size_t recordSize, IoMode mode,
                               Access access, SourceLocation where) {
  RecordFile file;
  const Resolved r = Resolve(path);
  if (r.error != 0) {
    Fail(r.error, mode, where);
    return file;
  }
  const int flags =
      (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int fd = ::open(r.host.c_str(), flags);
  if (fd < 0) {
    Fail(DosCodeFromErrno(errno, true), mode, where);
    return file;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (access == Access::kReadWrite && (st.st_mode & 0222) == 0)) {
    ::close(fd);
    Fail(dos_error::kAccessDenied, mode, where);
    return file;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd_ = fd;
  file.recordSize_ = recordSize;
  return file;
}

namespace {

// Resolves the name of a file to be created and starts its replacement.
Replacement StartCreate(const Dos& dos, std::string_view path,
                        std::optional<unsigned> permissions = std::nullopt) {
  const Dos::Resolved r = dos.Resolve(path);
  if (r.error == 0) return StartReplacement(r.host, permissions);
  Replacement failed;
  // A name that is a link out of the drive cannot be replaced.
  failed.error = r.error == dos_error::kFileNotFound ? dos_error::kAccessDenied : r.error;
  return failed;
}

}  // namespace

RecordFile Dos::CreateRecordFile(std::string_view path, std::size_t recordSize, IoMode mode,
                                 SourceLocation where) {
  RecordFile file;
  Replacement rep = StartCreate(*this, path);
  if (rep.error != 0) {
    Fail(rep.error, mode, where);
    return file;
  }
  file.fd_ = rep.fd;
  file.recordSize_ = recordSize;
  file.finalPath_ = std::move(rep.target);
  file.tempPath_ = std::move(rep.temp);
  return file;
}

TextFile Dos::CreateTextFile(std::string_view path, IoMode mode, SourceLocation where) {
  if (IsPrinterDevice(path)) {
    try {
      return TextFile(MakePrinterSink());
    } catch (const std::runtime_error&) {
      Fail(dos_error::kDriveNotReady, mode, where);
      return {};
    }
  }
  return CreateFileText(path, std::nullopt, mode, where);
}

TextFile Dos::CreateFileWithPermissions(std::string_view path, unsigned permissions, IoMode mode,
                                        SourceLocation where) {
  return CreateFileText(path, permissions, mode, where);
}

TextFile Dos::CreateFileText(std::string_view path, std::optional<unsigned> permissions,
                             IoMode mode, SourceLocation where) {
  Replacement rep = StartCreate(*this, path, permissions);
  if (rep.error != 0) {
    Fail(rep.error, mode, where);
    return {};
  }
  return TextFile(std::make_unique<FileSink>(std::move(rep)));
}

}  // namespace kx
