// The scan layer as a driver sees it: parameters refused with a message in every engine, the
// same results as the rp object, nothing written to the standard streams, a cancel flag.
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cli/console.h"
#include "kernel/scan_kernel.h"
#include "rp/rp.h"
#include "rqa/rqa_report.h"
#include "rqa/sweep_file.h"
#include "support/cli_run.h"
#include "support/sandbox.h"

namespace {

using engine::distance_norm;
using engine::kernel_choice;
using engine::plot_kind;

// The same seed gives the same series within one standard library. The values are 0, 0.25, 0.5,
// 0.75 and 1, all exact in a float, so ties are true ties. No two values differ by more than 1,
// which is why tests that want every pair to recur can set the threshold to 10.
std::vector<float> random_series(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, 4);  // ties, so lines of every length occur
  std::vector<float> v(n);
  for (float& f : v) f = static_cast<float>(level(rng)) * 0.25f;
  return v;
}

// Stricter than the empty plot of an rp object, whose histograms still hold {0, -1}: a scan that
// was refused or cancelled must leave vectors of size zero. The list holds pointers so that no
// histogram is copied.
void expect_no_arrays(const engine::result& r) {
  for (const auto* h : {&r.histL, &r.histV, &r.histW, &r.histT1, &r.histT2, &r.cumhistL,
                        &r.cumhistV})
    EXPECT_TRUE(h->empty());
  EXPECT_TRUE(r.points.empty());
  EXPECT_EQ(r.npoints, 0);
}

// Everything an rp object and a scan result have in common.
void expect_same(const engine::result& r, const rp& obj) {
  // EXPECT_EQ has no tolerance, so the scalars and histograms below must agree exactly and not
  // just closely.
  EXPECT_EQ(r.nvec, obj.nvec);
  EXPECT_EQ(r.ndata, obj.ndata);
  EXPECT_EQ(r.distplot, obj.distplot);
  EXPECT_EQ(r.e, obj.e);
  EXPECT_EQ(r.histL, obj.histL);
  EXPECT_EQ(r.histV, obj.histV);
  EXPECT_EQ(r.histW, obj.histW);
  EXPECT_EQ(r.histT1, obj.histT1);
  EXPECT_EQ(r.histT2, obj.histT2);
  EXPECT_EQ(r.cumhistL, obj.cumhistL);
  EXPECT_EQ(r.cumhistV, obj.cumhistV);
  EXPECT_EQ(r.npoints, obj.npoints);
  // The scan result carries bare points, while the object ends a stored list with one triple of
  // -9999. The triple is added to a copy so that the two lists can be compared element by element,
  // order included.
  std::vector<float> points = r.points;
  if (obj.storeRP) points.insert(points.end(), {-9999.0f, -9999.0f, -9999.0f});
  // Must be an ASSERT, because the loop below indexes both lists by the size of one. It leaves
  // only this helper; the calling test goes on.
  ASSERT_EQ(points.size(), obj.points.size());
  // NaN == NaN is false, so a pair of NaNs needs the isnan test to count as equal.
  for (size_t i = 0; i < points.size(); ++i)  // NaN distances compare by bits
    ASSERT_TRUE(points[i] == obj.points[i] || (std::isnan(points[i]) && std::isnan(obj.points[i])))
        << i;
  EXPECT_EQ(r.L_max, obj.L_max);
  EXPECT_EQ(r.V_max, obj.V_max);
  EXPECT_EQ(r.W_max, obj.W_max);
  EXPECT_EQ(r.W_prob, obj.W_prob);
  EXPECT_EQ(r.RR, obj.RR);
  EXPECT_EQ(r.DIV, obj.DIV);
  EXPECT_EQ(r.F_min, obj.F_min);
  EXPECT_EQ(r.T1, obj.T1);
  EXPECT_EQ(r.T2, obj.T2);
}

}  // namespace

