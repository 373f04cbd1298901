#include "cli/output_names.h"

#include <sys/stat.h>

#include <cstdint>

#include "output/output_file.h"

namespace {

/// Identity of a named file: device and inode of the file when it exists, else of the folder
/// it would be created in (a dangling link's target: the folder and name it leads to), with
/// its last name part.
struct file_key {
  bool comparable = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;  // empty for a file that exists
  std::string name;  // the name (links followed), for a folder that cannot be looked at either

  bool same_as(const file_key& o) const {
    if (!comparable || !o.comparable) return false;
    if (!name.empty() || !o.name.empty()) return name == o.name;
    return dev == o.dev && ino == o.ino && leaf == o.leaf;
  }
};

file_key key_of(const std::string& given, bool may_be_created) {
  file_key k;
  struct stat st;
  if (::stat(given.c_str(), &st) == 0) {
    // Writing to a device or a pipe replaces nothing; a folder fails in the writer.
    k.comparable = S_ISREG(st.st_mode);
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    return k;
  }
  if (!may_be_created) return k;
  k.comparable = true;
  // A symbolic link whose target does not exist yet creates that target.
  const std::string path = rp_output::output_target(given);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  k.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::stat(folder.c_str(), &st) == 0) {
    k.dev = st.st_dev;
    k.ino = st.st_ino;
  } else {
    k.name = path;
  }
  return k;
}

}  // namespace

std::vector<std::string> shared_output_files(const run_settings& s) {
  struct named {
    const char* option;
    std::string path;
    bool output;
  };
  const named files[] = {
      {"-i", s.data_file, false},
      {"-j", s.second_file, false},
      {"-r", s.rp_requested ? s.rp_file : std::string("none"), true},
      {"-p", s.histl_file, true},
      {"-q", s.histv_file, true},
      {"-o", s.rqa_file, true},
      {"--estimate-embedding", s.embedding_file, true},
      {"--surrogate-summary", s.surrogates.summary_file, true},
      {"--surrogates-out", s.surrogates.series_file, true},
      {"--network", s.network.file, true},
      {"--network-nodes", s.network.nodes_file, true},
      {"--lacunarity", s.lacunarity_file, true},
      {"--profile", s.profile_file, true},
  };
  constexpr std::size_t kCount = sizeof files / sizeof files[0];
  file_key keys[kCount];
  for (std::size_t i = 0; i < kCount; ++i) {
    if (files[i].path != "none") keys[i] = key_of(files[i].path, files[i].output);
  }
  std::vector<std::string> errors;
  for (std::size_t i = 0; i < kCount; ++i) {
    if (!files[i].output) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (!keys[i].same_as(keys[j])) continue;
      errors.push_back(std::string(files[j].option) + " and " + files[i].option +
                       " name the same file (" + files[i].path + "); " +
                       (files[j].output ? "give each output a file of its own"
                                        : "an output must not replace the data"));
      break;
    }
  }
  return errors;
}
