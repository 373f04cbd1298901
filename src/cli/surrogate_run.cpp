// The test against surrogates on the command line.
#include "cli/surrogate_run.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/scale_run.h"
#include "cli/sweep.h"
#include "output/output_file.h"
#include "output/text_style.h"
#include "rqa/results_start.h"
#include "rqa/rqa_report.h"
#include "rqa/surrogate_test.h"
#include "rqa/sweep_file.h"

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The fewest digits that read back as the same value.
template <typename T>
std::string shortest(T v) {
  // Spelled out here because the library's text for a NaN can vary with its sign and the platform.
  if (std::isnan(v)) return "NaN";
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back for the type T. A float
  // must therefore stay a float: 0.1f gives "0.1", but widened to double it would give
  // 0.10000000149011612. The buffer is far longer than such a text can get, and no terminator is
  // written, hence the end pointer.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The header of a plain run with one more column in front: its first character is cut off because
// the new row starts with its own '#'. The check before the run and the append after it both take
// the header from here, so they agree, and the rows built in run_surrogates must keep this column
// order.
std::string surrogate_header_row(const std::string& delimiter) {
  return "#surrogate" + delimiter + rqa_header_row(delimiter).substr(1);
}

// Replaces the file by `text` (through a temporary file and a rename, as every output); false
// after an ERROR, the previous file then as it was.
bool write_text_file(const std::string& name, const std::string& text) {
  rp_output::output_file file;
  std::ofstream out;
  if (!rp_output::open_output(file, out, name, true, standard_console())) return false;
  // A failed write only marks the stream; finish_output gets the stream and decides the result.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return rp_output::finish_output(file, out, name, standard_console());
}

// With N = 19 and no surrogate reaching the data's value, p(>=) = 1/20 = 0.05, p(<=) = 20/20 = 1
// and two-sided = 0.1. The smallest two-sided value is thus 2 / (N + 1), and a test at 0.05 takes
// at least 39 surrogates.
std::string rule_text() {
  return "Rank p-values: p(>=) = (1 + #{surrogates >= data}) / (N + 1), p(<=) the same with <=,\n"
         "two-sided = min(1, 2 min(p(>=), p(<=))); N counts the surrogates with a value.\n";
}

std::string console_table(const surrogate::outcome& r, const surrogate_settings& g, bool two) {
  std::string text = "Surrogate test: the data against " + std::to_string(g.count) + " " +
                     surrogate::method_name(g.method) + " surrogates (seed " +
                     std::to_string(g.seed) + ") of the " + (two ? "second" : "first") +
                     " series\n" + rule_text();
  if (g.method == surrogate::method::iaaft)
    text += "The IAAFT surrogates took up to " + std::to_string(r.iaaft_iterations) +
            " iterations until their ranks settled.\n";
  if (g.method == surrogate::method::twin)
    text += std::to_string(r.twins) + " of " + std::to_string(r.nvec) +
            " embedded vectors have a twin; the walks started again " +
            std::to_string(r.twin_restarts) + " times.\n";
  // The widths add up to 79 characters (6 + 8 + 3 * 12 + 2 * 9 + 11), so a row fits a terminal of
  // 80 columns; header and rows must change together.
  char line[256];
  std::snprintf(line, sizeof line, "      %-8s%12s%12s%12s%9s%9s%11s\n", "measure", "data", "mean",
                "sd", "p(>=)", "p(<=)", "two-sided");
  text += line;
  for (const surrogate::measure_test& t : r.tests) {
    std::snprintf(line, sizeof line, "      %-8s%12.5g%12.5g%12.5g%9.4g%9.4g%11.4g\n",
                  t.name.c_str(), t.data, t.mean, t.sd, t.p_greater, t.p_less, t.p_two);
    text += line;
  }
  return text + "\n";
}

// Same tests as the console table, but with every digit needed to read the values back. N is taken
// per measure, since a surrogate without a value for a measure is not counted there, so it can be
// below the number of surrogates asked for.
std::string summary_text(const surrogate::outcome& r) {
  std::string text = "#measure\tdata\tN\tmean\tsd\tp_greater\tp_less\tp_two_sided\n";
  for (const surrogate::measure_test& t : r.tests) {
    text += t.name + "\t" + shortest(t.data) + "\t" + std::to_string(t.count) + "\t" +
            shortest(t.mean) + "\t" + shortest(t.sd) + "\t" + shortest(t.p_greater) + "\t" +
            shortest(t.p_less) + "\t" + shortest(t.p_two) + "\n";
  }
  return text;
}

// Surrogate k in columns (k - 1) * ncols ... k * ncols - 1, one sample a line.
std::string series_text(const surrogate::outcome& r, int ncols) {
  std::string text;
  if (r.series.empty()) return text;
  // The first series sets the number of lines, so the others must be as long. ncols is at least 1
  // here, as read_series refuses data without columns.
  const size_t samples = r.series[0].size() / static_cast<size_t>(ncols);
  for (size_t i = 0; i < samples; ++i) {
    bool first = true;
    for (const std::vector<float>& s : r.series) {
      for (int c = 0; c < ncols; ++c) {
        if (!first) text += '\t';
        // Samples lie one after another with their columns side by side: with ncols = 2, sample 3
        // (from 0), column 1 is element 7. In the output, surrogate 3 then fills columns 4 and 5.
        text += shortest(s[i * static_cast<size_t>(ncols) + static_cast<size_t>(c)]);
        first = false;
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace

// Takes one option at a time and reports nothing itself: a faulty value is noted in s.error, and
// check_surrogate_settings turns it into an ERROR once the whole command line has been read.
void set_surrogate_option(surrogate_settings& s, const std::string& name, const std::string& value) {
  std::string why;
  if (name == "surrogates") {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // refuse a good number. The end pointer catches the rest: no digits at all, or text after them
    // as in "10x".
    errno = 0;
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || errno == ERANGE || v < 1 ||
        v > surrogate::kMaxSurrogates) {
      why = quoted(value) + " is not a whole number from 1 to " +
            std::to_string(surrogate::kMaxSurrogates);
    } else {
      s.count = v;
    }
  } else {
    // Remembers the first option that makes sense only with --surrogates. Whether that one was
    // given is judged later, so the order on the command line does not matter.
    if (s.companion.empty()) s.companion = "--" + name;
    if (name == "surrogate-method") {
      if (!surrogate::method_from_name(value, s.method))
        why = "unknown method " + quoted(value) + " (use shuffle, ft, aaft, iaaft or twin)";
    } else if (name == "seed") {
      char* end = nullptr;
      errno = 0;
      const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
      // strtoull takes "-1" and returns 18446744073709551615 without an error, so a minus in front
      // is refused by hand.
      if (value.empty() || value[0] == '-' || end == value.c_str() || *end != '\0' ||
          errno == ERANGE) {
        why = quoted(value) + " is not a whole number from 0 to 18446744073709551615";
      } else {
        s.seed = v;
      }
    } else if (name == "surrogate-summary") {
      s.summary_file = value;
    } else if (name == "surrogates-out") {
      s.series_file = value;
    }
  }
  // The first fault is kept; later ones do not replace it.
  if (!why.empty() && s.error.empty()) s.error = "option --" + name + ": " + why;
}

bool is_surrogate_run(const run_settings& s) { return s.surrogates.count > 0; }

bool check_surrogate_settings(const run_settings& s) {
  const surrogate_settings& g = s.surrogates;
  // Comes before the test of the count: a refused N leaves the count unset, and the user would
  // otherwise be told that --surrogates is needed instead of what is wrong with its value.
  if (!g.error.empty()) {
    report_error(g.error);
    return false;
  }
  if (!is_surrogate_run(s)) {
    if (!g.companion.empty()) {
      report_error(g.companion + " needs --surrogates N: it belongs to the test against surrogates");
      return false;
    }
    return true;
  }
  // A null pointer means that no option asks for a sweep or a plot file.
  const char* what = is_sweep(s) ? "--window or --thresholds" : plot_file_option(s);
  if (what != nullptr) {
    report_error(std::string(what) +
                 " cannot be used with --surrogates: the test makes one plot per surrogate; "
                 "make a plain run for the plot you want");
    return false;
  }
  if (s.scan.e < 0) {  // (with --rr the sweep checks have refused it)
    report_error(
        "--surrogates needs a recurrence plot, but a negative -e asks for a distance plot, "
        "which has no measures to test");
    return false;
  }
  const surrogate::method how = g.method;
  // These three methods work through the Fourier transform; shuffle and twin do without it.
  if ((how == surrogate::method::ft || how == surrogate::method::aaft ||
       how == surrogate::method::iaaft) &&
      !surrogate::have_fft()) {
    report_error(std::string("--surrogate-method ") + surrogate::method_name(how) +
                 " needs the FFT library KissFFT, which this build lacks; install libkissfft-dev "
                 "and build again, or use shuffle or twin");
    return false;
  }
  if (how == surrogate::method::twin && s.scan.norm != EUCLIDEAN && s.scan.norm != MAX &&
      s.scan.norm != MIN) {
    report_error(std::string("--surrogate-method twin needs the Euclidean, maximum or minimum "
                             "norm: the twins are vectors with identical columns of the "
                             "recurrence plot under that norm, not under the ") +
                 norm_name(s.scan.norm));
    return false;
  }
  // Looked at before the run although the rows are appended after it: a results file with another
  // header is refused before the time for all the plots is spent.
  if (s.rqa_file != "none") {
    bool matches = false;
    const std::string header = surrogate_header_row(s.rqa_delimiter);
    // Two statements: `matches` is set by the look at the file, which must come first.
    const results_start found = results_file_start(s.rqa_file, header, matches);
    const std::string refusal = results_refusal(s.rqa_file, header, found, matches);
    if (!refusal.empty()) {
      report_error(refusal);
      return false;
    }
  }
  return true;
}

// Expects final thresholds: rp_main has applied --e-scale and --rr before this call. The data and
// each surrogate are analysed by surrogate::run, which hands every plot to the callback; the
// output is written after all of them are done.
int run_surrogates(const run_settings& s, const std::vector<float>& x, const std::vector<float>& y,
                   int ncols, int64_t nvalues, std::time_t start) {
  const surrogate_settings& g = s.surrogates;
  surrogate::request req;
  req.p = scan_params(s);
  req.p.ncols = ncols;
  req.p.store_points = false;
  req.how = g.method;
  req.n = g.count;
  req.seed = g.seed;
  // Keeping the series costs the memory of N copies of the data, so it is done only when they will
  // be written.
  req.keep_series = g.series_file != "none";
  // The kind of plot decides, not y itself: read_series fills y with a copy of the first series
  // when there is no second file.
  const bool two = s.scan.kind != RP;
  const float* py = two ? y.data() : nullptr;
  const size_t ny = two ? y.size() : 0;
  const std::string problem = surrogate::validate(req, x.data(), x.size(), py, ny);
  if (!problem.empty()) {
    report_error(problem);
    return exit_status();
  }

  if (!s.silent) {
    std::cout << used_files_line(s, nvalues, ncols) << std::flush;
    std::cout << parameter_block(s) << sweep_parameter_lines(s) << scale_parameter_line(s)
              << parameter_line("surrogates", "N", std::to_string(g.count))
              << parameter_line("surrogate method", "method", surrogate::method_name(g.method))
              << parameter_line("random seed", "seed", std::to_string(g.seed)) << std::flush;
  }
  const bool to_file = s.rqa_file != "none";
  // One slot per plot, 0 for the data and 1 to N for the surrogates. The size is fixed beforehand
  // and each call fills its own slot, so the rows end up in order of k whatever order the plots
  // finish in.
  std::vector<std::string> rows(static_cast<size_t>(g.count) + 1);
  std::string data_report;
  const sweep_progress progress{g.count + 1, !s.silent};
  std::mutex lock;
  int64_t done = 0;
  surrogate::outcome r;
  surrogate::run(req, x.data(), x.size(), py, ny,
                 [&](int64_t k, const rp& plot) {
                   {
                     // The lock covers only the progress count, which follows the order of the
                     // calls and not k. The inner block releases it before the row is built, so
                     // that slower work does not hold up other calls.
                     std::lock_guard<std::mutex> hold(lock);
                     progress.before(done++);
                   }
                   if (to_file) {
                     rows[static_cast<size_t>(k)] =
                         std::to_string(k) + s.rqa_delimiter +
                         rqa_value_row(plot, s.rqa_delimiter, s.scan.l_min, s.scan.v_min);
                   } else if (k == 0 && !s.silent) {
                     // Without a results file the data's own measures are shown as a plain report.
                     // The text is held back and printed after the run, below the computation
                     // time.
                     data_report = rqa_report_text(plot, s.scan.l_min, s.scan.v_min, plot.e);
                   }
                 },
                 r);
  progress.finish();
  // A failed run ends here, before any file is touched.
  if (!r.ok()) {
    report_error(r.message);
    return exit_status();
  }
  for (const std::string& w : r.warnings) report_warning(w);
  if (r.iaaft_unsettled > 0) {
    report_warning(std::to_string(r.iaaft_unsettled) + " of " + std::to_string(g.count) +
                   " IAAFT surrogates stopped after " +
                   std::to_string(surrogate::kIaaftMaxIterations) +
                   " iterations before their ranks settled");
  }
  if (g.method == surrogate::method::twin && r.twins == 0) {
    report_warning("no embedded vector has a twin at e = " + exact_float_text(s.scan.e) +
                   ": the twin surrogates are the series from random starts; a larger -e finds "
                   "twins");
  }
  if (!s.silent) {
    std::cout << computation_time_line(static_cast<int64_t>(std::time(nullptr) - start))
              << data_report << console_table(r, g, two) << std::flush;
  }
  if (to_file) {
    std::string text;
    // Nothing is put between the rows, so each must bring its own line end from rqa_value_row.
    // They go to the file in a single append.
    for (const std::string& row : rows) text += row;
    if (!append_rqa_rows(s.rqa_file, surrogate_header_row(s.rqa_delimiter), s.rqa_delimiter,
                         true, text, s.silent, standard_console()))
      record_failure();
  }
  if (g.summary_file != "none") {
    if (!s.silent) {
      std::cout << "Write surrogate test to file: " << rp_output::bold_on() << g.summary_file
                << rp_output::bold_off() << "\n"
                << std::flush;
    }
    // A file that cannot be written sets the exit status, but the next one is still tried.
    if (!write_text_file(g.summary_file, summary_text(r))) record_failure();
  }
  if (g.series_file != "none") {
    if (!s.silent) {
      std::cout << "Write surrogate series to file: " << rp_output::bold_on() << g.series_file
                << rp_output::bold_off() << "\n"
                << std::flush;
    }
    if (!write_text_file(g.series_file, series_text(r, ncols))) record_failure();
  }
  return exit_status();
}
