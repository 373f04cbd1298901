// The option scan: command-line words in, run settings and diagnostics out. Prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/reader.h"
#include "engine/engine.h"
#include "rp/rp.h"
#include "rqa/embedding.h"
#include "rqa/surrogates.h"

/// Format of the recurrence plot file.
enum class rp_format { ascii, tif, png };

/// How a PNG picture is drawn (the long picture options).
struct picture_options {
  bool black_on_white = false;  ///< --picture black-on-white: levels inverted
  bool lower_left = false;      ///< --origin lower-left: the first vector at the bottom
  int max_side = 0;             ///< --max-side P: larger plots are reduced to at most P; 0: off
  bool given = false;           ///< any of the three was on the command line
  bool grey_share = false;      ///< --grey share: a reduced block's level is 255 x its share
  int64_t range_first = 0;      ///< --range A:B, vectors counted from 1; 0: the whole plot
  int64_t range_last = 0;
  int dpi = 0;                  ///< --dpi N: the resolution recorded in the PNG; 0: none
  bool more_given = false;      ///< --grey or --dpi was on the command line
  bool range_given = false;     ///< --range was on the command line (it shapes TIFF images too)
};

/// The surrogate test (--surrogates and its companions). File names hold "none" when unset.
struct surrogate_settings {
  int64_t count = 0;                                   ///< --surrogates N; 0: no test
  surrogate::method method = surrogate::method::iaaft; ///< --surrogate-method
  uint64_t seed = 1;                                   ///< --seed
  std::string summary_file = "none";                   ///< --surrogate-summary
  std::string series_file = "none";                    ///< --surrogates-out
  std::string companion;  ///< the first companion option given, with its dashes
  std::string error;      ///< why the first faulty value failed
};

/// The scan settings of a command line that gives none: the engine's, with the command line's
/// limit of recurrence points.
inline engine::params cli_scan_defaults() {
  engine::params p;
  p.max_points = engine::kDefaultMaxPoints;
  return p;
}

/// The recurrence network files (--network, --network-nodes, --inter-system).
struct network_settings {
  std::string file = "none";        ///< --network: the measures, one row per plot
  std::string nodes_file = "none";  ///< --network-nodes: the values of every node
  bool inter_system = false;        ///< --inter-system: the network of both series (with -j)
  /// --network-paths: the path measures (one search from every node: the slow part)
  bool paths = true;
  bool asked() const { return file != "none" || nodes_file != "none"; }
};

/// Everything the command line decides for one run. File names hold "none" when unset.
struct run_settings {
  std::string data_file = "none";     ///< -i
  std::string second_file = "none";   ///< -j
  std::string rp_file = "none";       ///< -r
  std::string rqa_file = "none";      ///< -o
  std::string histl_file = "none";    ///< -p, diagonal line histogram
  std::string histv_file = "none";    ///< -q, vertical line histogram
  std::string data_delimiter = "\t";  ///< -D; only the first character is used
  std::string rqa_delimiter = "\t";   ///< -d; used whole
  rp_format format = rp_format::ascii;
  /// -n, -j/-J, -m, -t, -e, -w, -l, -v, --rr, --window, --step, --thresholds, --max-points
  /// (the most recurrence points a run keeps in memory: a full-size PNG, -r none). Its ncols,
  /// store_points and skip_missing are decided by the data, -r and --missing (scan_params).
  engine::params scan = cli_scan_defaults();
  bool cumulative = false;    ///< -c
  bool silent = false;        ///< -s
  bool rp_requested = false;  ///< set by every -r, also -r none
  read_options reading;
  picture_options picture;
  bool e_given = false;       ///< -e appeared
  std::string embedding_file = "none";  ///< --estimate-embedding
  engine::embedding_options embedding;  ///< --max-delay, --max-dim, --fnn-rtol, --fnn-atol
  bool embedding_option_given = false;  ///< any of those four appeared
  bool t_given = false;                 ///< -t appeared: the estimate's dimensions use it
  std::string sweep_error;    ///< why the first faulty --rr, --window, --step, --thresholds failed
  bool k2 = false;                         ///< --k2: the threshold-scan estimates after the RQA
  std::string lacunarity_file = "none";    ///< --lacunarity
  std::vector<int64_t> box_sizes;          ///< --box-sizes; empty: 2, 4, ... up to nvec / 10
  bool box_sizes_given = false;            ///< --box-sizes appeared
  std::string estimate_error;              ///< why a faulty --box-sizes failed
  std::string profile_file = "none";       ///< --profile
  int64_t profile_lags = -1;               ///< --lags W; -1: a tenth of nvec, at least 1
  bool profile_lags_given = false;         ///< --lags appeared
  std::string profile_error;               ///< why a faulty --lags failed
  bool trend_border_given = false;         ///< --trend-border appeared (s.scan.trend_border)
  std::string trend_error;                 ///< why a faulty --trend-border failed
  surrogate_settings surrogates;
  network_settings network;
  /// --e-scale once applied (scan.e_scale is none then, scan.e and scan.thresholds scaled):
  /// the scale and the value it had; none before.
  engine::threshold_scale e_scale_applied = engine::threshold_scale::none;
  double e_scale_factor = 0;
  /// The first of --e2, --n2, --m2, --t2 on the command line (their values are in scan); empty:
  /// none.
  std::string second_option;
};

