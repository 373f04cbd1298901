// The recurrence plot object: series, parameters and every result of one scan.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {
struct prepared_series;
}  // namespace engine

/// The engine's kinds of plot and norms under the names the rp object and the command line use.
using rptype = engine::plot_kind;
using norm = engine::distance_norm;
using engine::RP;
using engine::CRP;
using engine::JRP;
using engine::EUCLIDEAN;
using engine::MAX;
using engine::MIN;
using engine::OP;
using engine::COR;
using engine::COS;
using engine::TAN;
using engine::RR;

/// Where an rp object sends what it shows: the progress frames of its scans and writers, the
/// line end after a scan, warnings, the console dumps and tables, and the errors of its file
/// writers. The RQA results file reports through one as well. A null member, or a null
/// console, drops that kind of output; the engine itself writes nothing.
struct rp_console {
  /// One progress report of a scan, at the meter's schedule (unless the object is silent).
  void (*progress)(long done, long total);
  /// A scan that reported progress has ended (unless the object is silent).
  void (*scan_end)();
  /// A warning text, without "WARNING: " and without a line end.
  void (*warning)(const char* text);
  /// Text for the standard output: the threshold-scan estimates, the console dumps and
  /// listings, the announcements of results files and the line end after a writer's meter.
  void (*text)(const char* text);
  /// A writer's progress frame (see progressmeter): `done` of `total`, under `label`.
  void (*meter)(long done, long total, const char* label);
  /// An error text, without "ERROR: " and without a line end (a file that could not be opened
  /// or written). Text sent before it has been handed over first.
  void (*error)(const char* text);
};

/// A scan an rp object runs in place of the engine's kernels (see engine::scan_fn): a driver
/// that spreads the work of one plot over processes. The object shows and keeps its results
/// as if the kernel had produced them.
struct rp_scanner {
  engine::scan_fn scan;
  void* context;
  /// Receives the next `count` triples (column + 1, row + 1, value) of a point pass.
  using point_fn = void (*)(void* sink_context, const float* triples, int64_t count);
  /// Runs the block scans of a point pass (the writers' scans of a plot kept without its point
  /// list) in place of the object's own loop: `p` and `s` describe the whole plot (as
  /// engine::scan_and_summarise takes them) with store_points set, and every block of `width`
  /// columns from the first on must reach `sink` in the order of the plot, exactly as the
  /// kernel's block scans give them. Returns false, having passed nothing, to leave the pass to
  /// the object's own loop. Null: always that loop.
  bool (*points)(void* context, const engine::params& p, const engine::prepared_series& s,
                 int64_t width, point_fn sink, void* sink_context) = nullptr;
};

/// One recurrence plot. The constructor computes everything; all members are public and
/// read directly by the reports and writers. Count arrays hold nvec + 2 entries, entry
/// nvec + 1 is the end mark -1 (for nvec < 1 the arrays hold the two entries {0, -1}).
class rp {
 public:
  /// TIFF field types; the type code written to the file is the value + 1.
  enum fieldtype { ASCII = 1, SHORT = 2, LONG = 3, RATIONAL = 4 };