// Each row takes default parameters, spoils them in one way and expects the same refusal whichever
// kernel is asked for, so the checks cannot depend on the engine that would have run. To cover a
// new rule, add a row; the loops below need no change.
TEST(engine_test, invalid_parameters_are_refused_with_a_message_in_every_engine) {
  const std::vector<float> x = random_series(40, 1), y = random_series(40, 2);
  struct row {
    const char* name;
    std::function<void(engine::params&)> change;
    // Counts of floats handed to the scan, not of samples: 40 floats in two columns are 20
    // samples.
    size_t nx, ny;
    // Passes a null pointer while the length stays as given, so a null pointer with a length above
    // zero can be tried too.
    bool null_x, null_y;
    std::string message;  // whole message, or a part of it after '~'
  };
  // This is 2^62 - 1. With t = 4 the product (m - 1) * t is 2^64 - 8, beyond a signed 64-bit
  // integer; with t = 1 it still fits, so the row for huge m under order patterns must get the
  // plain "too few" message.
  constexpr int64_t big = std::numeric_limits<int64_t>::max() / 2;
  // The length rule is (m - 1) * t + 1 samples at least. For m = 5 and t = 10 that is 41, one more
  // than the 40 given, so the row sits right at the limit. In the row with 39 floats and 3 columns
  // there are 13 samples, and the refusal comes from m * columns = 12, not from the length.
  std::vector<row> rows = {
      {"m = 0", [](engine::params& p) { p.m = 0; }, 40, 40, false, false,
       "embedding dimension m = 0 is below 1; give -m 1 or more"},
      {"m < 0", [](engine::params& p) { p.m = -7; }, 40, 40, false, false, "~m = -7 is below 1"},
      {"t = 0", [](engine::params& p) { p.t = 0; }, 40, 40, false, false,
       "embedding delay t = 0 is below 1; give -t 1 or more"},
      {"t < 0", [](engine::params& p) { p.t = -2; }, 40, 40, false, false, "~t = -2 is below 1"},
      {"w < 0", [](engine::params& p) { p.w = -1; }, 40, 40, false, false,
       "Theiler window w = -1 is negative; give -w 0 or more"},
      {"l_min < 0", [](engine::params& p) { p.l_min = -1; }, 40, 40, false, false, "~give -l 0"},
      {"v_min < 0", [](engine::params& p) { p.v_min = -3; }, 40, 40, false, false, "~give -v 0"},
      {"threads < 0", [](engine::params& p) { p.threads = -1; }, 40, 40, false, false,
       "~thread count -1"},
      {"ncols = 0", [](engine::params& p) { p.ncols = 0; }, 40, 40, false, false,
       "~0 values per sample"},
      {"ncols < 0", [](engine::params& p) { p.ncols = -3; }, 40, 40, false, false,
       "~-3 values per sample"},
      {"too few samples", [](engine::params& p) { p.m = 5, p.t = 10; }, 40, 40, false, false,
       "the data holds 40 samples, too few for m = 5 and t = 10, which need at least 41; lower -m "
       "or -t, or give a longer series"},
      {"two columns halve the samples", [](engine::params& p) { p.ncols = 2, p.m = 21; }, 40, 40,
       false, false, "~holds 20 samples"},
      {"no data", [](engine::params&) {}, 0, 0, false, false, "~holds 0 samples"},
      {"(m - 1) t beyond 64 bits", [](engine::params& p) { p.m = big, p.t = 4; }, 40, 40, false,
       false, "~2^63"},
      {"order patterns of 11 values", [](engine::params& p) { p.norm = distance_norm::op, p.m = 11; },
       40, 40, false, false, "~m * columns = 11 * 1 = 11; lower -m"},
      {"order patterns over columns",
       [](engine::params& p) { p.norm = distance_norm::op, p.m = 4, p.ncols = 3; }, 39, 39, false,
       false, "~= 12; lower -m or use fewer columns"},
      {"huge m under order patterns",
       [](engine::params& p) { p.norm = distance_norm::op, p.m = big, p.t = 1; }, 40, 40, false,
       false, "~too few"},
      {"cross plot without y", [](engine::params& p) { p.kind = plot_kind::crp; }, 40, 0, false,
       true, "~needs a second series"},
      {"joint plot, y shorter", [](engine::params& p) { p.kind = plot_kind::jrp; }, 40, 39, false,
       false, "length of input data series does not match"},
      {"x null", [](engine::params&) {}, 40, 40, true, false, "~null"},
      {"unknown kind", [](engine::params& p) { p.kind = static_cast<plot_kind>(3); }, 40, 40,
       false, false, "~plot kind 3"},
      {"unknown norm", [](engine::params& p) { p.norm = static_cast<distance_norm>(-1); }, 40, 40,
       false, false, "~norm -1"},
  };
  // The row is added only where the CPU lacks the instructions. On a machine that has them the
  // request is valid, and a row expecting a refusal would fail.
  if (kernel::best_scan_isa() != kernel::scan_isa::avx512vbmi2) {
    rows.push_back({"kernel this CPU cannot run",
                    [](engine::params& p) { p.kernel = kernel_choice::avx512vbmi2; }, 40, 40,
                    false, false, "~avx512vbmi2 scan kernel"});
  }
  for (kernel_choice k : {kernel_choice::automatic, kernel_choice::reference,
                          kernel_choice::baseline}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + ", kernel " + std::to_string(static_cast<int>(k)));
      engine::params p;
      p.kernel = k;
      // Points are asked for, so finding the list empty afterwards shows that the refusal came
      // before any were kept.
      p.store_points = true;
      // Applied after the kernel and the store flag are set, so a row can override them, as the
      // kernel row does.
      r.change(p);
      // The kernel row replaces k by its own choice, so it would run the same scan three times;
      // once, under automatic, is enough.
      if (k != kernel_choice::automatic && p.kernel == kernel_choice::avx512vbmi2) continue;
      const engine::result res =
          engine::scan(p, r.null_x ? nullptr : x.data(), r.nx, r.null_y ? nullptr : y.data(), r.ny);
      EXPECT_EQ(res.code, engine::status::invalid_parameters);
      // The tilde is a mark for this table and is cut off by substr(1) before the search. Rows
      // without it pin the whole message.
      if (r.message[0] == '~') {
        EXPECT_NE(res.message.find(r.message.substr(1)), std::string::npos) << res.message;
      } else {
        EXPECT_EQ(res.message, r.message);
      }
      expect_no_arrays(res);
      // The same verdict without scanning, where the data is all there is to it.
      if (!r.null_x && !r.null_y && r.nx == r.ny) {
        // validate gets one length and no pointers, so rows with a null series or with unequal
        // lengths are left out by the condition above. The full text is compared even for rows
        // that give only part of it.
        EXPECT_EQ(engine::validate(p, static_cast<int64_t>(r.nx), p.ncols), res.message);
      }
    }
  }
}

