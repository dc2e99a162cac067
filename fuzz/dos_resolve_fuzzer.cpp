// Resolves any DOS path over a folder tree full of links that lead out: a
// path that resolves must stay inside its drive's folder, both as written
// and where the host would really land (every link followed, dangling ones
// included, as a create through them would).
//
// The same path is then opened for reading and inspected through the
// drive's handles: what is opened must be a file in the drive's folder.
//
// An input "DIR\nPATH" first changes to DIR (result mode), then resolves
// PATH; an input without a line feed is resolved from C:\.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace {

namespace fs = std::filesystem;

class NoLauncher : public kx::ProgramLauncher {
 public:
  void Run(const kx::RunRequest&) override {}
};

// C: is <tmp>/c, D: its folder Games, and <tmp>/outside lies beside them.
struct Tree {
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "kx-fuzz-dos-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    tmp = fs::canonical(pattern);
    c = tmp / "c";
    d = c / "Games";
    const fs::path outside = tmp / "outside";
    fs::create_directories(d / "KubaRix");
    fs::create_directories(c / "docs");
    fs::create_directories(outside / "docs");
    std::ofstream(d / "KubaRix" / "walhalla.DAT") << "x";
    std::ofstream(c / "docs" / "M\u00fcll.txt") << "x";
    std::ofstream(c / "docs" / "caf\xe9") << "x";  // a name that is not UTF-8
    std::ofstream(outside / "secret.txt") << "secret";

    fs::create_directory_symlink("../outside", c / "out");
    fs::create_directory_symlink("..", c / "up");
    fs::create_directory_symlink(outside, c / "abs");
    fs::create_directory_symlink(".", c / "loop");
    fs::create_symlink("cycle", c / "cycle");
    fs::create_symlink("../outside/new.txt", c / "dangle");
    fs::create_symlink("Games/new.txt", c / "danglein");
    fs::create_directory_symlink("Games", c / "GAMES2");
    fs::create_directory_symlink("../outside", c / "gAMES");  // a case twin of Games
    fs::create_directory_symlink("../outside/docs", c / "DOCS");
    fs::create_directory_symlink("../docs", d / "inner");  // inside C:, outside D:
    fs::create_directory_symlink("../../outside", d / "esc");
    fs::create_directory_symlink(".", d / "self");
    fs::create_symlink("../../outside/secret.txt", c / "docs" / "secret.lnk");
    fs::create_symlink("../dangle", c / "docs" / "chain");
    fs::create_symlink("../Games/../../outside", c / "docs" / "around");
    fs::create_symlink("../danglein", c / "docs" / "chainin");
    // Absolute links: into the drive (followed) and out of it (not).
    fs::create_directory_symlink(d / "KubaRix", c / "absin");
    fs::create_symlink(d / "KubaRix" / "walhalla.DAT", d / "absfile");
    fs::create_symlink(tmp / "outside" / "secret.txt", d / "absout");
    fs::create_symlink("KubaRix/../../docs/M\u00fcll.txt", d / "climb");  // out of D:, in C:
    fs::create_symlink("self/self/../KubaRix/.", d / "dots");
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  fs::path tmp, c, d;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

[[noreturn]] void Fail(const char* what, std::string_view path, const fs::path& host) {
  std::fprintf(stderr, "dos resolve: %s: \"%.*s\" -> %s\n", what, static_cast<int>(path.size()),
               path.data(), host.c_str());
  std::error_code ec;
  fs::remove_all(TheTree().tmp, ec);  // an abort skips the destructor
  std::abort();
}

// Where the host lands on `p`: each name taken in turn, every link followed
// to its end, dangling links included. None after too many links.
std::optional<fs::path> Landing(const fs::path& p, int& hops) {
  fs::path at = "/";
  for (const fs::path& part : p.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    struct stat st;
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++hops > 40) return std::nullopt;
      std::error_code ec;
      const fs::path target = fs::read_symlink(next, ec);
      if (ec) return std::nullopt;
      const std::optional<fs::path> end =
          Landing(target.is_absolute() ? target : at / target, hops);
      if (!end) return std::nullopt;
      at = *end;
    } else {
      at = next;
    }
  }
  return at;
}

// `p` is `root` or below it, name by name, with no "." or ".." on the way.
bool LexicallyWithin(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (const fs::path& r : root) {
    if (pi == p.end() || *pi != r) return false;
    ++pi;
  }
  for (; pi != p.end(); ++pi) {
    if (pi->empty() || *pi == "." || *pi == "..") return false;
  }
  return true;
}

// The host path `host` of drive `drive` must stay in the drive's folder.
void CheckInside(std::string_view path, const fs::path& host, char drive) {
  const Tree& tree = TheTree();
  const fs::path& root = drive == 'D' ? tree.d : tree.c;
  if (drive != 'C' && drive != 'D') Fail("a drive that does not exist", path, host);
  if (!LexicallyWithin(host, root)) Fail("outside the drive as written", path, host);
  int hops = 0;
  const std::optional<fs::path> landing = Landing(host, hops);
  if (landing && !LexicallyWithin(*landing, root)) Fail("lands outside the drive", path, host);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& tree = TheTree();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  NoLauncher launcher;
  kx::DriveTable drives;
  drives.roots[2] = tree.c;
  drives.roots[3] = tree.d;
  kx::Dos dos(drives, tree.c, launcher);

  const std::size_t newline = input.find('\n');
  if (newline != std::string_view::npos) {
    dos.ChangeDir(input.substr(0, newline), kx::IoMode::kResult);
    static_cast<void>(dos.LastIoResult());
    input.remove_prefix(newline + 1);
    const std::string current = dos.GetCurrentDir(67);
    CheckInside(current, dos.CurrentHostDir(), current[0]);
  }

  const kx::Dos::Resolved r = dos.Resolve(input);
  if (r.error != 0) return 0;
  const char drive =
      input.size() >= 2 && input[1] == ':' ? Upper(input[0]) : dos.GetCurrentDir(1)[0];
  CheckInside(input, r.host, drive);

  // What the walk opens is what lies in the drive's folder.
  const kx::Dos::HostFile file = dos.OpenHostFile(input);
  if (file.error == 0) {
    std::error_code ec;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(file.fd.get()), ec);
    if (ec || !LexicallyWithin(opened, drive == 'D' ? tree.d : tree.c)) {
      Fail("opens a file outside the drive", input, opened);
    }
  }
  static_cast<void>(dos.Inspect(input));
  return 0;
}
