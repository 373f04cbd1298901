/*
 * Suggests a delay and an embedding dimension for each data column and writes the figures behind
 * them to a file. The settings are screened first; run_embedding_estimate then copies them into
 * engine parameters, lets the engine compute, and hands its one result to two formatters, the
 * suggestion for stdout and the tables for the file. A false return tells the caller that the
 * estimate was refused or failed, while a warning alone lets the run go on.
 */
#include "cli/embedding_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/console.h"
#include "cli/messages.h"
#include "output/output_file.h"
#include "output/text_style.h"
#include "rp/rp.h"

namespace {

// Six significant digits, as the results files write their measures.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The value largest leaves the switch for the return below it, which also answers a value outside
// the enumerators, so a string comes back on every path.
const char* delay_reason(engine::delay_rule rule) {
  switch (rule) {
    case engine::delay_rule::mi_minimum:
      return "first minimum of the mutual information";
    case engine::delay_rule::acf_zero:
      return "no minimum of the mutual information; first zero of the autocorrelation";
    case engine::delay_rule::given:
      return "given by -t";
    case engine::delay_rule::largest:
      break;
  }
  return "neither a minimum of the mutual information nor a zero of the autocorrelation; "
         "the largest delay";
}

}  // namespace

bool estimate_only(const run_settings& s) {
  // A name of "none" means that the output was not asked for. A profile file and the trend count
  // as analyses here too; a new kind of analysis has to join this list, or a run asking for it
  // would pass as estimate only.
  return s.embedding_file != "none" && s.rqa_file == "none" && !s.rp_requested &&
         s.histl_file == "none" && s.histv_file == "none" && s.surrogates.count == 0 &&
         s.lacunarity_file == "none" && !s.k2 &&
         s.profile_file == "none" && !s.scan.trend;
}

bool check_embedding_settings(const run_settings& s) {
  if (s.embedding_file == "none") {
    if (s.embedding_option_given) {
      report_warning("--max-delay, --max-dim, --fnn-rtol and --fnn-atol only shape "
                     "--estimate-embedding; without it they are ignored");
    }
    return true;
  }
  if (s.scan.norm != EUCLIDEAN && s.scan.norm != MAX && s.scan.norm != MIN) {
    report_error(std::string("--estimate-embedding needs distances between vectors (-n "
                             "EUCLIDEAN, MAX or MIN); the ") +
                 norm_name(s.scan.norm) + (s.scan.norm == OP ? " give" : " gives") +
                 " no nearest neighbours");
    return false;
  }
  return true;
}

std::string embedding_tables_text(const engine::embedding_result& r) {
  std::string text = "column\tt\tMI\tACF\n";
  for (size_t c = 0; c < r.columns.size(); ++c) {
    const engine::embedding_column& col = r.columns[c];
    // Row k stands for delay k + 1. The loop runs on the length of mi, so acf must be at least as
    // long.
    for (size_t k = 0; k < col.mi.size(); ++k) {
      text += std::to_string(c + 1) + '\t' + std::to_string(k + 1) + '\t' + num(col.mi[k]) +
              '\t' + num(col.acf[k]) + '\n';
    }
  }
  text += "\ncolumn\tt\tm\tFNN\tE1\tE2\n";
  for (size_t c = 0; c < r.columns.size(); ++c) {
    const engine::embedding_column& col = r.columns[c];
    // Here k + 1 is the dimension m, and e1 and e2 must reach as far as fnn. The delay t is the
    // column's chosen one, the same in all its rows.
    for (size_t k = 0; k < col.fnn.size(); ++k) {
      text += std::to_string(c + 1) + '\t' + std::to_string(col.t) + '\t' +
              std::to_string(k + 1) + '\t' + num(col.fnn[k]) + '\t' + num(col.e1[k]) + '\t' +
              num(col.e2[k]) + '\n';
    }
  }
  return text;
}

std::string embedding_suggestion_text(const run_settings& s, const engine::embedding_result& r) {
  const engine::embedding_options& o = s.embedding;
  std::string text = "Embedding estimate (" + std::string(norm_name(s.scan.norm)) +
                     ", Theiler window " + std::to_string(s.scan.w) + ", " +
                     std::to_string(r.samples) + " samples, histograms of " +
                     std::to_string(r.columns.empty() ? 0 : r.columns[0].bins) + " bins):\n";
  for (size_t c = 0; c < r.columns.size(); ++c) {
    const engine::embedding_column& col = r.columns[c];
    const std::string lead = "  column " + std::to_string(c + 1) + ": ";
    // Lines after the first are indented by the lead's width: 12 spaces for column 1, 13 for
    // column 10.
    const std::string pad(lead.size(), ' ');
    text += lead + "t = " + std::to_string(col.t) + " (" + delay_reason(col.rule) + ")\n";
    // Every value NaN: no vector had a neighbour to compare (a Theiler window or a delay that
    // leaves none), which is not the same as neighbours that stay false.
    const auto undefined = [](const std::vector<double>& v) {
      // An empty list also counts as undefined, since all_of is true for an empty range.
      return std::all_of(v.begin(), v.end(), [](double d) { return std::isnan(d); });
    };
    const std::string none = " (no vector has a nearest neighbour outside the Theiler window)\n";
    // An m_fnn of 0 or less is shown as no dimension found up to max_dim; the reason given then
    // depends on whether any value was defined.
    text += pad + (col.m_fnn > 0 ? "m = " + std::to_string(col.m_fnn) +
                                       " (false nearest neighbours below 1 %)\n"
                                 : "no m up to " + std::to_string(o.max_dim) +
                                       (undefined(col.fnn)
                                            ? none
                                            : " (false nearest neighbours stay at 1 % or above)\n"));
    text += pad + (col.m_e1 > 0 ? "m = " + std::to_string(col.m_e1) + " (Cao's E1 saturates)\n"
                                : "no m up to " + std::to_string(o.max_dim) +
                                      (undefined(col.e1) ? none
                                                         : " (Cao's E1 does not saturate)\n"));
  }
  return text;
}

bool run_embedding_estimate(const run_settings& s, const std::vector<float>& x, int ncols) {
  engine::params p = scan_params(s);
  p.ncols = ncols;
  engine::embedding_options o = s.embedding;
  // A delay fixed with -t replaces the one in the copy o; s stays as it was.
  if (s.t_given) o.delay = s.scan.t;
  const engine::embedding_result r =
      engine::estimate_embedding(p, o, x.data(), static_cast<int64_t>(x.size()));
  if (!r.ok()) {
    report_error(r.message);
    return false;
  }
  // Printed before the file is opened, so the suggestion is seen even when writing fails.
  if (!s.silent) std::cout << embedding_suggestion_text(s, r) << std::flush;
  rp_output::output_file file;
  std::ofstream out;
  if (!rp_output::open_output(file, out, s.embedding_file, false, standard_console())) {
    record_failure();
    return false;
  }
  out << embedding_tables_text(r);
  // Finishing can still fail after the text is streamed, so the file is announced only past this
  // point.
  if (!rp_output::finish_output(file, out, s.embedding_file, standard_console())) {
    record_failure();
    return false;
  }
  if (!s.silent) {
    std::cout << "Write embedding estimate to file: " << rp_output::bold_on() << s.embedding_file
              << rp_output::bold_off() << "\n"
              << std::flush;
  }
  return true;
}
