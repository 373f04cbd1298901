// The temporary plots of the threshold-scan estimates, scanned together.
#include "rqa/k2_d2.h"

#include <exception>
#include <memory>
#include <new>

#include "engine/sweep_scan.h"
#include "rp/rp.h"

namespace engine {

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
    all.push_back(d2_threshold(plot.e));
    sweep_scanner scanner(plot.x, std::vector<float>(), plot.ncols, static_cast<int>(plot.m),
                          static_cast<int>(plot.t), static_cast<int>(plot.w), RP, EUCLIDEAN);
    scanner.set_threads(threads);
    const int64_t nvec = scanner.nvec();
    std::vector<std::unique_ptr<rp>> owned;
    std::vector<rp*> results;
    for (size_t k = 0; k < all.size(); ++k) {
      owned.push_back(scanner.make_result());
      results.push_back(owned.back().get());
    }
    scanner.scan_thresholds(0, nvec, all.data(), all.size(), results.data());
    std::vector<const std::vector<int64_t>*> steps;
    for (size_t k = 0; k < thresholds.size(); ++k) steps.push_back(&results[k]->cumhistL);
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