// The counterpart of the refusals: values at the very edge of what is allowed must pass both
// validate and the scan, with sizes that can be worked out by hand.
TEST(engine_test, edge_values_that_are_accepted) {
  const std::vector<float> x = random_series(13, 3);
  struct row {
    const char* name;
    std::function<void(engine::params&)> change;
    // A negative npoints means the count is not checked, as for order patterns, where it depends
    // on the random values.
    int64_t nvec, npoints;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The series has 13 samples, so nvec = 13 - (m - 1) * t. For m = 5 and t = 3 that is 13 - 12 =
  // 1, and for m = 10 and t = 1 it is 13 - 9 = 4. With w = 0 and a threshold above every distance
  // all 13 * 13 = 169 pairs count, the main diagonal included.
  const std::vector<row> rows = {
      {"exactly one vector", [](engine::params& p) { p.m = 5, p.t = 3; }, 1, 0},
      {"w = 0 keeps the main diagonal", [](engine::params& p) { p.w = 0, p.e = 10; }, 13, 169},
      // A threshold that is not a number makes no pair recur; the command line has always run
      // it after its warning, so it stays a valid (empty) plot.
      {"NaN threshold", [nan](engine::params& p) { p.e = nan; }, 13, 0},
      {"infinite threshold", [](engine::params& p) {
         p.e = std::numeric_limits<float>::infinity(), p.w = 0;
       }, 13, 169},
      {"order patterns of 10 values", [](engine::params& p) { p.norm = distance_norm::op, p.m = 10, p.t = 1; }, 4, -1},
      {"window wider than the plot", [](engine::params& p) { p.w = 1000, p.e = 10; }, 13, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    engine::params p;
    r.change(p);
    EXPECT_EQ(engine::validate(p, 13, 1), "");
    const engine::result res = engine::scan(p, x.data(), x.size());
    // Must stop here on a refusal, since the result would have no histogram and back() on an empty
    // vector is undefined.
    ASSERT_TRUE(res.ok()) << res.message;
    EXPECT_EQ(res.nvec, r.nvec);
    if (r.npoints >= 0) {
      EXPECT_EQ(res.npoints, r.npoints);
    }
    // One slot for each length from 0 to nvec, then a closing -1. With one vector that makes 3
    // entries.
    EXPECT_EQ(res.histL.size(), static_cast<size_t>(r.nvec + 2));
    EXPECT_EQ(res.histL.back(), -1);
  }
}

// The object has no status to return from its constructor, so bad parameters show up as a text in
// error and as a plot with zero vectors on which the other calls still work.
TEST(engine_test, rp_object_with_unusable_parameters_is_an_empty_plot) {
  const std::vector<float> x = random_series(30, 4);
  struct row {
    int ncols, m, t;
  };
  // One or more of the three values is below 1 in each row. In the last, m - 1 and the product
  // with t do not fit in 32 bits, so the parameters have to be refused before such arithmetic is
  // relied on.
  const std::vector<row> rows = {{1, 0, 1},  {1, -4, 1}, {1, 1, 0}, {1, 2, -1},
                                 {1, 3, -7}, {0, 1, 1},  {-2, 2, 2}, {1, INT32_MIN, INT32_MIN}};
  for (const row& r : rows) {
    for (norm n : {EUCLIDEAN, OP, COR}) {
      for (rptype kind : {RP, CRP, JRP}) {
        SCOPED_TRACE("ncols " + std::to_string(r.ncols) + ", m " + std::to_string(r.m) + ", t " +
                     std::to_string(r.t) + ", norm " + std::to_string(n) + ", kind " +
                     std::to_string(kind));
        rp obj(x, x, r.ncols, r.m, r.t, 0.5f, 1, kind, n, 0, 1, nullptr);
        EXPECT_NE(obj.error, "");
        EXPECT_EQ(obj.nvec, 0);
        // {0, -1} is the ordinary histogram layout for nvec = 0: the slot for length 0 and the
        // closing -1. Code that walks to the -1 therefore works on an empty plot too.
        for (const auto* h : {&obj.histL, &obj.histV, &obj.histW, &obj.histT1, &obj.histT2,
                              &obj.cumhistL, &obj.cumhistV})
          EXPECT_EQ(*h, (std::vector<int64_t>{0, -1}));
        // Storing is switched on here, yet the list does not even hold the closing -9999 triple.
        EXPECT_TRUE(obj.points.empty());
        EXPECT_EQ(obj.rpvector(), nullptr);
        // There are no points to divide by; the comparison would fail for a NaN from 0 / 0.
        EXPECT_EQ(obj.det(2), 0.0f);
        EXPECT_EQ(obj.npoints, 0);
      }
    }
  }
  // A rescan with usable values recovers; one without gives the empty plot again.
  rp obj(x, x, 1, 0, 1, 0.5f, 1, RP, EUCLIDEAN, 1, 1, nullptr);
  EXPECT_NE(obj.error, "");
  // set stores the new values and scans again, and its result is null when they are refused. 30
  // samples with m = 2 and t = 1 give 29 vectors.
  ASSERT_NE(obj.set(2, 1, 0.5f), nullptr);
  EXPECT_EQ(obj.error, "");
  EXPECT_EQ(obj.nvec, 29);
  // Built directly with the same values, to show that nothing of the failed first attempt is left
  // in the rescanned object.
  const rp fresh(x, x, 1, 2, 1, 0.5f, 1, RP, EUCLIDEAN, 1, 1, nullptr);
  EXPECT_EQ(obj.histL, fresh.histL);
  EXPECT_EQ(obj.points, fresh.points);
  EXPECT_EQ(obj.set(2, -3), nullptr);
  EXPECT_NE(obj.error, "");
  // The histogram of the good scan just before must be gone, so that a refused rescan cannot be
  // mistaken for its result.
  EXPECT_EQ(obj.histV, (std::vector<int64_t>{0, -1}));

  // Members set by hand to more vectors than the series holds.
  rp hand(x, x, 1, 2, 1, 0.5f, 1, CRP, MAX, 1, 1, nullptr);
  // The series has 30 samples, so 31 vectors would read past its end. Since the members can be
  // written from outside, rpvector has to check them again and cannot lean on the check made at
  // construction.
  hand.nvec = 31;
  EXPECT_EQ(hand.rpvector(), nullptr);
  EXPECT_NE(hand.error.find("too few"), std::string::npos) << hand.error;
}

// The loops make 2 * 3 * 8 * 2 * 2 = 192 settings. Each builds one object and compares it with
// five scans: the automatic kernel, then reference and baseline with one and three threads.
TEST(engine_test, scan_entry_equals_the_rp_object_in_every_engine) {
  // Every kind and norm, a recurrence and a distance plot, one and two columns, with and
  // without points; the entry against the object, and each engine against the automatic one.
  for (int ncols : {1, 2}) {
    // The length grows with the columns so that there are 37 samples either way, and 37 - (3 - 1)
    // * 2 = 33 vectors.
    const std::vector<float> x = random_series(static_cast<size_t>(37 * ncols), 5);
    const std::vector<float> y = random_series(static_cast<size_t>(37 * ncols), 6);
    // The loop numbers are cast to the engine's enums and to those of the rp object, so kinds and
    // norms must keep the same numbers in both. Reordering one enum alone breaks this test.
    for (int kind = 0; kind <= 2; ++kind) {
      for (int n = 0; n <= 7; ++n) {
        for (float e : {0.6f, -1.0f}) {
          for (int store = 0; store <= 1; ++store) {
            SCOPED_TRACE("ncols " + std::to_string(ncols) + ", kind " + std::to_string(kind) +
                         ", norm " + std::to_string(n) + ", e " + std::to_string(e) +
                         ", points " + std::to_string(store));
            engine::params p;
            p.kind = static_cast<plot_kind>(kind);
            p.norm = static_cast<distance_norm>(n);
            // With two columns this gives 6 values per order pattern, within the limit of 10. The
            // order-pattern warning that other tests provoke comes with m = 1, so no warning is
            // expected here.
            p.m = 3;
            p.t = 2;
            p.e = e;
            p.w = 2;
            p.ncols = ncols;
            p.store_points = store != 0;
            const engine::result res = engine::scan(p, x.data(), x.size(), y.data(), y.size());
            ASSERT_TRUE(res.ok()) << res.message;
            EXPECT_TRUE(res.warnings.empty());
            // For a plain recurrence plot the object gets x twice while the scan is still handed
            // y, so the comparison also shows that the scan ignores y for that kind.
            const rp obj(x, kind == RP ? x : y, ncols, 3, 2, e, 2, static_cast<rptype>(kind),
                         static_cast<norm>(n), 1, store, nullptr);
            expect_same(res, obj);
            for (kernel_choice k : {kernel_choice::reference, kernel_choice::baseline}) {
              p.kernel = k;
              // Three threads must give the same points in the same order as one, because
              // expect_same compares the lists position by position.
              for (int threads : {1, 3}) {
                p.threads = threads;
                expect_same(engine::scan(p, x.data(), x.size(), y.data(), y.size()), obj);
              }
            }
          }
        }
      }
    }
  }
}

// Both streams are captured around every call that might print. A failing EXPECT inside the block
// prints to the captured stdout as well, and so turns up in the comparison at the end.
TEST(engine_test, the_engine_writes_nothing_by_itself) {
  const std::vector<float> x = random_series(250, 7);
  std::vector<std::string> warnings;
  long reports = 0, last_done = -1, last_total = -1;
  // The receiver captures nothing and gets only a context pointer, so the counters are reached
  // through this bundle of addresses. They must outlive the scans.
  struct progress_log {
    long* reports;
    long* done;
    long* total;
  } log{&reports, &last_done, &last_total};

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    // A scan with a progress receiver and one that gives the order-pattern warning.
    engine::params p;
    p.progress = [](void* context, long done, long total) {
      auto* l = static_cast<progress_log*>(context);
      ++*l->reports;
      *l->done = done;
      *l->total = total;
    };
    p.progress_context = &log;
    const engine::result a = engine::scan(p, x.data(), x.size());
    EXPECT_TRUE(a.ok());
    // Order patterns with the default m = 1 are accepted but warned about; the text has to come
    // back in the result, since nothing may be printed.
    p.norm = distance_norm::op;
    const engine::result b = engine::scan(p, x.data(), x.size());
    warnings = b.warnings;
    // Refused before any work, so this third call must add nothing to the report count.
    p.m = 0;
    EXPECT_FALSE(engine::scan(p, x.data(), x.size()).ok());

    // The rp object without a console: scans that would draw the meter, the warning, the
    // threshold-scan tables, refused parameters.
    rp plot(x, x, 1, 1, 1, 0.5f, 1, RP, OP, 0, 1, nullptr);
    EXPECT_TRUE(plot.opwarned);
    rp obj(x, 1, 2, 1, 0.4f, 1, 0, 0, nullptr);
    obj.k2();
    obj.d2();
    obj.slopes_l();
    obj.show_slopesL();
    obj.set(0, 1);
    EXPECT_NE(obj.error, "");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(warnings, std::vector<std::string>{engine::order_patterns_warning()});
  // 250 columns reported in steps of 2 are 125 calls, and the closing one makes 126 for each scan
  // that ran.
  EXPECT_EQ(reports, 2 * 126);  // two scans: columns 0, 2, ..., 248, then the closing report
  EXPECT_EQ(last_done, 250);
  EXPECT_EQ(last_total, 250);
}

namespace {
// The console callbacks carry no context argument, so what they record has to be static. It is
// shared by the tests below, and each must call reset before it relies on the contents.
struct recording {
  static std::string text;
  static int frames, ends;
  static void reset() { text.clear(), frames = 0, ends = 0; }
};
std::string recording::text;
int recording::frames = 0, recording::ends = 0;

// The entries are matched by position, so their order has to follow rp_console. The prefixes W, M
// and E tell warnings, meter labels and errors apart, while plain text is kept unchanged so that
// it can be compared with real output.
const rp_console kRecording = {
    [](long, long) { ++recording::frames; },
    [] { ++recording::ends; },
    [](const char* t) { recording::text += std::string("W:") + t + "\n"; },
    [](const char* t) { recording::text += t; },
    [](long, long, const char* label) { recording::text += std::string("M:") + label + "\n"; },
    [](const char* t) { recording::text += std::string("E:") + t + "\n"; },
};
}  // namespace

TEST(engine_test, the_rp_object_reports_through_its_console) {
  const std::vector<float> x = random_series(20, 8);
  recording::reset();
  rp loud(x, x, 1, 1, 1, 0.5f, 1, RP, OP, 0, 0, &kRecording);
  // The whole text is compared, so anything printed besides the single warning fails too.
  EXPECT_EQ(recording::text, std::string("W:") + engine::order_patterns_warning() + "\n");
  // One frame for each of the 20 columns and one closing frame; a series this short is not
  // reported in steps.
  EXPECT_EQ(recording::frames, 21);
  EXPECT_EQ(recording::ends, 1);

  // Silent: the warning and the tables still come, no frames and no line end.
  recording::reset();
  rp quiet(x, 1, 1, 1, 1.0f, 1, 1, 0, &kRecording);
  quiet.k2();
  // Both counters only ever go up from zero, so a sum of 0 means that neither callback ran.
  EXPECT_EQ(recording::frames + recording::ends, 0);
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(recording::text.rfind("smallest dx=", 0), 0u) << recording::text;
  testing::internal::CaptureStdout();
  // The same plot with the real console. Its output must equal the recorded text exactly, which
  // also shows that the tables pass through the plain text callback, as a prefix would break the
  // match.
  const rp same(x, 1, 1, 1, 1.0f, 1, 1, 0, standard_console());
  same.k2();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), recording::text);
}

