// The module's surrogates: the request translated for the engine, the rows kept in order.
#include "python/surrogate_analysis.h"

#include "rp/rp.h"

surrogate::request engine_surrogate_request(const surrogate_analysis_request& req) {
  const analysis_request& a = req.base;
  surrogate::request r;
  r.p = scan_settings(a);
  r.how = static_cast<surrogate::method>(req.method);
  r.n = req.n;
  r.seed = req.seed;
  return r;
}

void run_surrogate_analysis(const surrogate_analysis_request& req, std::vector<rqa_measures>& rows,
                            surrogate::outcome& out, const std::atomic<bool>* cancel) {
  surrogate::request r = engine_surrogate_request(req);
  r.p.cancel = cancel;
  const analysis_request& a = req.base;
  // One row for the data and one per surrogate: n = 19 gives rows 0 to 19. A zero or negative n
  // gives no rows instead of a huge unsigned size. The rows exist before the run, so the callback
  // can store row k whatever order the plots come in.
  rows.assign(static_cast<size_t>(req.n > 0 ? req.n + 1 : 0), rqa_measures{});
  const size_t ny = a.y != nullptr ? static_cast<size_t>(a.nvalues) : 0;
  surrogate::run(r, a.x, static_cast<size_t>(a.nvalues), a.y, ny,
                 [&](int64_t k, const rp& plot) {
                   rows[static_cast<size_t>(k)] = measures_of(plot, a.p.l_min, a.p.v_min);
                 },
                 out);
}

void run_surrogate_series(const surrogate_analysis_request& req, surrogate::outcome& out,
                          const std::atomic<bool>* cancel) {
  // Shares the translation with the test, but passes on x alone: the second series of the base
  // request plays no part here.
  surrogate::request r = engine_surrogate_request(req);
  r.p.cancel = cancel;
  surrogate::generate(r, req.base.x, static_cast<size_t>(req.base.nvalues), out);
}
