/*
 * Runs a program as a child process with its standard output and error redirected to files in a
 * private temporary folder, and reads those files back once the child has ended. run_rp fixes the
 * binary at build time; golden_mismatch then compares captured text with a stored file, or
 * rewrites that file in update mode. The file helpers work on raw bytes, so line ends are compared
 * as written.
 */
#include "support/cli_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef RP_BINARY
#define RP_BINARY "rp"
#endif
#ifndef RP_GOLDEN_DIR
#define RP_GOLDEN_DIR "."
#endif

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rp_test_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp replaces the six X in the buffer itself, hence the writable copy with its null. On
  // failure path stays empty and the destructor removes nothing.
  if (::mkdtemp(buf.data()) != nullptr) path = buf.data();
}

temp_dir::~temp_dir() {
  if (path.empty()) return;
  // Make everything writable first, so tests that remove write bits still clean up.
  std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

cli_result run_binary(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& dir, const std::vector<std::string>& env) {
  cli_result r;
  // Apart from `dir`, so the capture files do not show up among the outputs a test looks for;
  // removed on return, after both are read.
  temp_dir io;
  const std::string out_path = io.file("stdout"), err_path = io.file("stderr");
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves out the stdio flush and exit handlers, which would otherwise repeat the
    // parent's buffered output.
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    // The outputs under test are the defaults: a NO_COLOR of the caller's would drop the bold.
    ::unsetenv("NO_COLOR");
    // putenv keeps the pointer, not a copy; the strings of `env` stay alive up to execv. Coming
    // after the unsetenv, an entry can still set NO_COLOR.
    for (const std::string& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    // A child killed by signal 11 gives 139; a failed set-up or execv in the child gives 127. The
    // status stays -1 when fork or waitpid fails.
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
  }
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

cli_result run_rp(const std::vector<std::string>& args, const std::string& dir,
                  const std::vector<std::string>& env) {
  return run_binary(RP_BINARY, args, dir, env);
}

std::string golden_mismatch(const std::string& path, const std::string& actual) {
  const std::string full = (!path.empty() && path[0] == '/') ? path : std::string(RP_GOLDEN_DIR) + "/" + path;
  const char* update = std::getenv("RP_UPDATE_GOLDEN");
  if (update && std::strcmp(update, "1") == 0) {
    std::string folder = full.substr(0, full.find_last_of('/'));
    std::string cmd = "mkdir -p '" + folder + "'";
    if (std::system(cmd.c_str()) != 0) return "cannot create " + folder;
    write_file(full, actual);
    return "";
  }
  if (!file_exists(full)) return "golden file missing: " + full + " (run with RP_UPDATE_GOLDEN=1)";
  const std::string expected = read_file(full);
  if (expected == actual) return "";
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  size_t line = 1;
  for (size_t k = 0; k < i; ++k) line += expected[k] == '\n';
  std::ostringstream msg;
  msg << full << ": differs at byte " << i << " (line " << line << "); expected "
      << expected.size() << " bytes, got " << actual.size() << "\n--- expected near there:\n"
      << expected.substr(i > 40 ? i - 40 : 0, 120) << "\n--- got:\n"
      << actual.substr(i > 40 ? i - 40 : 0, 120);
  return msg.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, nl;
  while ((nl = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string without_time(std::string out) {
  const std::string label = "Computation time: ";
  const size_t at = out.find(label);
  if (at != std::string::npos) {
    const size_t end = out.find('\n', at);
    // Without a newline `end` is npos; replace cuts the huge count at the end of the text.
    out.replace(at + label.size(), end - at - label.size(), "<time>");
  }
  return out;
}
