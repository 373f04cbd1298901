// Plain-data interface of the recurrence scan, independent of the rp class, so that the
// reference scan, the fast kernels, the tests and the benchmarks can call it directly. All of
// it is in namespace kernel (the kernel of each instruction set in kernel::<isa>), but for the
// progress frames at the end, which the console draws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/settings.h"

namespace kernel {

/// Receives a scan's progress: `done` of `total` columns, at the schedule of the progress
/// meter (before every column that is a multiple of total / 100, then done == total once).
/// Called from one thread at a time.
using scan_progress_fn = engine::progress_fn;

/// The implementation of one scan (engine::kernel_choice): `automatic` is the process's engine
/// (set_scan_engine), the fast one at its best instruction set; a fast one this CPU lacks runs
/// at the best instruction set it has.
using scan_kernel_choice = engine::kernel_choice;

/// What one scan reads. Series are flat, row after row, ncols values per sample.
struct scan_input {
  const float* x = nullptr;  ///< first series (columns of the plot)
  const float* y = nullptr;  ///< second series (rows under CRP, both under JRP); may equal x
  int ncols = 1;             ///< values per sample, >= 1
  int64_t m = 1;             ///< embedding dimension, >= 1
  int64_t t = 1;             ///< embedding delay, >= 1
  int64_t nvec = 0;          ///< embedded vectors; nothing is scanned when < 1
  int64_t w = 1;             ///< Theiler window (|i - k| < w is excluded); may be <= 0
  float e = 1;               ///< threshold; recurrence when distance < e
  engine::plot_kind plottype = engine::RP;
  engine::distance_norm normtype = engine::EUCLIDEAN;
  /// A cross plot's diagonal lines (engine::cross_lines; other plots ignore it). A block scan
  /// or a row-range scan counts by `mirrored` whatever this says: the lines of `every` are
  /// those of the plot and of its swap joined (join_cross_sides).
  engine::cross_lines lines = engine::cross_lines::every;
  bool distplot = false;     ///< column pass stores distances and applies no threshold
  bool store_points = false; ///< keep the point list
  /// With store_points: make the point list (and npoints, and a block's columns) only, as the
  /// writers' point passes need it; the histograms are left empty (those of a plot of no
  /// vectors) and nothing is kept for merging blocks. Fast kernels only: the reference scan
  /// makes everything.
  bool points_only = false;
  /// Count the recurrence points of each diagonal (scan_output::diag_points), as every sweep
  /// reads them off its diagonal lines; off, nothing of it is counted. Not with points_only.
  bool diagonal_points = false;
  scan_progress_fn progress = nullptr;  ///< progress receiver; null: none
  void* progress_context = nullptr;     ///< passed to `progress`
  /// Set by another thread to stop the scan early (checked between pieces of work); may be null.
  const std::atomic<bool>* cancel = nullptr;
  int threads = 0;           ///< worker threads; 0 means all available
  /// Bytes that the workers of a scan may hold together in state of their own that grows with
  /// the series (about 14 bytes a vector a worker, the faster way on several threads). Beyond
  /// it, and on one thread, cross plots and block scans without a point list share that state
  /// among the workers; point lists and distance plots take fewer workers (at least one). So
  /// the scan's memory grows with the series, and with the thread count only up to this
  /// budget. Negative: the default, kScanThreadStateBudget; 0: always shared, and one worker
  /// for point lists and distance plots. The results are the same either way.
  int64_t thread_state_budget = -1;
  /// A block scan: only the columns [block_begin, block_end) of the plot (block_end < 0: up to
  /// the last), with the diagonal runs open at the block's edges kept in the output for
  /// merge_scan_blocks. (0, -1) is the ordinary scan of the whole plot; (0, nvec), a block
  /// scan of every column. Fast kernels only.
  int64_t block_begin = 0;
  int64_t block_end = -1;
  /// A row-range scan of a symmetric plot (see row_scan_possible): the pairs whose smaller
  /// index lies in [rows_begin, rows_end), each once (both edges rounded up to a multiple of
  /// kScanRowStep, at most nvec; rows_end < 0: up to the last), with what merge_scan_rows needs
  /// to join adjacent ranges. (0, -1) is the ordinary scan. Fast kernels only; a plot that
  /// does not qualify is scanned whole, as a scan without a range.
  int64_t rows_begin = 0;
  int64_t rows_end = -1;
  /// Implementation of this scan; `automatic` follows set_scan_engine.
  scan_kernel_choice kernel = scan_kernel_choice::automatic;
  /// Pairs left out because a vector holds a missing value (NaN): entry k of missing_col
  /// (nvec entries) is nonzero when the vector of column k holds one, of missing_row when the
  /// vector of row k does. Such a pair is neither a recurrence nor white: it ends the lines
  /// through it (see missing_scan). Both null (the ordinary scan): no pair is left out.
  const unsigned char* missing_col = nullptr;
  const unsigned char* missing_row = nullptr;
  /// A fixed amount of nearest neighbours (>= 1; 0: off): each column's threshold is the float
  /// just above the fan-th smallest distance among the pairs it counts (under JRP one such
  /// threshold per series), `e` is not read, and the plot is scanned by fan_scan.
  int64_t fan = 0;
  /// A joint plot's second series compared by settings of its own (engine::params::e2 and its
  /// companions): a pair recurs when x's distance is below e and y's, under normtype2 with m2
  /// and t2, is not e2 or above. Unset (NaN, -1, 0), each takes the first series' value. The
  /// fast kernels take a threshold and an embedding of its own; a norm of its own is scanned by
  /// missing_scan's walk, whichever kernel the input names.
  float e2 = __builtin_nanf("");
  int normtype2 = -1;
  int64_t m2 = 0;
  int64_t t2 = 0;
};

/// The settings y is compared by: its own where set under JRP, else x's. (Out of line, in
/// dispatch.cpp: the kernels of every instruction set share it.)
engine::series_settings second_series(const scan_input& in);

/// Whether `in` is a joint plot whose second series has a norm or an embedding of its own.
inline bool second_embedding_differs(const scan_input& in) {
  const engine::series_settings y = second_series(in);
  return in.plottype == engine::JRP && (y.norm != in.normtype || y.m != in.m || y.t != in.t);
}

/// Whether the fast kernels leave `in` to missing_scan's walk: a joint plot whose second series
/// has a norm of its own.
inline bool second_norm_differs(const scan_input& in) {
  return in.plottype == engine::JRP && second_series(in).norm != in.normtype;
}

/// The row-range scan's unit: its edges are multiples of this many rows.
constexpr int64_t kScanRowStep = 1024;

/// The default of scan_input::thread_state_budget: 64 MB.
constexpr int64_t kScanThreadStateBudget = int64_t{64} << 20;

/// Values of the end mark (-9999, -9999, -9999) that the rp object appends to a point list;
/// the fast scan reserves room for them.
constexpr size_t kScanEndMarkFloats = 3;

/// What one scan produces, before the summary pass. Histograms have nvec + 2 entries,
/// all zero where nothing was counted; the end marks are set by the caller.
struct scan_output {
  std::vector<int64_t> histL, histV, histW, histT1, histT2;
  int64_t npoints = 0;
  /// Triples (column + 1, row + 1, value) in scan order, without the -9999 terminator.
  std::vector<float> points;
  /// The scan stopped early because `scan_input::cancel` was set: the rest is incomplete.
  bool cancelled = false;
  /// With scan_input::diagonal_points: entry d (nvec entries) counts the recurrence points of
  /// diagonal d = column - row >= 0 (none inside the Theiler window); empty otherwise. A block
  /// or row-range scan holds those of the lines closed inside it: the runs open at its edges
  /// add theirs when the merge closes them.
  std::vector<int64_t> diag_points;
  /// A block scan's columns [block_begin, block_end) and the diagonal runs open at its edges,
  /// indexed by diagonal d = column - row (empty for a whole scan and for a distance plot, whose
  /// diagonals a block counts whole): head[d], the run through column block_begin; tail[d], the
  /// run through column block_end - 1; full[d] != 0, a run through every column of the block.
  /// Lines closed inside the block are in histL already.
  int64_t block_begin = 0, block_end = 0;
  std::vector<int64_t> edge_head, edge_tail;
  std::vector<char> edge_full;
  /// A row-range scan's rows [rows_begin, rows_end) (row_range set). row_columns: for each
  /// column rows_begin ... nvec - 1 its walk over the range's rows (rows_begin to rows_end, or
  /// to the end for the range's own columns), a column_rows packed in column_rows::kFields
  /// values; the events that depend on the rows above are left to the merge. Per diagonal d:
  /// row_head[d], the run through row rows_begin; row_tail[d], the run through the last row of
  /// d in the range; row_full[d] != 0, a run through all of them (head and tail then both that
  /// many). Lines closed inside the range are in histL already.
  bool row_range = false;
  int64_t rows_begin = 0, rows_end = 0;
  std::vector<int64_t> row_columns, row_head, row_tail;
  std::vector<char> row_full;
  /// A scan with scan_input::fan: the columns that count fewer pairs than fan (they hold all of
  /// them).
  int64_t short_columns = 0;
};

/// Which implementation `run_scan` uses.
enum class scan_engine { fast, reference };

/// Instruction set of the fast kernel.
enum class scan_isa { baseline, avx2, avx512, avx512vbmi2 };

/// The straightforward scan: one distance call per visited pair, one thread.
void reference_scan(const scan_input& in, scan_output& out);

/// The scan of a plot with pairs left out (scan_input::missing_col, missing_row set), or of a
/// joint plot whose second series has a norm of its own: the reference scan's
/// rules, with a left-out pair ending every line through it, on the threads the input asks
/// for. Whichever kernel the input names, this scan runs (run_scan, and the engine, send such
/// inputs here). A block scan gives the point list of its columns only.
void missing_scan(const scan_input& in, scan_output& out);

/// The scan of a plot with a fixed amount of nearest neighbours (scan_input::fan >= 1): the
/// reference rules with a threshold per column, and, the plot not being symmetric, the
/// diagonal lines of every diagonal counted once each. Pairs left out by missing_col and
/// missing_row are honoured as missing_scan honours them. On the threads the input asks for,
/// with the same results on any number; whichever kernel the input names, this scan runs. A
/// block scan gives the point list of its columns only.
void fan_scan(const scan_input& in, scan_output& out);

/// The fast scan with the given instruction set (one this CPU lacks falls back to the best it
/// has).
void fast_scan(const scan_input& in, scan_output& out, scan_isa isa);

/// Transposes a 64 x 64 bit matrix with the fast kernel of the given instruction set (one this
/// CPU lacks falls back to the best it has): bit c of row src[r * stride] goes to bit r of row
/// c, written to dst[(c / 8) * line + c % 8]. The band sweep's step, open to tests.
void transpose_bit_tile(const uint64_t* src, int64_t stride, uint64_t* dst, int64_t line,
                        scan_isa isa);

/// Best instruction set this CPU supports.
scan_isa best_scan_isa();

/// Chooses the engine run_scan uses for scans with an automatic kernel choice, for the rest of
/// the process (default: fast).
void set_scan_engine(scan_engine engine);

/// Runs the implementation `in.kernel` names (the fast one with the best instruction set by
/// default). Touches no process-wide state: the worker threads stay for the next scan.
void run_scan(const scan_input& in, scan_output& out);

/// The plot of `in` at `count` thresholds: out[j] receives exactly what run_scan gives for `in`
/// with e = es[j] (in.e is not read; thresholds may repeat and come in any order). With a fast
/// kernel, a recurrence plot of any kind and norm without points, block or distance plot
/// computes each distance once for all thresholds; anything else takes one scan per threshold.
/// No progress reports. Throws std::bad_alloc when memory runs out.
void run_threshold_scans(const scan_input& in, const float* es, size_t count, scan_output* out);

/// Counts the pairs a recurrence plot of `in` counts (Theiler window out), under the Euclidean,
/// maximum or city-block norm, by the value the scan compares with e (the distance; under JRP
/// the larger of the two): `counted` those with a finite value, `below` those under lo, and
/// hist[(bits(v) - bits(lo)) >> shift] += 1 for lo <= v < hi (hi at most the float just past
/// the bins; 0 <= lo). hist holds `bins` entries. False, and nothing counted, when the
/// reference scan is chosen or `in` is none of these plots (the caller counts another way).
/// in.e is not read. Throws std::bad_alloc when memory runs out.
bool run_key_histogram(const scan_input& in, float lo, float hi, int shift, size_t bins,
                       int64_t* hist, int64_t& below, int64_t& counted);

/// The largest and the sum of the values a plot counts (see key_extent).
struct key_extent {
  int64_t counted = 0;  ///< counted pairs with a finite value (under RP and JRP both halves)
  float largest = 0;    ///< the largest of those values; 0 when none
  double sum = 0;       ///< their sum, exact, rounded once to the nearest double
  bool cancelled = false;  ///< in.cancel stopped the pass: the rest means nothing
};

/// Over the pairs a recurrence plot of `in` counts (Theiler window out, pairs of the vectors
/// that in.missing_col and in.missing_row mark out), under the Euclidean, maximum or
/// city-block norm, the values the scan compares with e (as run_key_histogram takes them):
/// how many are finite, the largest and the exact sum of those. One pass over the pairs on
/// in.threads workers; the result does not depend on their number. False, and `out`
/// untouched, when the reference scan is chosen or `in` is none of these plots. in.e is not
/// read. `hint`, a value of about the plot's largest (0: none), only speeds the pass up.
/// Throws std::bad_alloc when memory runs out.
bool run_key_extent(const scan_input& in, float hint, key_extent& out);

/// Joins `right`, a block scan of the columns just after `left`'s, into `left` (same plot, same
/// parameters): histograms and counts added, runs open at the common edge joined, point lists
/// appended. False, and nothing changed, when the blocks are not adjacent or not of one plot.
bool merge_scan_blocks(scan_output& left, const scan_output& right);

/// A merged result that covers every column: counts the runs still open at its edges, after
/// which it equals the whole scan. False, and nothing changed, when it does not cover every
/// column of its plot.
bool close_scan_blocks(scan_output& whole, int64_t nvec);
/// Whether a row-range scan of `in` is possible: a recurrence or joint recurrence plot (not a
/// distance plot) without a point list or diagonal points, with a fast kernel.
bool row_scan_possible(const scan_input& in);

/// Joins `lower`, a row-range scan of the rows just after `upper`'s, into `upper` (same plot,
/// same parameters): histograms and counts added, column walks and diagonal runs joined at the
/// common edge. False, and nothing changed, when the ranges are not adjacent or not of one plot.
bool merge_scan_rows(scan_output& upper, const scan_output& lower);

/// A merged row-range result that covers every row: counts the diagonal runs still open, after
/// which it equals the whole scan. False, and nothing changed, when it does not cover every row
/// of its plot or a column's walk is not finished.
bool close_scan_rows(scan_output& whole, int64_t nvec);

/// The threads a scan takes when its caller names none (threads 0): OpenMP's count, no more
/// than the processors this process may run on (usable_processors in rp/thread_count.h), and
/// when OMP_NUM_THREADS is not set, no more than those of them that other processes leave
/// free right now (at least one). Defined with the rest of the thread count.
int default_scan_threads();

/// Lets the scan's idle worker threads go (they would spin and take cycles from a serial rest
/// of the program); a later scan starts them again. For a program that scans once, after it.
void release_scan_threads();

/// The recurrences of `count` consecutive pairs, 64 to a word (bit j of words[j / 64]; the bits
/// past count 0): pair j recurs when the sum that pair_distance makes under `norm` (EUCLIDEAN:
/// the sum of squares, before its square root; MAX; MIN) for the vectors u + j * nc and
/// v + j * nc (value (d, c) at d * stride + c), in its steps, is below `bound`; with u2 and v2
/// (a joint plot's second series) when also theirs is not at or above it. By the kernel that
/// `choice` names (the reference: the baseline's); bit for bit the same whatever the kernel.
void diagonal_recurrences(scan_kernel_choice choice, int norm, const float* u, const float* v,
                          const float* u2, const float* v2, int64_t count, int64_t m,
                          int64_t stride, int nc, float bound, uint64_t* words);

/// Distance of the embedded vectors starting at a and b, exactly as the rp object defines it:
/// value (d, c) of a vector at p is p[d * t * ncols + c].
float pair_distance(int normtype, int64_t m, int64_t t, int ncols, const float* a, const float* b);

/// out[i] = pair_distance(normtype, m, t, ncols, a, b + i * ncols) for i = 0 ... count - 1, bit
/// for bit (the same steps of each pair, many pairs at once).
void column_distances(int normtype, int64_t m, int64_t t, int ncols, const float* a,
                      const float* b, int64_t count, float* out);

/// out[i] = pair_distance(normtype, m, t, ncols, a, v_i) for i = 0 ... count - 1, bit for bit,
/// where term q = d * ncols + c of v_i (its value (d, c)) is terms[q][i].
void term_distances(int normtype, int64_t m, int64_t t, int ncols, const float* a,
                    const float* const* terms, int64_t count, float* out);

/// Whether the scan of `in` counts diagonal lines by the every rule (engine::cross_lines): a
/// cross plot that asks for it.
inline bool counts_every_line(const scan_input& in) {
  return in.plottype == engine::CRP && in.lines == engine::cross_lines::every;
}

/// The scan of the other side of a cross plot, for the every rule: the plot of `in` with its
/// series swapped (columns from y, rows from x; the norms are symmetric operation for
/// operation, so its pairs above the main diagonal are those of `in` below it, each computed
/// alike), counted by the mirrored rule, the main diagonal left out, without a point list or
/// progress reports. Its diagonal lines only are of use.
scan_input swapped_side(const scan_input& in);

/// Joins `other`, the scan of swapped_side(in) for a scan `xy` of `in` counted by the mirrored
/// rule, into `xy`: its diagonal histogram becomes that of the every rule (each line of either
/// side once, the main diagonal's once). The rest of `xy` stays.
void join_cross_sides(scan_output& xy, const scan_output& other);

/// The progress of the two passes of a scan by the every rule (the plot, then its swapped side)
/// as one scan's: the frames one scan draws (column 0, total / 100, ... of total, then total
/// itself once), the first pass's up to half of them, the second's the rest. Give report and
/// this to both passes, setting `second` between them.
struct side_progress {
  scan_progress_fn receiver = nullptr;
  void* context = nullptr;
  bool second = false;
  long next = 0;  // the next frame to draw
  static void report(void* self, long done, long total);
};

/// Passes one progress report to the scan's receiver, if any.
inline void report_progress(const scan_input& in, long done, long total) {
  if (in.progress != nullptr) in.progress(in.progress_context, done, total);
}

}  // namespace kernel
