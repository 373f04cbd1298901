// Fuzz target for whole runs: the first bytes choose options from a fixed alphabet (hostile
// numbers included), the rest is the data file, or two of them. Numbers that size the plot are
// bounded and the data is capped, so every run stays small: a slow input is a hang, not noise.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run.h"
#include "kernel/scan_kernel.h"

namespace {

constexpr size_t kHeader = 12;
// At most ~700 values, so at most ~700 embedded vectors: half a million pairs per run.
constexpr size_t kMaxData = 1400;

std::string g_dir;

std::string path(const char* name) { return g_dir + "/" + name; }

void write(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

template <size_t N>
std::string pick(const char* const (&table)[N], uint8_t b) {
  return table[b % N];
}

// Small embedding numbers most of the time, hostile ones now and then.
std::string embedding_number(uint8_t b, int max) {
  static const char* const hostile[] = {"0", "-1", "2147483647", "2147483648", "3x", " 2", ""};
  if (b >= 232) return pick(hostile, b);
  return std::to_string(1 + b % max);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/rp_fuzz_run_XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  g_dir = tmpl;
  std::atexit([] {
    const std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint8_t flags = data[0];
  const uint8_t outputs = data[9];
  const uint8_t* body = data + kHeader;
  size_t body_size = size - kHeader;
  if (body_size > kMaxData) body_size = kMaxData;

  static const char* const norms[] = {"EUC", "MAX", "MIN", "OP",  "COR",      "COS",
                                      "TAN", "RR",  "Max", "ops", "euclidean"};
  static const char* const thresholds[] = {"1",    "0.5", "0.1",  "-1",   "0",     "-0",  "nan",
                                           "-nan", "inf", "-inf", "1e39", "1e-40", "abc", "3"};
  static const char* const windows[] = {"0",  "1",    "2",          "3",  "5",
                                        "10", "1000", "2147483647", "-1", "x"};
  static const char* const lines[] = {"0", "1", "2", "3", "5", "1000", "2147483647", "-1"};
  static const char* const delimiters[] = {"\t", ";", ", ", "", "|||"};

  std::vector<std::string> args = {"rp", "-i", path("a.txt")};
  const bool second = (flags & 8) != 0;
  if (flags & 1) args.push_back("-s");
  if (flags & 2) args.push_back("-c");
  if (flags & 4) args.push_back("-J");
  if (second) {
    args.push_back("-j");
    args.push_back(path("b.txt"));
  }
  if (flags & 16) args.insert(args.end(), {"-f", "TIF"});
  if (flags & 32) {
    args.push_back("-r");
    args.push_back((flags & 64) ? std::string("none") : path("rp.out"));
  }
  if (data[1] % 12 != 11) args.insert(args.end(), {"-n", pick(norms, data[1])});
  args.insert(args.end(), {"-m", embedding_number(data[2], 6)});
  args.insert(args.end(), {"-t", embedding_number(data[3], 8)});
  args.insert(args.end(), {"-e", pick(thresholds, data[4])});
  args.insert(args.end(), {"-w", pick(windows, data[5])});
  args.insert(args.end(), {"-l", pick(lines, data[6])});
  args.insert(args.end(), {"-v", pick(lines, data[7])});
  if (data[8] == 1) {
    args.insert(args.end(), {"-D", ""});
  } else if (data[8] != 0) {
    args.insert(args.end(), {"-D", std::string(1, static_cast<char>(data[8]))});
  }
  args.insert(args.end(), {"-d", pick(delimiters, outputs)});
  // Outputs may share a name, as a careless command line can make them.
  if (outputs & 8) args.insert(args.end(), {"-p", path("l.out")});
  if (outputs & 16) args.insert(args.end(), {"-q", path((outputs & 32) ? "l.out" : "v.out")});
  if (outputs & 64) args.insert(args.end(), {"-o", path((outputs & 128) ? "rp.out" : "rqa.out")});

  // Output paths that cannot be written, and the data file read twice.
  const uint8_t hostile = data[11];
  if (hostile & 1) args.insert(args.end(), {"-o", "/dev/full"});
  if (hostile & 2) args.insert(args.end(), {"-r", path("missing/rp.out")});
  if (hostile & 4) args.insert(args.end(), {"-p", g_dir});
  if (hostile & 8) args.insert(args.end(), {"-j", path("a.txt")});

  size_t first_size = body_size;
  if (second) first_size = body_size * data[10] / 255;
  write(path("a.txt"), body, first_size);
  if (second) write(path("b.txt"), body + first_size, body_size - first_size);

  kernel::set_scan_engine((flags & 128) ? kernel::scan_engine::reference
                                         : kernel::scan_engine::fast);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  rp_main(static_cast<int>(args.size()), argv.data());

  for (const char* name : {"rp.out", "l.out", "v.out", "rqa.out"}) ::unlink(path(name).c_str());
  return 0;
}
