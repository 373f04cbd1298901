#include "cli/run.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/embedding_estimate.h"
#include "cli/estimates.h"
#include "cli/fan_run.h"
#include "cli/messages.h"
#include "cli/network_output.h"
#include "cli/options.h"
#include "cli/output_names.h"
#include "cli/picture_output.h"
#include "cli/profile_output.h"
#include "cli/reader.h"
#include "cli/report.h"
#include "cli/scale_run.h"
#include "cli/surrogate_run.h"
#include "cli/sweep.h"
#include "cli/thread_setup.h"
#include "cli/trend_output.h"
#include "cli/usage.h"
#include "output/text_style.h"
#include "kernel/scan_kernel.h"
#include "rp/rp.h"
#include "rqa/rqa_report.h"

namespace {

using rp_output::bold_off;
using rp_output::bold_on;

void print_version() {
  // Two lines, each flushed on its own.
  const std::string text = version_text();
  const std::size_t first = text.find('\n') + 1;
  std::cout << text.substr(0, first) << std::flush;
  std::cout << text.substr(first) << std::flush;
}

struct series_pair {
  std::vector<float> x, y;
  int ncols = 0;
};

// The early stop of a file: a warning, or under --strict an error. False after an error.
bool report_stop(const run_settings& s, const data_file& f) {
  if (s.reading.strict && !f.stop.empty()) {
    report_error(f.stop + "; --strict refuses a file that is not read to its end");
    return false;
  }
  if (!f.warning.empty()) report_warning(f.warning);
  if (!f.hint.empty()) report_warning(f.hint);
  return true;
}

// Reads the data file and the optional second file with their consistency checks. False after
// an ERROR has been reported; warnings about early stops are printed as the files are read.
bool read_series(const run_settings& s, series_pair& out) {
  const char delimiter = s.data_delimiter.empty() ? '\0' : s.data_delimiter[0];
  data_file first;
  std::string error;
  if (!read_data_file(s.data_file, delimiter, s.reading, first, error)) {
    report_error(error);
    return false;
  }
  if (!report_stop(s, first)) return false;
  if (first.columns == 0 && !first.values.empty()) {
    // The engine divides by the column count, so a zero count cannot go on.
    report_error("the first line of " + s.data_file +
                 " holds no column (it is empty or only delimiters); remove it, or check -D");
    return false;
  }
  if (s.second_file != "none") {
    data_file second;
    if (!read_data_file(s.second_file, delimiter, s.reading, second, error)) {
      report_error(error);
      return false;
    }
    if (!report_stop(s, second)) return false;
    if (second.columns != first.columns) {
      report_error("number of columns in input data series does not match");
      return false;
    }
    if (second.values.size() != first.values.size()) {
      report_error("length of input data series does not match");
      return false;
    }
    out.y = std::move(second.values);
  } else {
    out.y = first.values;
  }
  out.x = std::move(first.values);
  out.ncols = first.columns;
  if (out.x.empty()) {
    report_error("length of data is zero");
    return false;
  }
  return true;
}

// The writer replaces the file whole and reports a path that cannot be written itself.
template <typename Writer>
void write_histogram(const std::string& name, Writer writer) {
  if (name == "none") return;
  if (!writer(name)) record_failure();
}

}  // namespace