  /// Scratch copy of one embedded vector during order-pattern conversion (m * ncols values).
  std::vector<float> opbuffer;
  /// Histogram of diagonal line lengths; lines off the main diagonal count twice.
  std::vector<int64_t> histL;
  /// Histogram of vertical line lengths.
  std::vector<int64_t> histV;
  /// Histogram of white vertical line lengths.
  std::vector<int64_t> histW;
  /// Slopes list of slopes_l(), ended by -1; empty before the first call.
  std::vector<float> slopesL;
  /// Cumulative diagonal histogram: entry i = sum over l >= i of (l - i + 1) * histL[l].
  std::vector<int64_t> cumhistL;
  /// Cumulative vertical histogram, the same on histV.
  std::vector<int64_t> cumhistV;
  /// Histogram of recurrence times of the first kind.
  std::vector<int64_t> histT1;
  /// Histogram of recurrence times of the second kind.
  std::vector<int64_t> histT2;
  /// Recurrence threshold; negative asked for a distance plot at construction.
  float e = 0;
  /// Recurrence points counted by the last scan (Theiler window excluded).
  int64_t npoints = 0;
  /// Embedding dimension.
  int64_t m = 0;
  /// Embedding delay.
  int64_t t = 0;
  /// Values per sample.
  int ncols = 1;
  /// Nonzero: no progress meter and no console newlines from the scan and the writers.
  int silent = 0;
  /// Nonzero: the scan keeps the point list.
  int storeRP = 0;
  /// The writers draw the points from scans of a few columns at a time, with the plot's
  /// parameters, instead of a stored list (for a plot scanned without one): the same points in
  /// the same order, without holding them all.
  bool streamRP = false;
  /// With storeRP: the most recurrence points the scan may keep; a plot estimated to hold more
  /// is refused before its list is allocated (`error` says so). 0: no limit.
  int64_t max_points = 0;
  /// Kind of plot.
  rptype plottype = RP;
  /// Distance norm.
  norm normtype = EUCLIDEAN;
  /// How a cross plot's diagonal lines are counted (engine::cross_lines).
  engine::cross_lines lines = engine::cross_lines::every;
  /// A joint plot's second series by settings of its own (engine::params::e2, norm2, m2, t2:
  /// unset, the first series').
  float e2 = __builtin_nanf("");
  int norm2 = -1;
  int64_t m2 = 0, t2 = 0;
  /// Distance plot: e was negative at construction.
  bool distplot = false;
  /// The order-pattern warning has been given for this object.
  bool opwarned = false;
  /// Why the last scan was refused (m, t or ncols below 1, or vectors the series cannot
  /// hold), or empty. A refused scan leaves every count array {0, -1} and nvec 0.
  std::string error;
  /// Receives what the object shows (see rp_console); null: nothing.
  const rp_console* console = nullptr;
  /// Runs the object's scans in place of the engine's kernels; null: the kernels.
  const rp_scanner* scanner = nullptr;
  /// Missing values are skipped (engine::params::skip_missing): the samples of x and y that
  /// hold a NaN (empty: none, or not skipping), and from them, at each scan, the vectors of the
  /// columns and rows that are left out (empty: none; see engine::prepared_series).
  bool skip_missing = false;
  /// The diagonal histogram's border correction and skeleton (engine::params::border,
  /// skeleton), applied by every scan of the object.
  engine::border_correction border = engine::border_correction::none;
  bool skeleton = false;
  std::vector<unsigned char> missing_x, missing_y;
  std::vector<unsigned char> missing_col, missing_row;
  /// Point list: triples (column + 1, row + 1, value) in scan order, ended by
  /// (-9999, -9999, -9999). Empty (absent) unless storeRP is set.
  std::vector<float> points;
  /// First series, flat, row after row (pattern numbers under OP).
  std::vector<float> x;
  /// Second series; empty for the second constructor.
  std::vector<float> y;
  /// Samples per series: x.size() / ncols.
  int64_t ndata = 0;
  /// Embedded vectors: ndata - (m - 1) * t (under JRP no more than the second series' own
  /// embedding leaves); the plot is nvec x nvec.
  int64_t nvec = 0;
  /// Longest diagonal, vertical and white vertical line with a nonzero count, or 0.
  int64_t L_max = 0;
  int64_t V_max = 0;
  int64_t W_max = 0;
  /// Most frequent white vertical line length (shortest wins a tie), or 0.
  int64_t W_prob = 0;
  /// Theiler window.
  int64_t w = 0;
  /// Recurrence rate npoints / nvec^2 in single precision; 0 for a distance plot.
  float RR = 0;
  /// 1 / L_max, or -1 when L_max < 1.
  float DIV = 0;
  /// 1 / W_max, or -1 when W_max < 1.
  float F_min = 0;
  /// Mean recurrence times of the first and second kind.
  float T1 = 0;
  float T2 = 0;
  /// A fixed amount of nearest neighbours (engine::params::fan, local_rr): each column its own
  /// threshold, `e` not read; both 0: off. fan_short_columns: the columns of the last scan that
  /// count fewer pairs than K (they hold all of them).
  int64_t fan = 0;
  double local_rr = 0;
  int64_t fan_short_columns = 0;
  /// Each scan computes TREND (engine::params::trend, trend_border) into `trend`; NaN
  /// otherwise and for a distance plot.
  bool trend_asked = false;
  int64_t trend_border = 10;
  double trend = std::numeric_limits<double>::quiet_NaN();