/// What the caller does after the scan.
enum class cli_action {
  run,          ///< go on with the settings
  usage,        ///< print the usage text on stderr, exit 0 (-h, -?, empty command line)
  help,         ///< print the usage text and the long options on stdout, exit 0 (--help)
  version,      ///< print the version text, exit 0 (-V)
  versions,     ///< print the version text and the other version strings, exit 0 (--version)
  usage_error,  ///< print `error` and the usage text, exit 2
};

struct parse_result {
  run_settings settings;
  cli_action action = cli_action::run;
  /// Texts to print after "WARNING: ", in command-line order (only for cli_action::run).
  std::vector<std::string> warnings;
  /// One line for cli_action::usage_error, without a line end.
  std::string error;
  /// Texts to print after "ERROR: " before anything is read (cli_action::run): bad values of
  /// the long options, and under --strict every value that would only draw a warning.
  std::vector<std::string> errors;
};

/// Scans args (args[0] is the program name) with getopt_long. No output, no exit; reusable.
parse_result parse_options(const std::vector<std::string>& args);

/// The scan settings of a run: s.scan with the point list that -r asks for and the missing
/// values that --missing skips (one column; the reader tells the real count).
engine::params scan_params(const run_settings& s);

/// The engine's checks made before any data is read: m >= 1, t >= 1, w >= 0, l_min >= 0,
/// v_min >= 0. Empty when all hold, else the text to print after "ERROR: " for the first that
/// fails.
std::string check_parameters(const run_settings& s);

/// Why --e2, --n2, --m2 or --t2 cannot be taken here (no joint plot, `mpi` for rp_mpi, order
/// patterns, a sweep, a distance plot with --e2, the outputs that do not take them), or empty.
std::string check_second_series(const run_settings& s, bool mpi);

/// The engine's checks once the data is known, the above and: the embedding leaves at least one
/// vector, and under the order-pattern norm m * ncols is at most 10. Empty when fine, else the
/// text after "ERROR: ".
std::string check_embedding(const run_settings& s, int64_t nvalues, int ncols);

/// Warnings about settings that contradict each other: a -r name whose ending names another
/// format than -f, picture options without -f PNG. Under --strict the caller treats them as
/// errors. Empty when all agree.
std::vector<std::string> check_consistency(const run_settings& s);

/// The long options as --help lists them: a heading, then one line per option with its
/// argument, its text and its default, in the order of the option table.
std::string long_options_text();

/// Norm as the parameter block names it ("Euclidean norm", ...).
const char* norm_name(norm n);
