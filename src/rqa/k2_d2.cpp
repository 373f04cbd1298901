// The temporary plots of the threshold-scan estimates, scanned together.
#include "rqa/k2_d2.h"

#include <exception>
#include <memory>
#include <new>

#include "engine/sweep_scan.h"
#include "rp/rp.h"

namespace engine {

// Scans the temporary plots of all slope steps and of d2 in one pass and hands their histograms to
// estimate_from_scans, together with the plot's own, which is not scanned again. Exceptions inside
// the try block become a status.
threshold_estimates estimate_k2_d2(const rp& plot, int threads) {
  threshold_estimates r;
  if (!plot.error.empty()) {
    r.code = status::invalid_parameters;
    r.message = plot.error;
    return r;
  }
  try {
    const std::vector<float> thresholds = slope_thresholds(plot.e);
    std::vector<float> all = thresholds;
    // Goes last: results.back() is read as d2's plot, and the entries before it match the slope
    // thresholds one for one.
    all.push_back(d2_threshold(plot.e));
    // The temporary plots: plain recurrence plots of x under the Euclidean norm.
    params temporary;
    temporary.kind = RP;
    temporary.norm = EUCLIDEAN;
    temporary.ncols = plot.ncols;
    temporary.m = plot.m;
    temporary.t = plot.t;
    temporary.w = plot.w;
    temporary.threads = threads;
    sweep_scanner scanner(temporary, plot.x, std::vector<float>());
    const int64_t nvec = scanner.nvec();
    // Owns the plots that results and steps only point into, so it must live until
    // estimate_from_scans returns.
    std::vector<std::unique_ptr<rp>> owned;
    std::vector<rp*> results;
    for (size_t k = 0; k < all.size(); ++k) {
      owned.push_back(scanner.make_result());
      results.push_back(owned.back().get());
    }
    scanner.scan_thresholds(0, nvec, all.data(), all.size(), results.data());
    std::vector<const std::vector<int64_t>*> steps;
    for (size_t k = 0; k < thresholds.size(); ++k) steps.push_back(&results[k]->cumhistL);
    // One failed plot discards the whole estimate, before any histogram is read.
    for (const rp* p : results) {
      if (!p->error.empty()) {
        r.code = status::failed;
        r.message = p->error;
        return r;
      }
    }
    r = estimate_from_scans(plot.cumhistL, plot.nvec, plot.t, thresholds, steps,
                            results.back()->cumhistL);
  } catch (const std::bad_alloc&) {
    // Starts from an empty result, so no partial numbers accompany the error.
    r = threshold_estimates();
    r.code = status::out_of_memory;
    r.message = "out of memory";
  } catch (const std::exception& ex) {
    r = threshold_estimates();
    r.code = status::failed;
    r.message = ex.what();
  }
  return r;
}

}  // namespace engine
