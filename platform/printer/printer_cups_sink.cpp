// The printer as a CUPS job ("cups" or "cups:QUEUE"): the job begins at the
// first byte, takes the text as it is written and is closed with the
// printer; a printer given up midway cancels its job. The CUPS client
// library is loaded at the first job, so that programs that never print
// this way do not load it and its dependencies at every start.
#include <cups/cups.h>
#include <dlfcn.h>

#include <string>

#include "platform/host/host_text.h"
#include "platform/printer/printer_sinks.h"

namespace kx::printer_internal {
namespace {

using printer_wait::Clock;

constexpr const char* kCupsLibrary = "libcups.so.2";
constexpr const char* kFormat = "text/plain; charset=utf-8";
constexpr const char* kQueueAdvice = HostTextLater(
    "list the queues with lpstat -p, add one with lpadmin, or print into a file with --printer "
    "FILE");
constexpr const char* kServerAdvice =
    HostTextLater("see whether CUPS runs with lpstat -r, or print into a file with --printer FILE");

// The few functions of libcups that a job needs.
struct CupsLibrary {
  decltype(&::cupsServer) server = nullptr;
  decltype(&::ippPort) port = nullptr;
  decltype(&::cupsEncryption) encryption = nullptr;
  decltype(&::httpConnect2) connect = nullptr;
  decltype(&::httpClose) close = nullptr;
  decltype(&::httpSetTimeout) setTimeout = nullptr;
  decltype(&::cupsGetNamedDest) getNamedDest = nullptr;
  decltype(&::cupsFreeDests) freeDests = nullptr;
  decltype(&::cupsCreateJob) createJob = nullptr;
  decltype(&::cupsStartDocument) startDocument = nullptr;
  decltype(&::cupsWriteRequestData) writeRequestData = nullptr;
  decltype(&::cupsFinishDocument) finishDocument = nullptr;
  decltype(&::cupsCancelJob2) cancelJob = nullptr;
  decltype(&::cupsLastErrorString) lastErrorString = nullptr;
  decltype(&::cupsSetPasswordCB2) setPasswordCallback = nullptr;
  decltype(&::ippNewRequest) newRequest = nullptr;
  decltype(&::cupsDoRequest) doRequest = nullptr;
  decltype(&::ippDelete) deleteMessage = nullptr;
  bool loaded = false;
};

template <typename F>
bool Find(void* handle, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(handle, name));
  return f != nullptr;
}

const CupsLibrary& Cups() {
  static const CupsLibrary library = [] {
    CupsLibrary l;
    void* h = ::dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return l;
    l.loaded =
        Find(h, "cupsServer", l.server) && Find(h, "ippPort", l.port) &&
        Find(h, "cupsEncryption", l.encryption) && Find(h, "httpConnect2", l.connect) &&
        Find(h, "httpClose", l.close) && Find(h, "httpSetTimeout", l.setTimeout) &&
        Find(h, "cupsGetNamedDest", l.getNamedDest) && Find(h, "cupsFreeDests", l.freeDests) &&
        Find(h, "cupsCreateJob", l.createJob) && Find(h, "cupsStartDocument", l.startDocument) &&
        Find(h, "cupsWriteRequestData", l.writeRequestData) &&
        Find(h, "cupsFinishDocument", l.finishDocument) && Find(h, "cupsCancelJob2", l.cancelJob) &&
        Find(h, "cupsLastErrorString", l.lastErrorString) &&
        Find(h, "cupsSetPasswordCB2", l.setPasswordCallback) &&
        Find(h, "ippNewRequest", l.newRequest) && Find(h, "cupsDoRequest", l.doRequest) &&
        Find(h, "ippDelete", l.deleteMessage);
    return l;
  }();
  return library;
}

class PrinterCupsSink final : public TextSink {
 public:
  PrinterCupsSink(PrinterSetting setting, PrinterJob job)
      : setting_(std::move(setting)), job_(std::move(job)) {}
  // Not closed: the job is given up.
  ~PrinterCupsSink() override { Cancel(); }

  int Write(std::string_view bytes) override {
    if (failed_ != 0) return failed_;
    if (http_ == nullptr) {
      if (const int code = Start(); code != 0) return failed_ = code;
    }
    Arm();
    if (cups_->writeRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
      return Fail(dos_error::kDeviceWriteFault, HostTextLater("failed while printing (CUPS: {1})"));
    }
    return 0;
  }

  int Close() override {
    int code = failed_;
    if (http_ != nullptr && code == 0) {
      Arm();
      if (cups_->finishDocument(http_, queue_.c_str()) != IPP_STATUS_OK) {
        code = Fail(dos_error::kDeviceWriteFault,
                    HostTextLater("failed at the end of the job (CUPS: {1})"));
      } else {
        jobId_ = 0;
      }
    }
    Cancel();
    failed_ = 0;
    return code;
  }

