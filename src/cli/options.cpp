/*
 * Turns the words of the command line into a parse_result: an action, the settings, and lists of
 * errors and warnings. parse_options walks the words with getopt_long and hands values to small
 * setters, which store a value or record what is wrong with it, so several mistakes can be
 * reported at once. Doubtful values of some short options go through value_warning, and --strict
 * decides at the end of the scan whether they count as errors. The check functions judge
 * combinations, which are known only after the scan. getopt keeps its position in globals, so
 * parse_options must not run in two threads together.
 */
#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "cli/estimates.h"
#include "cli/profile_output.h"
#include "cli/surrogate_run.h"
#include "cli/sweep.h"
#include "engine/threshold_scale.h"
#include "cli/trend_output.h"

namespace {

// Option letters; "-?" is left out on purpose so that getopt reports it with optopt '?',
// which tells it apart from an unknown letter (glibc leaves optopt stale for valid options).
// "+" stops at the first operand as POSIX does, ":" silences getopt's own diagnostics.
constexpr char kOptionString[] = "+:i:j:r:o:p:q:n:f:m:t:e:d:D:l:v:w:JscVh";

// Long options: values past the range of option letters, so they never clash with one.
enum long_option : int {
  // This must stay the smallest id of the long options: parse_options takes optopt >= kHelp as the
  // sign of a long option. 256 is also beyond any value of a single byte, so no letter can reach
  // it.
  kHelp = 256,
  kVersion,
  kStrict,
  kSkip,
  kComments,
  kColumns,
  kWhitespace,
  kPicture,
  kOrigin,
  kMaxSide,
  kRr,
  kWindow,
  kStep,
  kThresholds,
  kFan,
  kLocalRr,
  kGrey,
  kRange,
  kDpi,
  kMaxPoints,
  kMissing,
  kEstimateEmbedding,
  kMaxDelay,
  kMaxDim,
  kFnnRtol,
  kFnnAtol,
  kSurrogates,
  kSurrogateMethod,
  kSeed,
  kSurrogateSummary,
  kSurrogatesOut,
  kNetwork,
  kNetworkNodes,
  kInterSystem,
  kNetworkPaths,
  kK2,
  kLacunarity,
  kBoxSizes,
  kEScale,
  kBorder,
  kSkeleton,
  kProfile,
  kLags,
  kTrend,
  kTrendBorder,
  kCrossLines,
  kE2,
  kN2,
  kM2,
  kT2,
};

// One line per long option: getopt's four fields, then what --help shows for it: the argument
// (null for none), the text and the default (null when there is none to name).
struct long_option_entry {
  const char* name;
  int has_arg;
  // Null in the table, which makes getopt_long return val. A pointer here would make it return 0
  // instead, and the switch in parse_options would miss the option.
  int* flag;
  int val;
  const char* argument = nullptr;
  const char* help = nullptr;
  const char* default_text = nullptr;
};

// The order of the entries is the order of the --help text. A new entry also needs a case in
// parse_options, or it ends up in the branch for invalid options. getopt_long accepts unambiguous
// beginnings of a name, such as --lac for --lacunarity, so a new name can make a shortened form
// that used to work ambiguous.
const long_option_entry kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp, nullptr, "print this text on standard output"},
    {"version", no_argument, nullptr, kVersion, nullptr,
     "print the version strings on standard output"},
    {"strict", no_argument, nullptr, kStrict, nullptr,
     "refuse doubtful values and early stops of the reader"},
    {"skip", required_argument, nullptr, kSkip, "<number>",
     "skip the first N lines of each data file", "0"},
    {"comments", no_argument, nullptr, kComments, nullptr,
     "skip blank lines and lines that start with #"},
    {"columns", required_argument, nullptr, kColumns, "<list>",
     "use only these columns, from 1, in this order (2 or 3,1)", "all"},
    {"whitespace", no_argument, nullptr, kWhitespace, nullptr,
     "any run of blanks and tabs separates columns"},
    {"picture", required_argument, nullptr, kPicture, "<string>",
     "-f PNG: white-on-black or black-on-white", "white-on-black"},
    {"origin", required_argument, nullptr, kOrigin, "<string>",
     "-f PNG: first vector upper-left or lower-left", "upper-left"},
    {"max-side", required_argument, nullptr, kMaxSide, "<number>",
     "-f PNG: reduce larger plots to at most N pixels a side", "off"},
    {"grey", required_argument, nullptr, kGrey, "<string>",
     "-f PNG, reduced: largest (densest block full colour) or share", "largest"},
    {"range", required_argument, nullptr, kRange, "<A:B>",
     "-f PNG or TIF: only vectors A to B (from 1), full resolution", "all"},
    {"dpi", required_argument, nullptr, kDpi, "<number>",
     "-f PNG: resolution recorded in the picture", "none"},
    {"rr", required_argument, nullptr, kRr, "<number>",
     "fixed recurrence rate R (0 < R < 1) chooses the threshold", "off"},
    {"window", required_argument, nullptr, kWindow, "<number>",
     "one result per window of N vectors", "off"},
    {"step", required_argument, nullptr, kStep, "<number>",
     "vectors from one window to the next", "the window"},
    {"thresholds", required_argument, nullptr, kThresholds, "<list>",
     "one result per threshold (0.1,0.2,0.5 or A:B:N)", "off"},
    {"fan", required_argument, nullptr, kFan, "<number>",
     "each column holds its K nearest neighbours (a threshold per column)", "off"},
    {"local-rr", required_argument, nullptr, kLocalRr, "<number>",
     "the same with K = ceil(R * vectors), 0 < R <= 1", "off"},
    {"max-points", required_argument, nullptr, kMaxPoints, "<number>",
     "most recurrence points kept in memory (-r none, full-size PNG)", "100000000"},
    {"missing", required_argument, nullptr, kMissing, "<string>",
     "stop: a NaN ends the series; skip: NaN is a missing value", "stop"},
    {"estimate-embedding", required_argument, nullptr, kEstimateEmbedding, "<file>",
     "estimate delay and dimension of the first series into FILE", "none"},
    {"max-delay", required_argument, nullptr, kMaxDelay, "<number>",
     "the estimate's largest delay", "100"},
    {"max-dim", required_argument, nullptr, kMaxDim, "<number>",
     "the estimate's largest dimension", "10"},
    {"fnn-rtol", required_argument, nullptr, kFnnRtol, "<number>",
     "false neighbours: tolerance of the distance ratio", "10"},
    {"fnn-atol", required_argument, nullptr, kFnnAtol, "<number>",
     "false neighbours: tolerance of the attractor size", "2"},
    {"surrogates", required_argument, nullptr, kSurrogates, "<number>",
     "analyse N surrogates beside the data and test each measure", "off"},
    {"surrogate-method", required_argument, nullptr, kSurrogateMethod, "<string>",
     "shuffle, ft, aaft, iaaft or twin", "iaaft"},
    {"seed", required_argument, nullptr, kSeed, "<number>",
     "seed of the surrogates' random numbers", "1"},
    {"surrogate-summary", required_argument, nullptr, kSurrogateSummary, "<file>",
     "per measure: data, mean, sd and p-values of the surrogates", "none"},
    {"surrogates-out", required_argument, nullptr, kSurrogatesOut, "<file>",
     "the surrogate series, one column each", "none"},
    {"network", required_argument, nullptr, kNetwork, "<file>",
     "measures of the recurrence network, one row per plot", "none"},
    {"network-nodes", required_argument, nullptr, kNetworkNodes, "<file>",
     "per node: degree, local clustering, closeness, betweenness", "none"},
    {"inter-system", no_argument, nullptr, kInterSystem, nullptr,
     "with -j: the inter-system recurrence network of both series", nullptr},
    {"network-paths", required_argument, nullptr, kNetworkPaths, "<string>",
     "yes, or no to leave out path length, diameter, closeness, betweenness", "yes"},
    {"k2", no_argument, nullptr, kK2, nullptr,
     "print the correlation-sum slopes, K2 and D2 after the RQA (also with -s)"},
    {"lacunarity", required_argument, nullptr, kLacunarity, "<file>",
     "gliding-box lacunarity of the plot, one row per box size", "none"},
    {"box-sizes", required_argument, nullptr, kBoxSizes, "<list>",
     "--lacunarity: box sides (2,4,8 or A:B:N)", "2, 4, 8, ... up to nvec/10"},
    {"e-scale", required_argument, nullptr, kEScale, "<string>",
     "-e, --thresholds in units of the data: std, max or mean (distance)", "none"},
    {"border", required_argument, nullptr, kBorder, "<string>",
     "diagonal lines cut by the plot's edge: none, discard, longest or censi", "none"},
    {"skeleton", no_argument, nullptr, kSkeleton, nullptr,
     "diagonal lines of the skeleton: each cluster of touching lines by its longest"},
    {"profile", required_argument, nullptr, kProfile, "<file>",
     "diagonal-wise recurrence profile, one row per lag -W ... W", "none"},
    {"lags", required_argument, nullptr, kLags, "<number>",
     "--profile: W, the largest lag (below nvec)", "nvec/10, at least 1"},
    {"trend", no_argument, nullptr, kTrend, nullptr,
     "print TREND, the slope of the diagonals' rates, after the RQA (also with -s)"},
    {"trend-border", required_argument, nullptr, kTrendBorder, "<number>",
     "--trend: outermost diagonals left out of the slope", "10"},
    {"cross-lines", required_argument, nullptr, kCrossLines, "<string>",
     "CRP diagonal lines: every (each once) or mirrored (upper side twice)", "every"},
    {"e2", required_argument, nullptr, kE2, "<number>",
     "-J: recurrence threshold of the second series", "-e"},
    {"n2", required_argument, nullptr, kN2, "<string>",
     "-J: norm of the second series (as -n, not OP)", "-n"},
    {"m2", required_argument, nullptr, kM2, "<number>",
     "-J: embedding dimension of the second series", "-m"},
    {"t2", required_argument, nullptr, kT2, "<number>",
     "-J: embedding delay of the second series", "-t"},
};

