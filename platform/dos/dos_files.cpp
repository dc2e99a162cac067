// Record files and text files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/file_replacement.h"
#include "platform/host/hidden_names.h"
#include "platform/host/host_text.h"
#include "platform/host/program_exit.h"
#include "platform/printer/printer.h"

namespace kx {

namespace dos_internal {

int WriteAll(FileWriter& writer, int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = writer.Write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int WriteAll(int fd, std::string_view data) { return WriteAll(HostFileWriter(), fd, data); }

}  // namespace dos_internal

using namespace dos_internal;

// ---- RecordFile ----

RecordFile::RecordFile(RecordFile&& other) noexcept { *this = std::move(other); }

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    Drop();
    fd_ = std::exchange(other.fd_, -1);
    recordSize_ = other.recordSize_;
    writer_ = other.writer_;
    replacing_ = std::move(other.replacing_);
  }
  return *this;
}

RecordFile::~RecordFile() { Drop(); }

void RecordFile::Drop() {
  // An unclosed created file is dropped; the old file, if any, stays whole.
  if (replacing_) {
    replacing_->Abandon();
    replacing_.reset();
  } else if (fd_ >= 0) {
    ::close(fd_);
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

std::size_t RecordFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, int& error) {
  error = 0;
  if (fd_ < 0) {
    error = dos_error::kFileNotOpen;
    return 0;
  }
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n =
        ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = DosCodeFromErrno(errno, true);
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::uint64_t RecordFile::DataFrom(std::uint64_t offset) {
  if (fd_ < 0) return offset;
  const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return static_cast<std::uint64_t>(data);
  // Only a hole up to the end: the file's size.
  struct stat st {};
  if (errno == ENXIO && ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > offset) {
    return static_cast<std::uint64_t>(st.st_size);
  }
  return offset;
}

void RecordFile::WriteRecord(std::span<const std::uint8_t> record, SourceLocation where) {
  if (fd_ < 0) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  FileWriter& writer = writer_ != nullptr ? *writer_ : HostFileWriter();
  const int err =
      WriteAll(writer, fd_, {reinterpret_cast<const char*>(record.data()), record.size()});
  if (err != 0) StopWithRunTimeError(DosCodeFromErrno(err, true), where);
}

std::size_t RecordFile::FileSize(SourceLocation where) {
  if (fd_ < 0) StopWithRunTimeError(dos_error::kFileNotOpen, where);
  struct stat st;
  if (::fstat(fd_, &st) != 0) StopWithRunTimeError(DosCodeFromErrno(errno, true), where);
  return static_cast<std::size_t>(st.st_size) / (recordSize_ == 0 ? 1 : recordSize_);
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
  const int fd = std::exchange(fd_, -1);
  int code = 0;
  if (replacing_) {
    code = replacing_->Finish();
    replacing_.reset();
  } else if (::close(fd) != 0 && errno != EINTR) {
    code = DosCodeFromErrno(errno, true);
  }
  if (code != 0) StopWithRunTimeError(code, where);
}

// ---- TextFile ----

namespace {

// A text file being created.
class FileSink final : public TextFile::Sink {
 public:
  FileSink(FileReplacement r, FileWriter& writer) : r_(std::move(r)), writer_(writer) {}

  int Write(std::string_view bytes) override {
    const int err = WriteAll(writer_, r_.fd(), bytes);
    return err == 0 ? 0 : DosCodeFromErrno(err, true);
  }
  int Close() override { return r_.Finish(); }

 private:
  FileReplacement r_;
  FileWriter& writer_;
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
  const Walked w = Walk(path);
  int code = w.error;
  if (code == 0 && w.device) code = dos_error::kAccessDenied;
  if (code == 0 && (w.entry.leaves || !w.entry.exists)) code = dos_error::kFileNotFound;
  if (code == 0 &&
      (!w.entry.IsFile() || (access == Access::kReadWrite && (w.entry.st.st_mode & 0222) == 0))) {
    code = dos_error::kAccessDenied;
  }
  UniqueFd fd;
  std::string hostDetail;
  if (code == 0) {
    // The very file the walk reached, opened by its name in its folder's
    // handle, never through a link swapped in since.
    fd =
        OpenReached(w.entry, (access == Access::kRead ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK);
    if (!fd.valid()) {
      code = DosCodeFromErrno(errno, true);
      hostDetail = HostDetail(HostText("the file {1} cannot be opened"), w);
    }
  }
  if (code != 0) {
    Fail(code, mode, where, std::move(hostDetail));
    return file;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  file.fd_ = fd.release();
  file.recordSize_ = recordSize;
  file.writer_ = &writer_;
  return file;
}

namespace {

// Walks to the file to be created and starts its replacement.
FileReplacement StartCreate(const Walked& w, std::optional<unsigned> permissions, int& error,
                            FileWriter& files) {
  if (w.error != 0) {
    error = w.error;
    return {};
  }
  return FileReplacement::Start(w.entry, permissions, error, files);
}

}  // namespace

RecordFile Dos::CreateRecordFile(std::string_view path, std::size_t recordSize, IoMode mode,
                                 SourceLocation where) {
  RecordFile file;
  int error = 0;
  const Walked w = Walk(path);
  FileReplacement rep = StartCreate(w, std::nullopt, error, writer_);
  if (error != 0) {
    Fail(error, mode, where, CreateDetail(w));
    return file;
  }
  file.fd_ = rep.fd();
  file.recordSize_ = recordSize;
  file.writer_ = &writer_;
  file.replacing_ = std::make_unique<FileReplacement>(std::move(rep));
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
  int error = 0;
  const Walked w = Walk(path);
  FileReplacement rep = StartCreate(w, permissions, error, writer_);
  if (error != 0) {
    Fail(error, mode, where, CreateDetail(w));
    return {};
  }
  return TextFile(std::make_unique<FileSink>(std::move(rep), writer_));
}

int Dos::ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  const Walked w = Walk(path);
  if (w.error != 0) return w.error;
  if (w.device) return dos_error::kAccessDenied;
  return FileReplacement::ReplaceWhole(
      w.entry, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, writer_);
}

FolderLock Dos::LockFolderOf(std::string_view path, std::chrono::milliseconds wait) const {
  const Walked w = Walk(path);
  if (w.error != 0 || w.entry.parent.empty() || !w.entry.parent.back()) return {};
  return FolderLock::Take(w.entry.parent.back()->get(), wait);
}

void Dos::RemoveLeftoversBeside(std::string_view path) const {
  const Walked w = Walk(path);
  if (w.error != 0 || w.entry.parent.empty() || !w.entry.parent.back()) return;
  RemoveLeftoverHiddenNames(w.entry.parent.back()->get());
}

}  // namespace kx
