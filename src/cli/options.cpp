#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Option letters; "-?" is left out on purpose so that getopt reports it with optopt '?',
// which tells it apart from an unknown letter (glibc leaves optopt stale for valid options).
// "+" stops at the first operand as POSIX does, ":" silences getopt's own diagnostics.
constexpr char kOptionString[] = "+:i:j:r:o:p:q:n:f:m:t:e:d:D:l:v:w:JscVh";

// Long options: values past the range of option letters, so they never clash with one.
enum long_option : int {
  kHelp = 256,
  kVersion,
};

const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The option word as the user wrote it, for messages about a long option.
std::string option_word(const std::vector<std::string>& words, int index) {
  return index > 0 && static_cast<size_t>(index) < words.size() ? words[static_cast<size_t>(index)]
                                                                 : std::string();
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Why the text is no integer of int range (whole text, surrounding white space allowed),
// or null when it is one.
const char* int_text_problem(const std::string& text) {
  const char* p = text.c_str();
  while (is_blank(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return "is not a whole number";
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(start, &end, 10);
  while (is_blank(*end)) ++end;
  if (*end != '\0') return "is not a whole number";
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return "is beyond the int range";
  return nullptr;
}

// What atoi gives; glibc defines atoi as this, which keeps out-of-range input defined.
int to_int(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Why the text is no number that a float can hold, or null when it is one. Infinity written
// as such is taken: it makes every pair a recurrence, which can be meant.
const char* float_text_problem(const std::string& text) {
  const char* p = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  while (end != p && is_blank(*end)) ++end;
  if (end == p || *end != '\0' || std::isnan(v)) return "is not a number";
  if (std::isfinite(v) && std::isinf(static_cast<float>(v))) return "is beyond the float range";
  return nullptr;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string format_float(float v) {
  std::ostringstream s;
  s << static_cast<double>(v);
  return s.str();
}

void set_int(parse_result& r, char letter, const char* label, const std::string& text,
             int& target) {
  target = to_int(text);
  if (const char* problem = int_text_problem(text)) {
    r.warnings.push_back(std::string("option -") + letter + ": " + quoted(text) + " " + problem +
                         "; using " + label + " = " + std::to_string(target));
  }
}

// First three characters of the word (all of it if shorter) against the upper- and the
// lower-case keyword, so a two-letter keyword only matches the two-letter word itself.
bool keyword_matches(const std::string& word, const char* upper, const char* lower) {
  const std::string head = word.substr(0, 3);
  return head == upper || head == lower;
}

struct norm_keyword {
  const char* upper;
  const char* lower;
  norm value;
};

constexpr norm_keyword kNormKeywords[] = {
    {"EUC", "euc", EUCLIDEAN}, {"MAX", "max", MAX}, {"MIN", "min", MIN}, {"OP", "op", OP},
    {"RR", "rr", norm::RR},    {"COR", "cor", COR}, {"COS", "cos", COS}, {"TAN", "tan", TAN},
};

void set_norm(parse_result& r, const std::string& word) {
  for (const norm_keyword& k : kNormKeywords) {
    if (keyword_matches(word, k.upper, k.lower)) {
      r.settings.normtype = k.value;
      return;
    }
  }
  r.warnings.push_back("option -n: unknown norm " + quoted(word) +
                       " (use EUCLIDEAN, MAX, MIN, OP, RR, COR, COS or TAN); keeping the " +
                       norm_name(r.settings.normtype));
}

void set_format(parse_result& r, const std::string& word) {
  if (keyword_matches(word, "ASC", "asc")) {
    r.settings.format = rp_format::ascii;
  } else if (keyword_matches(word, "TIF", "tif")) {
    r.settings.format = rp_format::tif;
  } else {
    r.warnings.push_back("option -f: unknown format " + quoted(word) +
                         " (use ASCII or TIF); keeping " +
                         (r.settings.format == rp_format::tif ? "TIF" : "ASCII"));
  }
}

std::string letter_text(int c) {
  if (std::isprint(c)) return std::string(1, static_cast<char>(c));
  std::ostringstream s;
  s << "\\x" << std::hex << (c & 0xff);
  return s.str();
}

}  // namespace

const char* norm_name(norm n) {
  switch (n) {
    case EUCLIDEAN:
      return "Euclidean norm";
    case MAX:
      return "maximum norm";
    case MIN:
      return "minimum norm";
    case OP:
      return "order patterns";
    case COR:
      return "correlation distance";
    case COS:
      return "cosine distance";
    case TAN:
      return "Tanimoto distance";
    case norm::RR:
      return "RR constant";
  }
  return "";
}

parse_result parse_options(const std::vector<std::string>& args) {
  parse_result r;
  if (args.size() <= 1) {
    r.action = cli_action::usage;
    return r;
  }
  // getopt wants mutable words; with "+" it does not reorder them, but keep our own copy.
  std::vector<std::string> words(args);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

#ifdef __GLIBC__
  optind = 0;  // full re-initialisation, so the scan can run more than once per process
#else
  optind = 1;
#endif
  opterr = 0;
  run_settings& s = r.settings;
  int c;
  while ((c = getopt_long(argc, argv.data(), kOptionString, kLongOptions, nullptr)) != -1) {
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'i':
        s.data_file = arg;
        break;
      case 'j':
        s.second_file = arg;
        if (s.plottype == RP) s.plottype = CRP;
        break;
      case 'J':
        s.plottype = JRP;
        break;
      case 'r':
        s.rp_file = arg;
        s.rp_requested = true;
        break;
      case 'o':
        s.rqa_file = arg;
        break;
      case 'p':
        s.histl_file = arg;
        break;
      case 'q':
        s.histv_file = arg;
        break;
      case 'c':
        s.cumulative = true;
        break;
      case 'f':
        set_format(r, arg);
        break;
      case 'n':
        set_norm(r, arg);
        break;
      case 'm':
        set_int(r, 'm', "m", arg, s.m);
        break;
      case 't':
        set_int(r, 't', "t", arg, s.t);
        break;
      case 'w':
        set_int(r, 'w', "w", arg, s.w);
        break;
      case 'l':
        set_int(r, 'l', "l_min", arg, s.l_min);
        break;
      case 'v':
        set_int(r, 'v', "v_min", arg, s.v_min);
        break;
      case 'e':
        s.e = static_cast<float>(std::atof(arg.c_str()));
        if (const char* problem = float_text_problem(arg)) {
          r.warnings.push_back("option -e: " + quoted(arg) + " " + problem +
                               "; using e = " + format_float(s.e));
        }
        break;
      case 'D':
        s.data_delimiter = arg;
        break;
      case 'd':
        s.rqa_delimiter = arg;
        break;
      case 's':
        s.silent = true;
        break;
      case 'V':
      case 'h':
      case kHelp:
      case kVersion:
        // Ends the scan where it stands: what came before has no effect.
        r = parse_result{};
        r.action = c == 'V' || c == kVersion ? cli_action::version : cli_action::usage;
        return r;
      case ':':
        r = parse_result{};
        r.action = cli_action::usage_error;
        if (optopt >= kHelp) {
          r.error = "rp: option '" + option_word(words, optind - 1) + "' requires an argument";
        } else {
          r.error = "rp: option requires an argument -- '" + letter_text(optopt) + "'";
        }
        return r;
      default:  // '?'
        r = parse_result{};
        if (optopt == 0 || optopt >= kHelp) {
          // An unknown long option, or one given a value it does not take.
          r.action = cli_action::usage_error;
          r.error = "rp: unrecognized option '" + option_word(words, optind - 1) + "'";
        } else if (optopt == '?') {
          r.action = cli_action::usage;
        } else {
          r.action = cli_action::usage_error;
          r.error = "rp: invalid option -- '" + letter_text(optopt) + "'";
        }
        return r;
    }
  }
  if (optind < argc) {
    const std::string word = words[static_cast<size_t>(optind)];
    r = parse_result{};
    r.action = cli_action::usage_error;
    r.error = "rp: unexpected operand \"" + word +
              "\"; every input is named by an option (a data file by -i)";
  }
  return r;
}

engine::params scan_params(const run_settings& s) {
  engine::params p;
  p.kind = static_cast<engine::plot_kind>(s.plottype);
  p.norm = static_cast<engine::distance_norm>(s.normtype);
  p.m = s.m;
  p.t = s.t;
  p.e = s.e;
  p.w = s.w;
  p.l_min = s.l_min;
  p.v_min = s.v_min;
  p.store_points = s.rp_requested;
  return p;
}

std::string check_parameters(const run_settings& s) { return engine::validate(scan_params(s)); }

std::string check_embedding(const run_settings& s, int64_t nvalues, int ncols) {
  engine::params p = scan_params(s);
  p.ncols = ncols;
  return engine::validate(p, nvalues, ncols);
}
