// Starting the browser: a double fork, so that the launcher is never left as a zombie of the
// saver and the saver never waits for the browser.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/website.h"

extern char** environ;

namespace saverloom::host {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(std::string_view program, std::string_view searchPath) {
  if (program.empty()) return {};
  if (program.find('/') != std::string_view::npos) {
    std::string path(program);
    return IsExecutableFile(path) ? path : std::string();
  }
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    // An empty entry means the current directory.
    std::string candidate = end > start ? std::string(searchPath.substr(start, end - start)) : std::string(".");
    candidate += '/';
    candidate += program;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

bool OpenInBrowser(const std::string& address, const BrowserLauncher& launcher) {
  if (!IsWebAddress(address)) return false;
  std::string searchPath = launcher.searchPath;
  if (searchPath.empty()) {
    const char* path = std::getenv("PATH");
    searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
  }
  const std::string program = FindProgram(launcher.program, searchPath);
  if (program.empty()) return false;

  // Everything the children need is made before fork: after it only async-signal-safe calls.
  std::string arg0 = launcher.program, arg1 = address;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  char** env = environ;

  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::close_range(3, ~0u, 0);  // the browser inherits none of the saver's files
      ::execve(program.c_str(), argv, env);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace saverloom::host
