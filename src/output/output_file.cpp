#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "output/temp_files.h"
#include "rp/rp.h"

namespace rp_output {

namespace {

// /dev/stdout, /dev/fd/N and /proc/self/fd/N lead to the open file of a descriptor, whatever
// it is: what the descriptor was opened on must get the bytes, not a file put in its place.
bool names_a_descriptor(const std::string& path) {
  return path.compare(0, 6, "/proc/") == 0 || path.compare(0, 8, "/dev/fd/") == 0;
}

}  // namespace

std::string output_target(const std::string& name, bool* descriptor) {
  std::string path = name;
  if (descriptor != nullptr) *descriptor = false;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own bound on a chain of links
    struct stat st;
    if (descriptor != nullptr && names_a_descriptor(path)) *descriptor = true;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> text(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return path;
    std::string next(text.data(), static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = next;
  }
  return name;
}

output_file::~output_file() {
  if (temporary_) remove_temp(path_);
}

bool output_file::open(const std::string& name, std::string& error) {
  if (temporary_) remove_temp(path_);
  name_ = name;
  path_ = name;
  temporary_ = false;
  bool descriptor = false;
  target_ = output_target(name, &descriptor);
  struct stat st;
  const bool exists = ::stat(name.c_str(), &st) == 0;
  // A device or a pipe is written as it is, as is a descriptor's file; a folder fails in the
  // writer.
  if ((exists && !S_ISREG(st.st_mode)) || descriptor) return true;
  if (exists) {
    // Replacing by rename needs no write permission on the file; the writer asks for it, as
    // writing in place did.
    const int probe = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
      error = "could not open " + name;
      return false;
    }
    ::close(probe);
  }
  std::string temp;
  const int fd = create_temp_beside(target_, temp);
  if (fd < 0) {
    // A folder that takes no new file (or no longer name) may still hold a file that can be
    // written: in place, as before.
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG) return true;
    error = "could not open " + name;
    return false;
  }
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  ::close(fd);
  path_ = temp;
  temporary_ = true;
  return true;
}

bool output_file::commit(std::string& error) {
  if (!temporary_) return true;
  bool renamed;
  {
    const signals_held hold;
    renamed = ::rename(path_.c_str(), target_.c_str()) == 0;
    if (renamed) forget_temp(path_);
  }
  if (!renamed) remove_temp(path_);
  temporary_ = false;
  if (!renamed) error = "could not write " + name_;
  return renamed;
}

bool open_output(output_file& file, std::ofstream& out, const std::string& name, bool binary,
                 const rp_console* console) {
  std::string error;
  if (!file.open(name, error)) {
    report_error(error, console);
    return false;
  }
  std::ios::openmode mode = std::ios::out | std::ios::trunc;
  if (binary) mode |= std::ios::binary;
  out.open(file.path(), mode);
  if (out.is_open()) return true;
  report_error("could not open " + name, console);
  return false;
}

bool close_output(std::ofstream& out) {
  // A full disk only shows when the last buffered block is flushed, so the close counts.
  out.close();
  // The stream's failure bits stay set once raised, so this single test also covers writes that
  // failed earlier.
  return !out.fail();
}

bool finish_output(output_file& file, std::ofstream& out, const std::string& name,
                   const rp_console* console) {
  std::string error;
  if (close_output(out) && file.commit(error)) return true;
  report_write_error(name, console);
  return false;
}

void report_error(const std::string& text, const rp_console* console) {
  if (console != nullptr && console->error != nullptr) console->error(text.c_str());
}

void report_write_error(const std::string& name, const rp_console* console) {
  report_error("could not write " + name, console);
}

void show_text(const char* text, const rp_console* console) {
  if (console != nullptr && console->text != nullptr) console->text(text);
}

bool finish_plot_file(output_file& file, std::ofstream& out, const std::string& name,
                      bool silent, const rp_console* console) {
  const bool closed = close_output(out);
  if (!silent) show_text("\n", console);
  std::string error;
  const bool written = closed && file.commit(error);
  if (!written) report_write_error(name, console);
  return written;
}

bool out_of_memory_for(const char* what, const std::string& name, std::ofstream& out, bool silent,
                       const rp_console* console) {
  if (out.is_open() && !silent) show_text("\n", console);
  out.close();
  report_error(std::string("out of memory for ") + what + " " + name, console);
  return false;
}

}  // namespace rp_output
