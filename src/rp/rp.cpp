// Construction, rescans and the summary pass of the recurrence plot object.
#include "rp/rp.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

#include "rp/kernel/scan_kernel.h"

rp::rp(std::vector<float> x_in, std::vector<float> y_in, int ncols_in, int m_in, int t_in,
       float e_in, int w_in, rptype type, norm n, int silent_in, int storeRP_in)
    : e(e_in),
      m(m_in),
      t(t_in),
      ncols(ncols_in),
      silent(silent_in),
      storeRP(storeRP_in),
      plottype(type),
      normtype(n),
      x(std::move(x_in)),
      y(std::move(y_in)),
      w(w_in) {
  // A column count below 1 cannot split the series into samples: treat it as no data.
  ndata = ncols > 0 ? static_cast<int64_t>(x.size()) / ncols : 0;
  distplot = e < 0;
  nvec = ndata - (m - 1) * t;
  // The scan reads as many samples of y as of x. A shorter second series (the file reader
  // never passes one) is padded with values that never recur instead of being read past.
  if (!y.empty() && y.size() < x.size()) y.resize(x.size(), std::numeric_limits<float>::quiet_NaN());
  if (normtype == OP) {
    x = makeOP(std::move(x));
    y = makeOP(std::move(y));
    e = 0.001f;
  }
  rpvector();
}

rp::rp(std::vector<float> x_in, int ncols_in, int m_in, int t_in, float e_in, int w_in,
       int silent_in, int storeRP_in)
    : rp(std::move(x_in), std::vector<float>(), ncols_in, m_in, t_in, e_in, w_in, RP, EUCLIDEAN,
         silent_in, storeRP_in) {}

rp::~rp() = default;

float* rp::set(int m_in, int t_in, float e_in) {
  m = m_in;
  t = t_in;
  e = e_in;
  points.clear();
  nvec = ndata - (m - 1) * t;
  return rpvector();
}

float* rp::set(int m_in, int t_in) {
  m = m_in;
  t = t_in;
  nvec = ndata - (m - 1) * t;
  return rpvector();
}

float* rp::set(float e_in) {
  e = e_in;
  nvec = ndata - (m - 1) * t;
  return rpvector();
}

float* rp::setTheiler(long w_in) {
  w = w_in;
  return rpvector();
}

namespace {

// Entry i = sum over l >= i of (l - i + 1) * h[l], built from the tail sums in one sweep:
// c[i] = c[i + 1] + (h[i] + h[i + 1] + ... + h[n]).
void cumulate(const std::vector<int64_t>& h, std::vector<int64_t>& c, int64_t n) {
  int64_t tail = 0, acc = 0;
  for (int64_t i = n; i >= 0; --i) {
    tail += h[i];
    acc += tail;
    c[i] = acc;
  }
}

float mean_time(const std::vector<int64_t>& h, int64_t n) {
  int64_t num = 0, den = 0;
  for (int64_t i = 0; i <= n; ++i) {
    num += i * h[i];
    den += h[i];
  }
  return den == 0 ? 0.0f : static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
}

}  // namespace

float* rp::rpvector() {
  scan_input in;
  in.x = x.data();
  in.y = y.empty() ? x.data() : y.data();
  in.ncols = ncols;
  in.m = m;
  in.t = t;
  in.nvec = nvec;
  in.w = w;
  in.e = e;
  in.plottype = plottype;
  in.normtype = normtype;
  in.distplot = distplot;
  in.store_points = storeRP != 0;
  if (silent == 0) {
    in.progress = [](void*, long done, long total) {
      progress_frame(done, total, "Calculate recurrence points");
    };
  }

  scan_output out;
  run_scan(in, out);
  take_scan(std::move(out));
  return points.empty() ? nullptr : points.data();
}

void rp::take_scan(scan_output&& out) {
  const int64_t n = std::max<int64_t>(nvec, 0);
  histL = std::move(out.histL);
  histV = std::move(out.histV);
  histW = std::move(out.histW);
  histT1 = std::move(out.histT1);
  histT2 = std::move(out.histT2);
  cumhistL.assign(n + 2, 0);
  cumhistV.assign(n + 2, 0);

  npoints = out.npoints;
  if (storeRP) {
    points = std::move(out.points);
    points.insert(points.end(), {-9999.0f, -9999.0f, -9999.0f});
  } else {
    points.clear();
    points.shrink_to_fit();
  }
  RR = 0.0f;
  if (npoints > 0 && !distplot)
    RR = static_cast<float>(npoints) / static_cast<float>(nvec * nvec);

  for (auto* h : {&histL, &histV, &histW, &histT1, &histT2}) (*h)[n + 1] = -1;

  L_max = V_max = W_max = W_prob = 0;
  if (!distplot) {
    int64_t best = 0;
    for (int64_t i = 0; i <= n; ++i) {
      if (histL[i] > 0) L_max = i;
      if (histV[i] > 0) V_max = i;
      if (histW[i] > 0) W_max = i;
      if (i > 0 && histW[i] > best) {
        W_prob = i;
        best = histW[i];
      }
    }
    cumulate(histL, cumhistL, n);
    cumulate(histV, cumhistV, n);
  }
  // The end marks also close the cumulative arrays of a distance plot, so that no reader
  // walking to the first negative entry can run past the end.
  cumhistL[n + 1] = -1;
  cumhistV[n + 1] = -1;

  DIV = L_max > 0 ? 1.0f / static_cast<float>(L_max) : -1.0f;
  F_min = W_max > 0 ? 1.0f / static_cast<float>(W_max) : -1.0f;
  T1 = distplot ? 0.0f : mean_time(histT1, n);
  T2 = distplot ? 0.0f : mean_time(histT2, n);

  if (silent == 0) std::cout << '\n' << std::flush;
}