// The table as getopt_long takes it, ended by the zero entry.
const struct option* getopt_table() {
  // Built on the first call and kept for the life of the process, because getopt_long is given
  // this pointer again on each round of the scan.
  static const std::vector<struct option> table = [] {
    std::vector<struct option> t;
    for (const long_option_entry& o : kLongOptions) t.push_back({o.name, o.has_arg, o.flag, o.val});
    t.push_back({nullptr, 0, nullptr, 0});
    return t;
  }();
  return table.data();
}

// The largest picture side: the limit of the TIFF format, kept for PNG so that a full-size
// picture's pixels stay within a few GiB.
constexpr int kMaxPictureSide = 65535;
// The largest --dpi: its pixels per metre stay far within the PNG field.
constexpr int kMaxDpi = 100000;

// Name of a long option by its id, without the dashes.
std::string long_name(int id) {
  // The name is more than message text: parse_options passes it to set_sweep_option and
  // set_surrogate_option to say which option was met. Renaming a table entry therefore changes
  // what those two receive.
  for (const long_option_entry& o : kLongOptions)
    if (o.val == id) return o.name;
  return "";
}

// The option word as the user wrote it, for messages about a long option.
std::string option_word(const std::vector<std::string>& words, int index) {
  // Index 0 is the program's own name and is no option, so it gives an empty text, as does an
  // index past the end.
  return index > 0 && static_cast<size_t>(index) < words.size() ? words[static_cast<size_t>(index)]
                                                                 : std::string();
}

