// The environment of the programs a test starts, and the test's own home.
#include "tests/e2e/program_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace kx::e2e {
namespace {

// The home folder, removed by the process that made it (not by a forked
// child that ends through exit).
class OwnHome {
 public:
  OwnHome() : maker_(getpid()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kx-test-home-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("no home folder can be made for the test: " + pattern);
    }
    path_ = pattern;
  }
  ~OwnHome() {
    if (getpid() != maker_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;
  const std::string& Path() const { return path_; }

 private:
  pid_t maker_;
  std::string path_;
};

// Made when the test process starts, before it forks: a child that first
// asked for it would make one of its own and end without removing it.
const OwnHome kHome;

}  // namespace

const std::string& TestHome() { return kHome.Path(); }

std::vector<std::string> ProgramEnvironment(const EnvironmentChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  env["LC_ALL"] = "C.UTF-8";
  env.erase("LINES");
  env.erase("COLUMNS");
  env.erase("KUBARIX_SCREEN");  // a fresh screen, not one of the caller's parents
  // The user's folders are the test's own.
  env["HOME"] = TestHome();
  for (const char* folder :
       {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    env.erase(folder);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> strings;
  strings.reserve(env.size());
  for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
  return strings;
}

void UseProgramEnvironment(const EnvironmentChanges& changes) {
  const std::vector<std::string> strings = ProgramEnvironment(changes);
  clearenv();
  for (const std::string& entry : strings) {
    const auto eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

std::vector<char*> ExecList(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace kx::e2e