  /// Plot of x (columns) against y (rows) of the given kind and norm; scans at once.
  /// Parameters the scan cannot use give an empty plot and `error`, never a crash.
  rp(std::vector<float> x, std::vector<float> y, int ncols, int m, int t, float e, int w,
     rptype type, norm n, int silent, int storeRP,
     const rp_console* console = nullptr, const rp_scanner* scanner = nullptr,
     int64_t max_points = 0, bool skip_missing = false);
  /// The same from the scan settings of the engine: p's kind, norm, embedding, threshold,
  /// Theiler window, ncols, store_points, max_points, skip_missing, fan, local_rr, border,
  /// skeleton, trend, trend_border and lines (the rest is not read).
  rp(std::vector<float> x, std::vector<float> y, const engine::params& p, int silent,
     const rp_console* console = nullptr, const rp_scanner* scanner = nullptr);
  /// Plain Euclidean recurrence plot of one series (used by slopes_l and d2).
  rp(std::vector<float> x, int ncols, int m, int t, float e, int w, int silent, int storeRP,
     const rp_console* console = nullptr);
  ~rp();
  rp(const rp&) = delete;
  rp& operator=(const rp&) = delete;

  /// Change parameters and scan again; return the point list or null.
  float* set(int m, int t, float e);
  float* set(int m, int t);
  float* set(float e);
  /// Change the Theiler window and scan again.
  float* setTheiler(long w);

  /// The scan: fills every histogram, the point list and the summary values; null when no
  /// point list is kept or the scan was refused (see `error`).
  float* rpvector();
  /// The engine's settings of this object's scans (its kind, norm, embedding, threshold,
  /// Theiler window, columns, point list and its limit, missing values and scanner; no
  /// progress) and its series as the scan reads them (the masks those of the last scan).
  engine::params settings() const;
  engine::prepared_series series() const;

  /// Takes the histograms, points and summary values of a finished scan of this object's
  /// parameters (or, when its status is not ok, becomes an empty plot with `error` set).
  void take_result(engine::result&& r);

  /// Distance of the embedded vectors starting at a and b under normtype.
  float distance(std::vector<float>::const_iterator a, std::vector<float>::const_iterator b) const;

  /// The embedded vectors of the settings (nvec as the scan takes it).
  int64_t vectors() const;
  /// Series with the first value of each of the nvec vectors replaced by its pattern number.
  std::vector<float> makeOP(std::vector<float> series);
  /// Enumerates arrangements from level k; see the order-pattern notes in order_patterns.cpp.
  int permute(int k, float* values, int& count);
  /// Exchanges two values.
  static void swap(float& a, float& b);

  /// Passes one progress frame to the console's meter (if any); returns 0.
  int progressmeter(long done, long total, std::string label) const;

  /// RQA measures from the histograms (the free functions of rp/engine.h on this object's);
  /// the argument is the minimal length (>= 0).
  float det(long l_min) const;
  float l_mean(long l_min) const;
  float l_entr(long l_min) const;
  float lam(long v_min) const;
  float tt(long v_min) const;
  float v_entr(long v_min) const;
  float w_mean(long w_min) const;
  float w_entr(long w_min) const;

  /// Threshold-scan estimates; their tables go to the console whatever `silent` says.
  float* slopes_l();
  void show_slopesL() const;
  float k2() const;
  float d2() const;

  /// Console dumps, as text to the console.
  void showParm() const;
  void showParm(int, int, float) const {}
  void showParm(int, int) const {}
  void showParm(float) const {}
  void showData() const;
  void showRP() const;

  /// ASCII point list; false when the file could not be opened or written (error to the
  /// console).
  bool showRP(std::string filename) const;
  /// TIFF image (the format name is not looked at); false on failure (error to the console).
  bool showRP(std::string filename, std::string format) const;
  /// TIFF image of the pairs of vectors first..last alone (counted from 1, both included), one
  /// pixel each, distances scaled against the largest value of the whole plot: the part of the
  /// whole image. False, with an error, for a range outside 1..nvec or wider than 65535.
  bool showRP(std::string filename, int64_t first, int64_t last) const;
  static int tiffField(std::ostream& out, int tag, fieldtype type, int count, int value,
                       int offset);
  static int put2bytes(std::ostream& out, short value);
  static int put4bytes(std::ostream& out, int value);

  /// Histogram writers. The file forms replace the file and return false on failure
  /// (error to the console); the console forms list the counts as text to the console.
  bool showHistL(std::string filename) const;
  bool showHistV(std::string filename) const;
  bool showHistW(std::string filename) const;
  bool showHistT1(std::string filename) const;
  bool showHistT2(std::string filename) const;
  bool showCumhistL(std::string filename) const;
  bool showCumhistV(std::string filename) const;
  void showHistL() const;
  void showHistV() const;
  void showHistW() const;
  void showHistT1() const;
  void showHistT2() const;
  void showCumhistL() const;
  void showCumhistV() const;

 private:
  /// The TIFF image of the pairs of vectors first .. first + side - 1 (counted from 1),
  /// 0 <= side <= 65535.
  bool tiff_image(const std::string& filename, int64_t first, int64_t side) const;
};