int rp_main(int argc, char* argv[], const rp_scanner* scanner, const sweep_spreader* sweeps) {
  const std::time_t start = std::time(nullptr);
  // The common convention: a NO_COLOR that is set and not empty turns off bold text.
  const char* no_color = std::getenv("NO_COLOR");
  rp_output::set_bold(no_color == nullptr || no_color[0] == '\0');

  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  parse_result parsed = parse_options(args);
  switch (parsed.action) {
    case cli_action::usage:
      usage();
      return 0;
    case cli_action::help:
      std::cout << help_text() << std::flush;
      return 0;
    case cli_action::version:
      print_version();
      return 0;
    case cli_action::versions:
      std::cout << versions_text() << std::flush;
      return 0;
    case cli_action::usage_error:
      std::cerr << parsed.error << '\n' << std::flush;
      usage();
      return 2;
    case cli_action::run:
      break;
  }
  for (const std::string& w : parsed.warnings) report_warning(w);
  run_settings& s = parsed.settings;
  for (const std::string& e : parsed.errors) report_error(e);
  for (const std::string& w : check_consistency(s)) {
    if (s.reading.strict) {
      report_error(w + "; --strict refuses it");
    } else {
      report_warning(w);
    }
  }
  if (exit_status() != 0) return exit_status();

  if (s.data_file == "none") {
    report_error("no input file given");
    return exit_status();
  }
  if (s.scan.kind == JRP && s.second_file == "none") {
    report_warning("ignore -J option (2nd data missed)");
    s.scan.kind = RP;
  }
  const std::string bad_second = check_second_series(s, scanner != nullptr);
  if (!bad_second.empty()) {
    report_error(bad_second);
    return exit_status();
  }
  if (!check_fan_settings(s, scanner != nullptr)) return exit_status();
  const std::string bad_parameter = check_parameters(s);
  if (!bad_parameter.empty()) {
    report_error(bad_parameter);
    return exit_status();
  }
  if (!check_sweep_settings(s) || !check_scale_settings(s) || !check_embedding_settings(s) ||
      !check_surrogate_settings(s) ||
      !check_network_settings(s) || !check_estimate_settings(s) ||
      !check_profile_settings(s) || !check_trend_settings(s))
    return exit_status();
  if (s.reading.missing && (scanner != nullptr || is_sweep(s) || s.scan.rate > 0)) {
    report_error(scanner != nullptr
                     ? "--missing skip is not available in rp_mpi; use rp"
                     : "--missing skip cannot be combined with --rr, --window or --thresholds");
    return exit_status();
  }

  if ((s.network.asked() || s.network.inter_system) && scanner != nullptr) {
    report_error("--network and --network-nodes are not available in rp_mpi; use rp");
    return exit_status();
  }

  // Before anything is read or written: one output truncating another (or the data) would
  // lose results that no message could bring back.
  const std::vector<std::string> shared = shared_output_files(s);
  for (const std::string& e : shared) report_error(e);
  if (!shared.empty()) return exit_status();
  // Before the data takes its memory: the worker threads' stacks take address space too.
  settle_threads();

  series_pair data;
  if (!read_series(s, data)) return exit_status();
  if (estimate_only(s)) {
    run_embedding_estimate(s, data.x, data.ncols);
    return exit_status();
  }
  const int64_t nvalues = static_cast<int64_t>(data.x.size());
  std::string bad_embedding = check_embedding(s, nvalues, data.ncols);
  int64_t nvec = 0;
  if (bad_embedding.empty()) {
    // Known now, before the scan: whether the picture asked for can be drawn at all.
    engine::params p = s.scan;
    p.ncols = data.ncols;
    nvec = engine::plot_vectors(p, nvalues / data.ncols);
    bad_embedding = check_picture_size(s, nvec);
  }
  if (!bad_embedding.empty()) {
    report_error(bad_embedding);
    return exit_status();
  }
  if (!check_network_memory(s, nvec)) return exit_status();
  if (!check_box_sizes_fit(s, nvec)) return exit_status();
  if (!apply_scale(s, data.x, data.y, data.ncols)) return exit_status();
  if (!check_profile_lags_fit(s, nvec)) return exit_status();

  if (s.embedding_file != "none" && !run_embedding_estimate(s, data.x, data.ncols)) {
    return exit_status();
  }
  // The lacunarity and profile files are written last, as the other files; their rows are
  // counted here, while the series are at hand.
  std::string lacunarity;
  profile_output profile;
  if (is_sweep(s)) {
    if (!write_networks(s, data.x, data.y, data.ncols, nvec)) return exit_status();
    if (!lacunarity_text(s, data.x, data.y, data.ncols, nvec, lacunarity)) return exit_status();
    if (!profile_text(s, data.x, data.y, data.ncols, nvec, profile)) return exit_status();
    run_sweep(s, std::move(data.x), std::move(data.y), data.ncols, nvalues, start, sweeps);
    if (exit_status() == 0 && !write_lacunarity(s, lacunarity)) record_failure();
    if (exit_status() == 0 && !write_profile(s, profile)) record_failure();
    return exit_status();
  }
  if (is_surrogate_run(s)) {
    if (!choose_rate_threshold(s, data.x, data.y, data.ncols)) return exit_status();
    return run_surrogates(s, data.x, data.y, data.ncols, nvalues, start);
  }
  if (!plain_results_file_ok(s) || !choose_rate_threshold(s, data.x, data.y, data.ncols)) {
    return exit_status();
  }

  if (!s.silent) {
    std::cout << used_files_line(s, nvalues, data.ncols) << std::flush;
    std::cout << parameter_block(s) << sweep_parameter_lines(s) << fan_parameter_lines(s, nvec)
              << scale_parameter_line(s)
              << std::flush;
  }
  // Before the plot takes the series (and, under order patterns, replaces them by patterns).
  if (!write_networks(s, data.x, data.y, data.ncols, nvec)) return exit_status();
  if (!lacunarity_text(s, data.x, data.y, data.ncols, nvec, lacunarity)) return exit_status();
  if (!profile_text(s, data.x, data.y, data.ncols, nvec, profile)) return exit_status();

  // The point list is kept for a full-size picture (and, as ever, for -r none): the text list,
  // the TIFF image, a reduced picture and a --range take the points from scans of a few columns
  // at a time, after the measures (the same points in the same order), so that memory does not
  // grow with the points.
  const bool keep_points =
      s.rp_requested &&
      (s.rp_file == "none" || (s.format == rp_format::png && !picture_streams_points(s, nvec)));
  engine::params settings = scan_params(s);
  settings.ncols = data.ncols;
  settings.store_points = keep_points;
  rp plot(std::move(data.x), std::move(data.y), settings, s.silent ? 1 : 0, standard_console(),
          scanner);
  plot.streamRP = s.rp_requested && !keep_points;
  if (keep_points && !plot.error.empty()) {  // (refused before the scan: too many points)
    report_error(plot.error + "; --max-points raises it");
    return exit_status();
  }

  report_fan_short_columns(s, plot);
  if (!s.silent) {
    std::cout << computation_time_line(static_cast<int64_t>(std::time(nullptr) - start))
              << std::flush;
  }
  print_rqa_report(plot, s.scan.l_min, s.scan.v_min, s.scan.e, s.rqa_file, s.silent);
  print_profile_line(s, profile);
  if (s.scan.trend) print_trend(plot);
  if (s.k2 && !print_k2_d2(plot)) return exit_status();

  // The probe comes before any output file is written: the RP or a histogram file could be
  // the results file itself.
  const bool rqa_existed = s.rqa_file != "none" && rqa_file_exists(s.rqa_file);

  if (s.rp_requested && s.rp_file != "none") {
    bool ok;
    if (s.format == rp_format::png) {
      ok = write_plot_png(plot, s);
    } else if (s.format == rp_format::tif) {
      if (!s.silent) {
        std::cout << "Write recurrence points to image file (TIF): " << bold_on() << s.rp_file
                  << bold_off() << "\n"
                  << std::flush;
      }
      ok = s.picture.range_first > 0
               ? plot.showRP(s.rp_file, s.picture.range_first, s.picture.range_last)
               : plot.showRP(s.rp_file, "tif");
    } else {
      if (!s.silent) {
        std::cout << "Write recurrence points to file (ASCII): " << bold_on() << s.rp_file << bold_off()
                  << "\n"
                  << std::flush;
      }
      ok = plot.showRP(s.rp_file);
    }
    if (!ok) record_failure();
  }
  // The point writers' block scans are the last work for the scan threads; the rest is serial,
  // and idle workers would spin beside it.
  kernel::release_scan_threads();

  write_histogram(s.histl_file, [&](const std::string& name) {
    return s.cumulative ? plot.showCumhistL(name) : plot.showHistL(name);
  });
  write_histogram(s.histv_file, [&](const std::string& name) {
    return s.cumulative ? plot.showCumhistV(name) : plot.showHistV(name);
  });

  if (s.rqa_file != "none" && !write_rqa_file(plot, s.rqa_file, s.rqa_delimiter, s.scan.l_min, s.scan.v_min,
                                              !rqa_existed, s.silent, standard_console())) {
    record_failure();
  }
  if (!write_lacunarity(s, lacunarity)) record_failure();
  if (!write_profile(s, profile)) record_failure();
  return exit_status();
}