 private:
  // Connects, finds the queue and opens a job with one document.
  int Start() {
    cups_ = &Cups();
    if (!cups_->loaded) {
      SayPrinterTrouble(
          setting_,
          Fill(HostText("is not ready: the CUPS library {1} cannot be loaded"), {kCupsLibrary}),
          HostTextLater("install the Debian package libcups2, or print into a file with "
                        "--printer FILE"));
      return dos_error::kDriveNotReady;
    }
    // A server that asks for a password gets none: libcups would ask on
    // the terminal, under the program's screen.
    cups_->setPasswordCallback(&PrinterCupsSink::NoPassword, nullptr);
    Arm();
    http_ = Connect();
    if (http_ == nullptr) {
      if (Broken()) return dos_error::kDriveNotReady;
      // (libcups tells a refused connection as "Host is down".)
      SayPrinterTrouble(
          setting_,
          Fill(HostText("is not ready: no CUPS server answers at {1} ({2})"), {Server(), Said()}),
          kServerAdvice);
      return dos_error::kDriveNotReady;
    }
    // The waits on this connection are bounded too. libcups looks for a
    // queue partly on connections of its own, whose waits we cannot bound:
    // a server that does not answer here is not asked more.
    if (!Answers()) {
      Drop();
      if (!Broken()) {
        SayPrinterTrouble(
            setting_,
            Fill(HostText("is not ready: the CUPS server at {1} did not answer"), {Server()}),
            kServerAdvice);
      }
      return dos_error::kDriveNotReady;
    }
    Arm();
    cups_dest_t* dest = cups_->getNamedDest(
        http_, setting_.queue.empty() ? nullptr : setting_.queue.c_str(), nullptr);
    if (dest == nullptr) {
      const std::string why =
          Unready(HostTextLater("is not ready: the default CUPS destination is not there "
                                "(CUPS: {1})"),
                  HostTextLater("is not ready: CUPS queue {1} is not there (CUPS: {2})"));
      Drop();
      SayPrinterTrouble(setting_, why, kQueueAdvice);
      return dos_error::kDriveNotReady;
    }
    queue_ = dest->name;
    cups_->freeDests(1, dest);
    const std::string title = job_.name.empty() ? "KUBARIX" : job_.name;
    jobId_ = cups_->createJob(http_, queue_.c_str(), title.c_str(), 0, nullptr);
    if (jobId_ == 0) {
      const std::string why =
          Unready(HostTextLater("is not ready: the default CUPS destination takes no job "
                                "(CUPS: {1})"),
                  HostTextLater("is not ready: CUPS queue {1} takes no job (CUPS: {2})"));
      Drop();
      SayPrinterTrouble(setting_, why, kQueueAdvice);
      return dos_error::kDriveNotReady;
    }
    if (cups_->startDocument(http_, queue_.c_str(), jobId_, title.c_str(), kFormat, 1) !=
        HTTP_STATUS_CONTINUE) {
      const std::string why =
          Unready(HostTextLater("is not ready: the default CUPS destination takes no document "
                                "(CUPS: {1})"),
                  HostTextLater("is not ready: CUPS queue {1} takes no document (CUPS: {2})"));
      Cancel();
      SayPrinterTrouble(setting_, why, kQueueAdvice);
      return dos_error::kDriveNotReady;
    }
    return 0;
  }

  // Whether the server answers a small request (its default destination)
  // in time on our connection.
  bool Answers() {
    Arm();
    ipp_t* response = cups_->doRequest(http_, cups_->newRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    if (response != nullptr) cups_->deleteMessage(response);
    return response != nullptr || (!Broken() && Clock::now() < deadline_);
  }

  bool Broken() const { return job_.brk != nullptr && job_.brk->BreakPending(); }

  // "host:port", or the path of a local socket.
  std::string Server() const {
    const std::string host = cups_->server();
    if (host.starts_with('/')) return host;
    return host + ":" + std::to_string(cups_->port());
  }

  static const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
  }

  http_t* Connect() {
    return cups_->connect(cups_->server(), cups_->port(), nullptr, AF_UNSPEC, cups_->encryption(),
                          1, static_cast<int>(job_.stall.count()), &abort_);
  }

  // Each request may wait for the server for the stall time at most, and a
  // Ctrl-Break ends the wait.
  void Arm() {
    deadline_ = Clock::now() + job_.stall;
    if (http_ != nullptr) cups_->setTimeout(http_, 0.2, &PrinterCupsSink::GoOn, this);
  }

  static int GoOn(http_t*, void* self) {
    auto* sink = static_cast<PrinterCupsSink*>(self);
    if (sink->job_.brk != nullptr && sink->job_.brk->BreakPending()) return 0;
    return Clock::now() < sink->deadline_ ? 1 : 0;
  }

  std::string Said() const { return cups_->lastErrorString(); }

  // Why the queue is not ready, in the user's language: `defaultText` (CUPS's
  // word as {1}) where the setting names the default destination, else
  // `queueText` (the queue as {1}, CUPS's word as {2}).
  std::string Unready(const char* defaultText, const char* queueText) const {
    return setting_.queue.empty() ? Fill(HostText(defaultText), {Said()})
                                  : Fill(HostText(queueText), {setting_.queue, Said()});
  }

  // `why` has CUPS's word as {1}.
  int Fail(int code, const char* why) {
    SayPrinterTrouble(setting_, Fill(HostText(why), {Said()}), kQueueAdvice);
    failed_ = code;
    Cancel();
    return code;
  }

  void Drop() {
    if (http_ != nullptr) cups_->close(http_);
    http_ = nullptr;
  }

  // Drops the connection, which ends the document unfinished, and cancels
  // the job on a connection of its own.
  void Cancel() {
    Drop();
    if (jobId_ == 0) return;
    Arm();
    if (http_t* http = Connect()) {
      cups_->setTimeout(http, 0.2, &PrinterCupsSink::GoOn, this);
      cups_->cancelJob(http, queue_.c_str(), jobId_, 0);
      cups_->close(http);
    }
    jobId_ = 0;
  }

  PrinterSetting setting_;
  PrinterJob job_;
  const CupsLibrary* cups_ = nullptr;
  http_t* http_ = nullptr;
  std::string queue_;
  int jobId_ = 0;
  int abort_ = 0;
  int failed_ = 0;
  Clock::time_point deadline_{};
};

}  // namespace

std::unique_ptr<TextSink> MakePrinterCupsSink(const PrinterSetting& setting, PrinterJob job) {
  return std::make_unique<PrinterCupsSink>(setting, std::move(job));
}

}  // namespace kx::printer_internal