// The report and the writers of a plot: without a console they write nothing to the standard
// streams (their files still come); with one, all they show reaches it, errors included.
TEST(engine_test, the_report_and_the_writers_write_nothing_by_themselves) {
  const temp_dir dir;
  // The folders do not exist, so opening fails for every user, which a file made read-only would
  // not ensure.
  const std::string missing = dir.file("no/such/folder/f");
  const std::vector<float> x = random_series(40, 10);
  // One list of calls serves both halves of the test. The methods use the console the plot was
  // built with, while the free writers get theirs as an argument, so callers must pass the same
  // one in both places.
  const auto run_all = [&](const rp& plot, const rp_console* console) {
    plot.showRP();
    plot.showParm();
    plot.showData();
    plot.showHistL();
    plot.showCumhistV();
    plot.progressmeter(1, 10, "Write RP file");
    EXPECT_TRUE(plot.showRP(dir.file("p.txt")));
    EXPECT_TRUE(plot.showRP(dir.file("p.tif"), "tif"));
    EXPECT_TRUE(plot.showHistV(dir.file("v.txt")));
    EXPECT_FALSE(plot.showRP(missing));
    EXPECT_FALSE(plot.showRP(missing, "tif"));
    EXPECT_FALSE(plot.showHistL(missing));
    EXPECT_NE(rqa_report_text(plot, 2, 2, plot.e), "");
    EXPECT_TRUE(write_rqa_file(plot, dir.file("r.txt"), "\t", 2, 2, true, false, console));
    EXPECT_FALSE(write_rqa_file(plot, missing, "\t", 2, 2, true, false, console));
    EXPECT_TRUE(write_sweep_file(dir.file("s.txt"), "\t", "1\t2\n", false, console));
    EXPECT_FALSE(write_sweep_file(missing, "\t", "1\t2\n", false, console));
  };

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    const rp plot(x, x, 1, 2, 1, 0.5f, 1, RP, EUCLIDEAN, 0, 1, nullptr);
    // Makes sure there are points to write; with an empty plot the check for non-empty files below
    // could fail for the wrong reason.
    ASSERT_GT(plot.npoints, 0);
    run_all(plot, nullptr);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  for (const char* name : {"p.txt", "p.tif", "v.txt", "r.txt", "s.txt"})
    EXPECT_NE(read_file(dir.file(name)), "") << name;

  recording::reset();
  const rp plot(x, x, 1, 2, 1, 0.5f, 1, RP, EUCLIDEAN, 0, 1, &kRecording);
  // The scan in the constructor reports to the same console, so its output is dropped to leave
  // only that of the calls under test.
  recording::reset();
  run_all(plot, &kRecording);
  const std::string& seen = recording::text;
  // In the order of the calls: the dumps, the meter, the writers' errors, the announcements.
  std::vector<std::string> expected = {
      "\t1.000000\n", "m: 2\tt: 1\te: 0.5\n", "1:\t", "M:Write RP file\n"};
  // One for each of the three failing methods: the text plot, the TIFF plot and the histogram.
  for (int k = 0; k < 3; ++k) expected.push_back("E:could not open " + missing + "\n");
  expected.push_back("Write RQA results to file: ");
  expected.push_back("E:could not open " + missing + "\n");
  expected.push_back("Write RQA results to file: ");
  expected.push_back("E:could not open " + missing + "\n");
  size_t at = 0;
  // The search resumes behind the previous match, so a repeated part needs an occurrence of its
  // own and the order is enforced, while other text may lie between. The ASSERT is needed because
  // npos plus a size would wrap round.
  for (const std::string& part : expected) {
    const size_t found = seen.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << seen;
    at = found + part.size();
  }
}

