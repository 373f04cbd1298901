// The recurrence plot object on the scan layer: construction, rescans, and the copy of a
// scan's results into the members the reports and writers read.
#include "rp/rp.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/engine.h"
#include "engine/scan_summary.h"

namespace {

engine::params settings_of(int ncols, int64_t m, int64_t t, float e, int64_t w, rptype type,
                           norm n, int storeRP, int64_t max_points, bool skip_missing) {
  engine::params p;
  p.kind = type;
  p.norm = n;
  p.m = m;
  p.t = t;
  p.e = e;
  p.w = w;
  p.ncols = ncols;
  p.store_points = storeRP != 0;
  p.max_points = max_points;
  p.skip_missing = skip_missing;
  return p;
}

}  // namespace

rp::rp(std::vector<float> x_in, std::vector<float> y_in, int ncols_in, int m_in, int t_in,
       float e_in, int w_in, rptype type, norm n, int silent_in, int storeRP_in,
       const rp_console* console_in, const rp_scanner* scanner_in, int64_t max_points_in,
       bool skip_missing_in)
    : rp(std::move(x_in), std::move(y_in),
         settings_of(ncols_in, m_in, t_in, e_in, w_in, type, n, storeRP_in, max_points_in,
                     skip_missing_in),
         silent_in, console_in, scanner_in) {}

rp::rp(std::vector<float> x_in, std::vector<float> y_in, const engine::params& p, int silent_in,
       const rp_console* console_in, const rp_scanner* scanner_in)
    : e(p.e),
      m(p.m),
      t(p.t),
      ncols(p.ncols),
      silent(silent_in),
      storeRP(p.store_points ? 1 : 0),
      max_points(p.max_points),
      plottype(p.kind),
      normtype(p.norm),
      lines(p.lines),
      e2(p.e2),
      norm2(p.norm2),
      m2(p.m2),
      t2(p.t2),
      x(std::move(x_in)),
      y(std::move(y_in)),
      w(p.w),
      fan(p.fan),
      local_rr(p.local_rr) {
  border = p.border;
  skeleton = p.skeleton;
  console = console_in;
  scanner = scanner_in;
  // A column count below 1 cannot split the series into samples: treat it as no data.
  ndata = ncols > 0 ? static_cast<int64_t>(x.size()) / ncols : 0;
  distplot = e < 0;
  nvec = vectors();
  // The scan reads as many samples of y as of x. A shorter second series (the file reader
  // never passes one) is padded with values that never recur instead of being read past.
  if (!y.empty() && y.size() < x.size()) y.resize(x.size(), std::numeric_limits<float>::quiet_NaN());
  trend_asked = p.trend;
  trend_border = p.trend_border;
  // Taken before the order patterns replace values.
  skip_missing = p.skip_missing;
  if (skip_missing) {
    missing_x = engine::missing_samples(x.data(), x.size(), ncols);
    if (!y.empty()) missing_y = engine::missing_samples(y.data(), y.size(), ncols);
  }
  // Without a usable embedding the conversion is skipped; rpvector reports why.
  if (normtype == OP && m > 0 && t > 0 && ncols > 0) {
    x = makeOP(std::move(x));
    y = makeOP(std::move(y));
    e = 0.001f;
  }
  rpvector();
}

rp::rp(std::vector<float> x_in, int ncols_in, int m_in, int t_in, float e_in, int w_in,
       int silent_in, int storeRP_in, const rp_console* console_in)
    : rp(std::move(x_in), std::vector<float>(), ncols_in, m_in, t_in, e_in, w_in, RP, EUCLIDEAN,
         silent_in, storeRP_in, console_in) {}

rp::~rp() = default;

float* rp::set(int m_in, int t_in, float e_in) {
  m = m_in;
  t = t_in;
  e = e_in;
  points.clear();
  nvec = vectors();
  return rpvector();
}

float* rp::set(int m_in, int t_in) {
  m = m_in;
  t = t_in;
  nvec = vectors();
  return rpvector();
}

