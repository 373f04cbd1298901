// The module's surrogates: the request translated for the engine, the rows kept in order.
#include "python/surrogate_analysis.h"

#include "rp/rp.h"

surrogate::request engine_surrogate_request(const surrogate_analysis_request& req) {
  const analysis_request& a = req.base;
  surrogate::request r;
  r.p.kind = static_cast<engine::plot_kind>(a.kind);
  r.p.norm = static_cast<engine::distance_norm>(a.norm);
  r.p.m = a.m;
  r.p.t = a.t;
  r.p.e = a.e;
  r.p.w = a.w;
  r.p.ncols = static_cast<int>(a.ncols);
  r.p.l_min = a.l_min;
  r.p.v_min = a.v_min;
  r.p.threads = static_cast<int>(a.threads);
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
  rows.assign(static_cast<size_t>(req.n > 0 ? req.n + 1 : 0), rqa_measures{});
  const size_t ny = a.y != nullptr ? static_cast<size_t>(a.nvalues) : 0;
  surrogate::run(r, a.x, static_cast<size_t>(a.nvalues), a.y, ny,
                 [&](int64_t k, const rp& plot) {
                   rows[static_cast<size_t>(k)] = measures_of(plot, a.l_min, a.v_min);
                 },
                 out);
}

void run_surrogate_series(const surrogate_analysis_request& req, surrogate::outcome& out,
                          const std::atomic<bool>* cancel) {
  surrogate::request r = engine_surrogate_request(req);
  r.p.cancel = cancel;
  surrogate::generate(r, req.base.x, static_cast<size_t>(req.base.nvalues), out);
}