// Three scans share one flag: raised before the start, raised on the way, and lowered again to
// show that the same parameters then run to the end.
TEST(engine_test, a_set_cancel_flag_stops_the_reference_scan) {
  const std::vector<float> x = random_series(300, 9);
  std::atomic<bool> cancel{true};
  engine::params p;
  p.kernel = kernel_choice::reference;
  p.cancel = &cancel;
  engine::result r = engine::scan(p, x.data(), x.size());
  EXPECT_EQ(r.code, engine::status::cancelled);
  EXPECT_NE(r.message, "");
  // A cancelled scan hands back no partial histograms or points.
  expect_no_arrays(r);

  // Raised halfway by the progress receiver, as a driver's signal handler would.
  cancel = false;
  // Here the context is the flag itself. With 300 columns it is raised at the first report of 150
  // or more, so the scan has to look at the flag again while it runs.
  p.progress = [](void* context, long done, long total) {
    if (2 * done >= total) static_cast<std::atomic<bool>*>(context)->store(true);
  };
  p.progress_context = &cancel;
  r = engine::scan(p, x.data(), x.size());
  EXPECT_EQ(r.code, engine::status::cancelled);

  cancel = false;
  // The receiver has to go as well, or it would raise the lowered flag again halfway.
  p.progress = nullptr;
  EXPECT_TRUE(engine::scan(p, x.data(), x.size()).ok());
}