float* rp::set(float e_in) {
  e = e_in;
  nvec = vectors();
  return rpvector();
}

float* rp::setTheiler(long w_in) {
  w = w_in;
  return rpvector();
}

engine::params rp::settings() const {
  engine::params p =
      settings_of(ncols, m, t, e, w, plottype, normtype, storeRP, max_points, skip_missing);
  p.fan = fan;
  p.local_rr = local_rr;
  p.border = border;
  p.skeleton = skeleton;
  p.trend = trend_asked;
  p.trend_border = trend_border;
  p.lines = lines;
  p.e2 = e2;
  p.norm2 = norm2;
  p.m2 = m2;
  p.t2 = t2;
  if (scanner != nullptr) {
    p.scanner = scanner->scan;
    p.scanner_context = scanner->context;
  }
  return p;
}

engine::prepared_series rp::series() const {
  engine::prepared_series s;
  s.x = x.data();
  s.nx = x.size();
  s.y = y.empty() ? x.data() : y.data();
  s.ny = y.empty() ? x.size() : y.size();
  s.nvec = nvec;
  s.distplot = distplot;
  s.missing_col = missing_col.empty() ? nullptr : missing_col.data();
  s.missing_row = missing_row.empty() ? nullptr : missing_row.data();
  return s;
}

int64_t rp::vectors() const { return engine::plot_vectors(settings(), ndata); }

float* rp::rpvector() {
  engine::params p = settings();
  const bool show = silent == 0 && console != nullptr;
  if (show && console->progress != nullptr) {
    p.progress = [](void* context, long done, long total) {
      static_cast<const rp_console*>(context)->progress(done, total);
    };
    p.progress_context = const_cast<rp_console*>(console);
  }
  if (skip_missing) {
    // The masks of this scan, kept for the writers' point passes as the scan reads them.
    engine::prepared_series masks;
    std::vector<unsigned char> cols = engine::missing_vectors(missing_x, m, t, nvec);
    const engine::series_settings second = engine::second_series(p);
    std::vector<unsigned char> rows =
        engine::missing_vectors(missing_y, second.m, second.t, nvec), joint;
    engine::set_missing(p.kind, cols, rows, joint, masks);
    for (auto [mask, kept] : {std::pair{masks.missing_col, &missing_col}, {masks.missing_row, &missing_row}}) {
      if (mask == nullptr) kept->clear(); else kept->assign(mask, mask + nvec);
    }
  }

  engine::result r;
  engine::scan_and_summarise(p, series(), r);
  const bool ok = r.ok();
  take_result(std::move(r));
  if (show && ok && console->scan_end != nullptr) console->scan_end();
  return points.empty() ? nullptr : points.data();
}

void rp::take_result(engine::result&& r) {
  error = r.message;
  if (!r.ok()) {
    // An empty plot whose arrays agree with its nvec, so every reader stays inside them.
    nvec = 0;
    for (auto* h : {&r.histL, &r.histV, &r.histW, &r.histT1, &r.histT2, &r.cumhistL, &r.cumhistV})
      h->assign({0, -1});
  }
  histL = std::move(r.histL);
  histV = std::move(r.histV);
  histW = std::move(r.histW);
  histT1 = std::move(r.histT1);
  histT2 = std::move(r.histT2);
  cumhistL = std::move(r.cumhistL);
  cumhistV = std::move(r.cumhistV);
  npoints = r.npoints;
  if (storeRP && r.ok()) {
    points = std::move(r.points);
    points.insert(points.end(), {-9999.0f, -9999.0f, -9999.0f});
  } else {
    points.clear();
    points.shrink_to_fit();
  }
  RR = r.RR;
  L_max = r.L_max;
  V_max = r.V_max;
  W_max = r.W_max;
  W_prob = r.W_prob;
  DIV = r.DIV;
  F_min = r.F_min;
  T1 = r.T1;
  T2 = r.T2;
  fan_short_columns = r.fan_short_columns;
  trend = r.trend;
}
