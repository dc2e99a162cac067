// Printing through CUPS from the built programs on a pseudo-terminal, against
// a CUPS server of the test's own: HEROSHOW's table and menu item 6's copy of
// KUBARIX.DOK arrive as one UTF-8 job each, named after what they print; a
// queue or server that is not there is a printer that is not ready, in
// bounded time; the PDF queue makes one page of the table.
#include <iconv.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/e2e/menu_keys.h"
#include "tests/faults/fault_machine.h"
#include "tests/printing/cups_server.h"

namespace kx::e2e::printing {
namespace {

using faults::AllRows;
using faults::Machine;
using kx::testing::ReadFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Code page 437 to UTF-8 by the C library's converter, a second opinion
// beside the package's own table.
std::string Utf8FromCp437(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no CP437 converter)";
  std::string in = bytes;
  std::string out(in.size() * 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return "(not convertible)";
  out.resize(out.size() - outLeft);
  return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The end of what a program wrote, for messages.
std::string Tail(const std::string& output) {
  return output.substr(output.size() > 600 ? output.size() - 600 : 0);
}

// Whether the screen, rows one after the other, shows `text`.
bool Shows(PtySession& s, const std::string& text) {
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += s.RowText(row);
  return screen.find(text) != std::string::npos;
}

// The program's own messages on standard error, told once it gave the
// terminal back: the end of what it wrote.
std::string Messages(PtySession& s) { return Tail(s.Output()); }

void ToTheChoice(PtySession& s) {
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  ")) << AllRows(s);
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, "  Ausgabe auf   < D >rucker")) << AllRows(s);
}

// What HEROSHOW sends to the printer for D, in code page 437, as a file
// printer gets it.
std::string HallOfFameBytes(const Machine& m) {
  PtySession s(m.Options("HEROSHOW.EXE"));
  ToTheChoice(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(), 0);
  return ReadFile(m.PrinterFile());
}

class CupsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = CupsServer::WhyNot()) GTEST_SKIP() << *why;
    server_.emplace();
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> Printer(
      const Machine& m, const std::string& setting) const {
    return {{"KUBARIX_PRINTER", setting},
            {"CUPS_SERVER", server_->Socket()},
            {"XDG_STATE_HOME", (m.C() / ".state").string()}};
  }

  std::optional<CupsServer> server_;
};

TEST_F(CupsE2eTest, HeroshowPrintsTheTableAsOneUtf8JobNamedHeroshow) {
  Machine m;
  const std::string cp437 = HallOfFameBytes(m);
  ASSERT_EQ(cp437.size(), 1122u);

  PtySession s(m.Options("HEROSHOW.EXE", Printer(m, "cups:RAW")));
  ToTheChoice(s);
  s.Type("d");
  ASSERT_EQ(s.WaitForExit(), 0) << Tail(s.Output());
  ASSERT_TRUE(server_->WaitForRawJobs(1)) << server_->Log();

  const std::string job = server_->RawBytes();
  EXPECT_EQ(job, Utf8FromCp437(cp437));
  EXPECT_EQ(job.rfind("\r\n\r\n╔══════", 0), 0u) << job;
  EXPECT_NE(job.find("Bärbel B."), std::string::npos) << job;
  EXPECT_EQ(Count(job, "\r\n"), 21u);
  EXPECT_EQ(Count(job, "║"), 2u * 15u);
  EXPECT_EQ(server_->RawTitles(), std::vector<std::string>{"HEROSHOW"});
  EXPECT_EQ(server_->Jobs("completed", "RAW").size(), 1u);
  EXPECT_TRUE(server_->Jobs("not-completed", "RAW").empty());
}

TEST_F(CupsE2eTest, MenuItem6PrintsTheDocumentAsOneJob) {
  Machine m;
  PtySession s(m.Options("KUBAHOME.EXE", Printer(m, "cups:RAW")));
  ASSERT_TRUE(s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes ")) << AllRows(s);
  s.WaitQuiet();
  s.TypeKey(VTERM_KEY_UP);
  s.TypeKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.WaitForText(18, 15, "►")) << s.RowText(15);
  s.TypeKey(VTERM_KEY_ENTER);
  // Back in the menu, bar on item 1; then item 7 ends it.
  ASSERT_TRUE(s.WaitUntil([&] {
    return s.RowText(5, 13, 13) == "►" && s.RowText(15, 18, 18) != "►";
  })) << AllRows(s);
  s.WaitQuiet();
  ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
  ASSERT_EQ(s.WaitForExit(), 0);

  ASSERT_TRUE(server_->WaitForRawJobs(1)) << server_->Log();
  const std::string document = ReadFile(m.A() / "KUBARIX.DOK");
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(server_->RawBytes(), Utf8FromCp437(document));
  EXPECT_EQ(server_->RawTitles(), std::vector<std::string>{"COPY KUBARIX.DOK PRN:"});
  EXPECT_EQ(server_->Jobs("completed", "RAW").size(), 1u);
}

TEST_F(CupsE2eTest, MissingQueueIsAPrinterThatIsNotReady) {
  Machine m;
  PtySession s(m.Options("HEROSHOW.EXE", Printer(m, "cups:NOSUCH")));
  ToTheChoice(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(15s), 152);
  EXPECT_TRUE(Shows(s, "Runtime error 152 at ")) << AllRows(s);
  const std::string messages = Messages(s);
  EXPECT_NE(messages.find("HEROSHOW: the printer (KUBARIX_PRINTER=\"cups:NOSUCH\") is not ready: "
                          "CUPS queue NOSUCH is not there (CUPS: "),
            std::string::npos)
      << messages;
  EXPECT_TRUE(server_->Jobs("all", "NOSUCH").empty());
  EXPECT_TRUE(server_->Jobs("all", "RAW").empty());
}

TEST_F(CupsE2eTest, PdfQueueMakesOnePageOfTheTable) {
  if (const auto why = CupsServer::WhyNoPdf()) GTEST_SKIP() << *why;
  Machine m;
  PtySession s(m.Options("HEROSHOW.EXE", Printer(m, "cups:PDF")));
  ToTheChoice(s);
  s.Type("d");
  ASSERT_EQ(s.WaitForExit(), 0) << Tail(s.Output());
  ASSERT_TRUE(server_->WaitForPdfs(1)) << server_->Log();
  const auto pdfs = server_->Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_NE(pdfs[0].filename().string().find("HEROSHOW"), std::string::npos) << pdfs[0];
  const std::string info = server_->Run("pdfinfo " + pdfs[0].string());
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
}

// No server where CUPS_SERVER points: the printer is not ready at once, and
// the message names the server and what CUPS said. Needs no server of the
// test's, nor root.
TEST(CupsWithoutServerTest, NoServerIsAPrinterThatIsNotReady) {
  Machine m;
  const std::string socket = (m.C() / "nobody.sock").string();
  PtySession s(m.Options("HEROSHOW.EXE", {{"KUBARIX_PRINTER", "cups:RAW"},
                                          {"CUPS_SERVER", socket},
                                          {"XDG_STATE_HOME", (m.C() / ".state").string()}}));
  ToTheChoice(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(15s), 152) << AllRows(s);
  EXPECT_TRUE(Shows(s, "Runtime error 152 at ")) << AllRows(s);
  const std::string messages = Messages(s);
  EXPECT_NE(messages.find("HEROSHOW: the printer (KUBARIX_PRINTER=\"cups:RAW\") is not ready: "
                          "no CUPS server answers at " +
                          socket + " ("),
            std::string::npos)
      << messages;
}

}  // namespace
}  // namespace kx::e2e::printing