// The cast is needed because isspace is undefined for negative values, which a plain char above
// 127 can have.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Why the text is no integer of int range (whole text, surrounding white space allowed),
// or null when it is one.
const char* int_text_problem(const std::string& text) {
  const char* p = text.c_str();
  while (is_blank(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  // At least one digit must follow the sign. This rules out empty text and a lone "-", so strtol
  // below is sure to read something and end needs no comparison with start.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return "is not a whole number";
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(start, &end, 10);
  while (is_blank(*end)) ++end;
  // Text left after the number and its trailing blanks fails here: "3.5" stops at the point and
  // "12x" at the x.
  if (*end != '\0') return "is not a whole number";
  // Two tests, as the width of long differs between platforms. Where it has 64 bits, 3000000000
  // converts without ERANGE and is caught by INT_MAX; where it has 32 bits, strtol itself reports
  // ERANGE.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return "is beyond the int range";
  return nullptr;
}

// What atoi gives; glibc defines atoi as this, which keeps out-of-range input defined.
int to_int(const std::string& text) {
  // Reads as far as the digits go: "3.7" gives 3 and "abc" gives 0. Callers that care must ask
  // int_text_problem as well, since nothing here tells a failure from a real 0.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Why the text is no number that a float can hold, or null when it is one. Infinity written
// as such is taken: it makes every pair a recurrence, which can be meant.
const char* float_text_problem(const std::string& text) {
  const char* p = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  while (end != p && is_blank(*end)) ++end;
  // When strtod reads nothing it leaves end at p, which is how empty text and plain words are
  // found. The word nan does parse, so it needs a test of its own.
  if (end == p || *end != '\0' || std::isnan(v)) return "is not a number";
  // The value is read as a double but used as a float: 1e39 is finite in the first and infinite in
  // the second.
  if (std::isfinite(v) && std::isinf(static_cast<float>(v))) return "is beyond the float range";
  return nullptr;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string format_float(float v) {
  std::ostringstream s;
  // The stream's default of six significant digits hides the float's rounding, so 0.1 is shown as
  // 0.1 and not as 0.100000001.
  s << static_cast<double>(v);
  return s.str();
}

// A value that is used as far as it goes: a warning now, an error if --strict is given
// anywhere on the command line.
void value_warning(parse_result& r, std::vector<std::string>& strict_errors,
                   const std::string& problem, const std::string& consequence) {
  // Both wordings are kept because --strict may still follow later on the command line.
  // parse_options reports one of the two lists and drops the other.
  r.warnings.push_back(problem + "; " + consequence);
  strict_errors.push_back(problem + "; --strict refuses it");
}

void set_int(parse_result& r, std::vector<std::string>& strict_errors, char letter,
             const char* label, const std::string& text, int64_t& target) {
  // The value is stored before it is judged, so that the warning can name what the run will use:
  // "-m 3x" sets m to 3 and says "using m = 3".
  target = to_int(text);
  if (const char* problem = int_text_problem(text)) {
    value_warning(r, strict_errors, std::string("option -") + letter + ": " + quoted(text) + " " +
                                        problem,
                  std::string("using ") + label + " = " + std::to_string(target));
  }
}

// A whole number in [low, high] for a long option; false, with an error recorded, otherwise.
bool long_int(parse_result& r, const char* name, const std::string& text, int low, int high,
              int& target) {
  const char* problem = int_text_problem(text);
  // The value stays a long until it has passed the range test; narrowing it first could bring a
  // number that is far too large back into the range. On failure the target keeps its earlier
  // value.
  const long v = problem == nullptr ? std::strtol(text.c_str(), nullptr, 10) : 0;
  if (problem != nullptr || v < low || v > high) {
    r.errors.push_back(std::string("option --") + name + ": " + quoted(text) +
                       " is not a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high));
    return false;
  }
  target = static_cast<int>(v);
  return true;
}

// --max-delay, --max-dim (whole numbers) and the tolerances --fnn-rtol, --fnn-atol (positive).
void set_embedding_option(parse_result& r, int id, const std::string& text) {
  engine::embedding_options& o = r.settings.embedding;
  // Set even if the value turns out faulty, since it records that such an option was typed and not
  // that it was accepted.
  r.settings.embedding_option_given = true;
  int v = 0;
  // The id is tested first in each condition, so long_int, which records an error on failure, runs
  // only for the option at hand.
  if (id == kMaxDelay && long_int(r, "max-delay", text, 1, 100000, v)) o.max_delay = v;
  if (id == kMaxDim && long_int(r, "max-dim", text, 1, 64, v)) o.max_dim = v;
  if (id != kFnnRtol && id != kFnnAtol) return;
  const double tol = std::strtod(text.c_str(), nullptr);
  // Written as a negation so that a NaN would fail too. Infinity passes float_text_problem but
  // makes no usable tolerance, hence the separate isfinite test.
  if (float_text_problem(text) != nullptr || !(tol > 0.0) || !std::isfinite(tol)) {
    r.errors.push_back("option --" + long_name(id) + ": " + quoted(text) +
                       " is not a positive number");
    return;
  }
  (id == kFnnRtol ? o.rtol : o.atol) = tol;
}

// --fan K (a whole number of 1 or more) or --local-rr R (0 < R <= 1).
void set_fan_option(parse_result& r, bool count, const std::string& text) {
  engine::params& p = r.settings.scan;
  if (count) {
    char* end = nullptr;
    errno = 0;
    // Read with strtoll rather than through long_int, so K may exceed the int range. The text must
    // end right after the digits: "5 " is refused here, while long_int allows trailing blanks.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() && *end == '\0' && errno != ERANGE && v >= 1) {
      p.fan = v;
    } else {
      r.errors.push_back("option --fan: " + quoted(text) + " is not a whole number of 1 or more");
    }
    return;
  }
  const double v = std::strtod(text.c_str(), nullptr);
  // The upper end belongs to the range: a rate of 1 asks for as many neighbours as there are
  // vectors.
  if (float_text_problem(text) == nullptr && v > 0 && v <= 1) {
    p.local_rr = v;
  } else {
    r.errors.push_back("option --local-rr: " + quoted(text) +
                       " is not a rate above 0 and at most 1");
  }
}

// "2" or "3,1": 1-based column numbers, each used in the given order.
void set_columns(parse_result& r, const std::string& text) {
  std::vector<int> columns;
  std::size_t at = 0;
  // For "3,1" the first round takes "3" and moves behind the comma, and the second takes "1" and
  // finds no further comma. A trailing comma leaves an empty last item, which is refused as no
  // number.
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
    // int_text_problem comes first, so the strtol calls after it see only text that is known to be
    // a whole number.
    if (int_text_problem(item) != nullptr || std::strtol(item.c_str(), nullptr, 10) < 1 ||
        std::strtol(item.c_str(), nullptr, 10) > 1000000) {
      r.errors.push_back("option --columns: " + quoted(text) +
                         " is not a list of column numbers from 1 up, separated by commas "
                         "(such as 2 or 2,3)");
      return;
    }
    columns.push_back(static_cast<int>(std::strtol(item.c_str(), nullptr, 10)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // Stored only once the whole list has proved good, and in place of any earlier --columns.
  // Repeated numbers are kept, so "2,2" asks for the same column twice.
  r.settings.reading.columns = columns;
}

// A long option that takes one of two words; the first is the default.
bool set_choice(parse_result& r, const char* name, const std::string& word, const char* plain,
                const char* other) {
  // True stands for the second word only. An unknown word also returns false, so callers store the
  // default, but the recorded error tells it apart from a valid choice.
  if (word == plain) return false;
  if (word == other) return true;
  r.errors.push_back(std::string("option --") + name + ": unknown value " + quoted(word) +
                     " (use " + plain + " or " + other + ")");
  return false;
}

// --border: the correction of the diagonal lines cut by the edge of the plot.
void set_border(parse_result& r, const std::string& word) {
  constexpr std::pair<const char*, engine::border_correction> kBorders[] = {
      {"none", engine::border_correction::none},
      {"discard", engine::border_correction::discard},
      {"longest", engine::border_correction::longest},
      {"censi", engine::border_correction::censi}};
  for (const auto& [name, value] : kBorders) {
    // The whole word must match here, in lower case, unlike the keywords of -n and -f, which are
    // compared by their first three characters.
    if (word == name) {
      r.settings.scan.border = value;
      return;
    }
  }
  r.errors.push_back("option --border: unknown value " + quoted(word) +
                     " (use none, discard, longest or censi)");
}

// First three characters of the word (all of it if shorter) against the upper- and the
// lower-case keyword, so a two-letter keyword only matches the two-letter word itself.
bool keyword_matches(const std::string& word, const char* upper, const char* lower) {
  // "maximum" is cut to "max" and matches, as does "MAXIMUM"; "Max" does not, because only the two
  // spellings are compared. "opx" stays three characters long and so differs from "op".
  const std::string head = word.substr(0, 3);
  return head == upper || head == lower;
}

struct norm_keyword {
  const char* upper;
  const char* lower;
  norm value;
};

// No two keywords share their first three characters, so the order of the entries does not matter.
// set_norm and --n2 both search this table; a new norm needs a line in norm_name as well.
constexpr norm_keyword kNormKeywords[] = {
    {"EUC", "euc", EUCLIDEAN}, {"MAX", "max", MAX}, {"MIN", "min", MIN}, {"OP", "op", OP},
    {"RR", "rr", norm::RR},    {"COR", "cor", COR}, {"COS", "cos", COS}, {"TAN", "tan", TAN},
};

void set_norm(parse_result& r, std::vector<std::string>& strict_errors, const std::string& word) {
  // On a match the function returns at once, so the warning below is reached only by an unknown
  // word. The norm then stays what it was, whether that is the default or the value of an earlier
  // -n.
  for (const norm_keyword& k : kNormKeywords) {
    if (keyword_matches(word, k.upper, k.lower)) {
      r.settings.scan.norm = k.value;
      return;
    }
  }
  value_warning(r, strict_errors,
                "option -n: unknown norm " + quoted(word) +
                    " (use EUCLIDEAN, MAX, MIN, OP, RR, COR, COS or TAN)",
                std::string("keeping the ") + norm_name(r.settings.scan.norm));
}

// --e2, --n2, --m2, --t2: the second series of a joint plot by settings of its own. Faulty
// values are errors (the run stops before anything is read).
void set_second_series(parse_result& r, int id, const std::string& text) {
  run_settings& s = r.settings;
  // Keeps the first of the four options that was typed. check_second_series reads an empty text as
  // "none given" and otherwise names this option in its message.
  if (s.second_option.empty()) s.second_option = "--" + long_name(id);
  engine::params& p = s.scan;
  int v = 0;
  if (id == kM2 && long_int(r, "m2", text, 1, INT_MAX, v)) p.m2 = v;
  if (id == kT2 && long_int(r, "t2", text, 1, INT_MAX, v)) p.t2 = v;
  if (id == kN2) {
    // The shared table also holds OP, so --n2 OP is accepted at this point. check_second_series
    // refuses it later, together with -n OP.
    for (const norm_keyword& k : kNormKeywords) {
      if (keyword_matches(text, k.upper, k.lower)) {
        p.norm2 = k.value;
        return;
      }
    }
    r.errors.push_back("option --n2: unknown norm " + quoted(text) +
                       " (use EUCLIDEAN, MAX, MIN, RR, COR, COS or TAN)");
  }
  if (id == kE2) {
    const float e2 = static_cast<float>(std::atof(text.c_str()));
    // Text that reads as NaN is an error here, so a stored e2 is never NaN. check_second_series
    // depends on that, as it takes a NaN e2 to mean that --e2 was not given.
    if (const char* problem = float_text_problem(text)) {
      r.errors.push_back("option --e2: " + quoted(text) + " " + problem);
    } else if (e2 < 0) {
      r.errors.push_back("option --e2: " + quoted(text) +
                         " is negative; a threshold of the second series is 0 or more");
    } else {
      p.e2 = e2;
    }
  }
}

const char* format_name(rp_format f) {
  return f == rp_format::tif ? "TIF" : f == rp_format::png ? "PNG" : "ASCII";
}

void set_format(parse_result& r, std::vector<std::string>& strict_errors,
                const std::string& word) {
  if (keyword_matches(word, "ASC", "asc")) {
    r.settings.format = rp_format::ascii;
  } else if (keyword_matches(word, "TIF", "tif")) {
    r.settings.format = rp_format::tif;
  } else if (keyword_matches(word, "PNG", "png")) {
    r.settings.format = rp_format::png;
  } else {
    value_warning(r, strict_errors,
                  "option -f: unknown format " + quoted(word) + " (use ASCII, TIF or PNG)",
                  std::string("keeping ") + format_name(r.settings.format));
  }
}

// "A:B": the vectors A to B, counted from 1, A <= B.
void set_range(parse_result& r, const std::string& text) {
  const std::size_t colon = text.find(':');
  // Without a colon this is the whole text and last stays empty; the colon test below then refuses
  // it. With two colons, as in "1:2:3", last becomes "2:3", which is no whole number.
  const std::string first = text.substr(0, colon);
  const std::string last = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  if (colon != std::string::npos && int_text_problem(first) == nullptr &&
      int_text_problem(last) == nullptr) {
    const long a = std::strtol(first.c_str(), nullptr, 10);
    const long b = std::strtol(last.c_str(), nullptr, 10);
    // B is not held against the length of the series, which is unknown until the data has been
    // read.
    if (a >= 1 && a <= b) {
      r.settings.picture.range_first = a;
      r.settings.picture.range_last = b;
      return;
    }
  }
  r.errors.push_back("option --range: " + quoted(text) +
                     " is not a range A:B of vectors counted from 1, A <= B (such as 1:500)");
}

bool ends_with(const std::string& s, const char* tail) {
  const std::string t(tail);
  // The length test must come first: for a name shorter than the tail the subtraction would wrap
  // round to a huge position. Case counts, so ".TIF" is not taken for ".tif".
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

std::string letter_text(int c) {
  if (std::isprint(c)) return std::string(1, static_cast<char>(c));
  std::ostringstream s;
  // Bytes that cannot be printed appear as a code, 7 for instance as \x7. The mask keeps a
  // negative value to its one byte instead of a long row of f digits.
  s << "\\x" << std::hex << (c & 0xff);
  return s.str();
}

// A result with nothing set, for the scan's early ends. Out of line: inlined, the temporary
// draws a false "may be used uninitialized" from GCC 12.
[[gnu::noinline]] parse_result fresh_result() { return parse_result{}; }

}  // namespace

std::string long_options_text() {
  std::vector<std::string> heads;
  std::size_t width = 0;
  for (const long_option_entry& o : kLongOptions) {
    heads.push_back(std::string("--") + o.name +
                    (o.argument != nullptr ? std::string(" ") + o.argument : ""));
    width = std::max(width, heads.back().size());
  }
  std::string text = "long options:\n";
  for (std::size_t i = 0; i < heads.size(); ++i) {
    // heads was filled in table order, so the same index finds the matching entry.
    const long_option_entry& o = kLongOptions[i];
    text += "    " + heads[i] + std::string(width + 2 - heads[i].size(), ' ') +
            (o.help != nullptr ? o.help : "") +
            (o.default_text != nullptr ? std::string(", default=") + o.default_text : "") + "\n";
  }
  return text;
}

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
  // A single word is the program's name alone, so a call without options asks for the usage text.
  if (args.size() <= 1) {
    r.action = cli_action::usage;
    return r;
  }
  // getopt wants mutable words; with "+" it does not reorder them, but keep our own copy.
  std::vector<std::string> words(args);
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must not be resized or changed until
  // the scan is over. The null pointer added afterwards ends the list as it does for main.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

#ifdef __GLIBC__
  optind = 0;  // full re-initialisation, so the scan can run more than once per process
#else
  optind = 1;
#endif
  opterr = 0;
  // An alias of r.settings that stays valid when r is assigned a fresh result, since the object
  // itself remains in place.
  run_settings& s = r.settings;
  std::vector<std::string> strict_errors;
  int c;
  while ((c = getopt_long(argc, argv.data(), kOptionString, getopt_table(), nullptr)) != -1) {
    // optarg is null for an option without an argument, and a std::string must not be built from a
    // null pointer.
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'i':
        s.data_file = arg;
        break;
      case 'j':
        s.second_file = arg;
        // Only the default kind is changed, so -J wins whether it stands before or after -j.
        if (s.scan.kind == RP) s.scan.kind = CRP;
        break;
      case 'J':
        s.scan.kind = JRP;
        break;
      case 'r':
        s.rp_file = arg;
        // Asking for the plot file also makes scan_params have the points stored.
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
        set_format(r, strict_errors, arg);
        break;
      case 'n':
        set_norm(r, strict_errors, arg);
        break;
      case 'm':
        set_int(r, strict_errors, 'm', "m", arg, s.scan.m);
        break;
      case 't':
        set_int(r, strict_errors, 't', "t", arg, s.scan.t);
        s.t_given = true;
        break;
      case 'w':
        set_int(r, strict_errors, 'w', "w", arg, s.scan.w);
        break;
      case 'l':
        set_int(r, strict_errors, 'l', "l_min", arg, s.scan.l_min);
        break;
      case 'v':
        set_int(r, strict_errors, 'v', "v_min", arg, s.scan.v_min);
        break;
      case 'e':
        // Used as far as atof can read it, so text without a number gives a threshold of 0. The
        // warning names the resulting value, and --strict turns it into an error.
        s.scan.e = static_cast<float>(std::atof(arg.c_str()));
        s.e_given = true;
        if (const char* problem = float_text_problem(arg)) {
          value_warning(r, strict_errors, "option -e: " + quoted(arg) + " " + problem,
                        "using e = " + format_float(s.scan.e));
        }
        break;
      case kRr:
      case kWindow:
      case kStep:
      case kThresholds:
        set_sweep_option(s, long_name(c), arg);
        break;
      case kFan:
      case kLocalRr:
        set_fan_option(r, c == kFan, arg);
        break;
      case kEstimateEmbedding:
        s.embedding_file = arg;
        break;
      case kMaxDelay:
      case kMaxDim:
      case kFnnRtol:
      case kFnnAtol:
        // The four embedding options share one setter, which uses the id to tell them apart.
        set_embedding_option(r, c, arg);
        break;
      case kSurrogates:
      case kSurrogateMethod:
      case kSeed:
      case kSurrogateSummary:
      case kSurrogatesOut:
        set_surrogate_option(s.surrogates, long_name(c), arg);
        break;
      case kNetwork:
        s.network.file = arg;
        break;
      case kNetworkNodes:
        s.network.nodes_file = arg;
        break;
      case kInterSystem:
        s.network.inter_system = true;
        break;
      case kNetworkPaths:
        // set_choice returns true for its second word, here "no", hence the negation: "yes" and an
        // unknown word both leave the path measures on.
        s.network.paths = !set_choice(r, "network-paths", arg, "yes", "no");
        break;
      case kK2:
        s.k2 = true;
        break;
      case kLacunarity:
        s.lacunarity_file = arg;
        break;
      case kBoxSizes:
        set_box_sizes(s, arg);
        break;
      case kEScale:
        if (!engine::threshold_scale_of(arg, s.scan.e_scale))
          r.errors.push_back("option --e-scale: unknown value " + quoted(arg) +
                             " (use std, max or mean)");
        break;
      case kBorder:
        set_border(r, arg);
        break;
      case kSkeleton:
        s.scan.skeleton = true;
        break;
      case kProfile:
        s.profile_file = arg;
        break;
      case kLags:
        set_profile_lags(s, arg);
        break;
      case kTrend:
        s.scan.trend = true;
        break;
      case kTrendBorder:
        set_trend_border(s, arg);
        break;
      case kCrossLines:
        s.scan.lines = set_choice(r, "cross-lines", arg, "every", "mirrored")
                           ? engine::cross_lines::mirrored
                           : engine::cross_lines::every;
        break;
      case kE2:
      case kN2:
      case kM2:
      case kT2:
        set_second_series(r, c, arg);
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
      case kStrict:
        s.reading.strict = true;
        break;
      case kSkip:
        // The returned flag can be ignored: on failure long_int has recorded the error and left
        // skip as it was.
        long_int(r, "skip", arg, 0, INT_MAX, s.reading.skip);
        break;
      case kComments:
        s.reading.comments = true;
        break;
      case kColumns:
        set_columns(r, arg);
        break;
      case kWhitespace:
        s.reading.whitespace = true;
        break;
      case kMissing:
        s.reading.missing = set_choice(r, "missing", arg, "stop", "skip");
        break;
      case kPicture:
        s.picture.black_on_white = set_choice(r, "picture", arg, "white-on-black", "black-on-white");
        // Marks that the option was typed, even with its default word, so that check_consistency
        // can say it has no effect on other formats.
        s.picture.given = true;
        break;
      case kOrigin:
        s.picture.lower_left = set_choice(r, "origin", arg, "upper-left", "lower-left");
        s.picture.given = true;
        break;
      case kMaxPoints: {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(arg.c_str(), &end, 10);
        // The comparison of end with the start catches text without digits, for which strtoll
        // returns 0 and leaves errno alone on some platforms.
        if (end != arg.c_str() && *end == '\0' && errno != ERANGE && v >= 1) {
          s.scan.max_points = v;
        } else {
          r.errors.push_back("option --max-points: " + quoted(arg) +
                             " is not a whole number of 1 or more");
        }
        break;
      }
      case kMaxSide:
        long_int(r, "max-side", arg, 1, kMaxPictureSide, s.picture.max_side);
        s.picture.given = true;
        break;
      case kGrey:
        s.picture.grey_share = set_choice(r, "grey", arg, "largest", "share");
        // Kept apart from given because check_consistency has a separate message for --grey and
        // --dpi.
        s.picture.more_given = true;
        break;
      case kRange:
        set_range(r, arg);
        s.picture.range_given = true;
        break;
      case kDpi:
        long_int(r, "dpi", arg, 1, kMaxDpi, s.picture.dpi);
        s.picture.more_given = true;
        break;
      case 'V':
      case 'h':
      case kHelp:
      case kVersion:
        // Ends the scan where it stands: what came before has no effect.
        r = fresh_result();
        // The short and long spellings differ: -V asks for version and --version for versions,
        // while -h gives the usage and --help the full help. Errors gathered so far are dropped
        // too, so "--skip x --help" still shows the help.
        r.action = c == 'V'       ? cli_action::version
                   : c == kVersion ? cli_action::versions
                   : c == kHelp    ? cli_action::help
                                   : cli_action::usage;
        return r;
      case ':':
        r = fresh_result();
        r.action = cli_action::usage_error;
        // For a long option getopt_long puts its val into optopt, which is at least kHelp; for a
        // short one it is the letter. getopt has already moved past the faulty word, so the word
        // stands at optind - 1.
        if (optopt >= kHelp) {
          r.error = "rp: option '" + option_word(words, optind - 1) + "' requires an argument";
        } else {
          r.error = "rp: option requires an argument -- '" + letter_text(optopt) + "'";
        }
        return r;
      default:  // '?'
        r = fresh_result();
        // An unknown name arrives with optopt 0. "--k2=3" arrives with optopt kK2, because that
        // option exists but takes no value.
        if (optopt == 0 || optopt >= kHelp) {
          // An unknown long option, or one given a value it does not take.
          r.action = cli_action::usage_error;
          r.error = "rp: unrecognized option '" + option_word(words, optind - 1) + "'";
        } else if (optopt == '?') {
          // Somebody who types -? is asking for help, so this gives the usage text and no error.
          r.action = cli_action::usage;
        } else {
          r.action = cli_action::usage_error;
          r.error = "rp: invalid option -- '" + letter_text(optopt) + "'";
        }
        return r;
    }
  }
  // The scan stops at the first word that is no option or option value, so options after it have
  // not been looked at. The run is refused rather than made without them.
  if (optind < argc) {
    const std::string word = words[static_cast<size_t>(optind)];
    r = fresh_result();
    r.action = cli_action::usage_error;
    r.error = "rp: unexpected operand \"" + word +
              "\"; every input is named by an option (a data file by -i)";
    return r;
  }
  // Done after the loop because --strict counts wherever it stands. Errors already in r.errors
  // remain and come first.
  if (s.reading.strict) {
    r.errors.insert(r.errors.end(), strict_errors.begin(), strict_errors.end());
    r.warnings.clear();  // each of them is among the errors now
  }
  return r;
}

std::vector<std::string> check_consistency(const run_settings& s) {
  std::vector<std::string> found;
  if (s.rp_requested && s.rp_file != "none") {
    // Stays null when the name's ending agrees with the format or is not one of those tested. Only
    // a real mismatch is reported.
    const char* named = nullptr;
    if (ends_with(s.rp_file, ".tif") || ends_with(s.rp_file, ".tiff")) {
      named = s.format == rp_format::tif ? nullptr : "a TIFF image";
    } else if (ends_with(s.rp_file, ".txt")) {
      named = s.format == rp_format::ascii ? nullptr : "a text file";
    } else if (ends_with(s.rp_file, ".png")) {
      named = s.format == rp_format::png ? nullptr : "a PNG picture";
    }
    if (named != nullptr) {
      found.push_back("the name " + s.rp_file + " suggests " + named + ", but -f " +
                      format_name(s.format) + " writes " +
                      (s.format == rp_format::ascii ? "a text list of points"
                       : s.format == rp_format::tif ? "a TIFF image"
                                                    : "a PNG picture") +
                      " into it");
    }
  }
  if (s.picture.given && s.format != rp_format::png) {
    // The settings themselves are left alone; each entry only tells the user that what was typed
    // has no effect.
    found.push_back("--picture, --origin and --max-side only shape -f PNG pictures; -f " +
                    std::string(format_name(s.format)) + " ignores them");
  }
  if (s.picture.more_given && s.format != rp_format::png) {
    found.push_back("--grey and --dpi only shape -f PNG pictures; -f " +
                    std::string(format_name(s.format)) + " ignores them");
  }
  if (s.picture.range_given && s.format == rp_format::ascii) {
    found.push_back("--range only shapes -f PNG and TIF pictures; -f ASCII ignores it");
  }
  return found;
}

engine::params scan_params(const run_settings& s) {
  // A copy, so the settings keep what the user gave. check_parameters and check_embedding both
  // start from it, and so validate the same storing and missing-value choices.
  engine::params p = s.scan;
  p.store_points = s.rp_requested;
  p.skip_missing = s.reading.missing;
  return p;
}

std::string check_parameters(const run_settings& s) { return engine::validate(scan_params(s)); }

std::string check_second_series(const run_settings& s, bool mpi) {
  // Without any of the four options there is nothing to check. Otherwise the tests stop at the
  // first clash, beginning with the kind of plot, as the options have no meaning outside a joint
  // plot.
  if (s.second_option.empty()) return "";
  const engine::params& p = s.scan;
  const std::string all = "--e2, --n2, --m2 and --t2";
  if (p.kind != JRP) return "option " + s.second_option + " needs a joint recurrence plot (-j FILE -J)";
  if (mpi) return all + " are not available in rp_mpi; use rp";
  if (p.norm == OP || p.norm2 == OP)
    return all + " cannot be combined with order patterns (-n OP or --n2 OP)";
  if (p.rate > 0 || p.window > 0 || !p.thresholds.empty())
    return all + " cannot be combined with --rr, --window or --thresholds";
  // A NaN e2 means that --e2 was not given, so a joint distance plot may still use --n2, --m2 or
  // --t2.
  if (!std::isnan(p.e2) && p.e < 0)
    return "option --e2 cannot be combined with a distance plot (-e below 0), which applies no "
           "threshold";
  if (s.network.asked() || s.network.inter_system || s.lacunarity_file != "none" ||
      s.surrogates.count > 0 || s.k2)
    return all + " cannot be combined with --network, --network-nodes, --inter-system, "
                 "--lacunarity, --surrogates or --k2";
  if (s.profile_file != "none" || p.fan > 0 || p.local_rr > 0 ||
      p.border != engine::border_correction::none || p.skeleton ||
      p.e_scale != engine::threshold_scale::none)
    return all + " cannot be combined with --profile, --fan, --local-rr, --border, --skeleton "
                 "or --e-scale";
  return "";
}

std::string check_embedding(const run_settings& s, int64_t nvalues, int ncols) {
  // Needs the number of values and columns, so it can only be called after the data has been read,
  // whereas check_parameters works from the options alone.
  engine::params p = scan_params(s);
  p.ncols = ncols;
  return engine::validate(p, nvalues, ncols);
}