// A point list larger than memory ends the scan with a status, not an exception. In a child
// process under a 256 MB address-space limit, with the one-thread reference scan (an OpenMP
// pool does not survive a fork): 6000 samples that all recur hold 432 MB of points.
TEST(engine_test, running_out_of_memory_is_a_status) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  // Equal values give distance 0 for every pair: 6000 * 6000 = 36 million points of three 4-byte
  // floats, far above the limit. The series is made before the fork, so the limit does not affect
  // it.
  const std::vector<float> x(6000, 1.0f);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit limit = {256u << 20, 256u << 20};
    // The child leaves by _exit so that it does not run the test program's exit handlers or flush
    // copied buffers. 100 marks a limit that could not be set.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(100);
    engine::params p;
    p.kernel = kernel_choice::reference;
    // Keeps the main diagonal, so that all 36 million pairs are stored.
    p.w = 0;
    p.store_points = true;
    const engine::result r = engine::scan(p, x.data(), x.size());
    // An EXPECT in the child would be lost to the parent, so the verdict travels in the exit code:
    // the plain status if message and arrays are right, otherwise the status plus 50.
    const bool told = r.message == "out of memory" && r.points.empty() && r.histL.empty();
    ::_exit(static_cast<int>(r.code) + (told ? 0 : 50));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // An exception that escaped the scan would end the child by a signal through std::terminate, and
  // is caught here before the exit code is read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(engine::status::out_of_memory));
}
