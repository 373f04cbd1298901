// A k-d tree over delay vectors, searched exactly.
//
// Distances of candidates are the scan's own single-precision distances (pair_distance), so the
// tree and the all-pairs search compare the very same numbers. A box is skipped only when its
// lower bound, computed in double and lowered by more than the rounding of a float distance
// can take away, is still above the best distance found: no vector inside could equal or beat
// it, and so the tie rule (smallest index) sees every contender.
#include "engine/nearest.h"

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"

namespace engine {
namespace {

constexpr int64_t kLeafSize = 12;

struct node {
  int64_t begin = 0, end = 0;  // range of the permutation
  int64_t left = -1, right = -1;
};

class kd_tree {
 public:
  explicit kd_tree(const delay_vectors& v) : v_(v) {
    perm_.resize(static_cast<size_t>(v.n));
    for (int64_t j = 0; j < v.n; ++j) perm_[static_cast<size_t>(j)] = j;
    if (v.n > 0) build();
    // float sums of m terms (and the square root) lose less than (m + 3) units of 2^-24
    slack_ = static_cast<double>(v.m + 4) * FLT_EPSILON;
  }

  // Nearest qualifying vector of v_i into (best_j, best).
  void query(int64_t i, int64_t w, std::vector<double>& q, std::vector<int64_t>& stack,
             int64_t& best_j, float& best) const {
    const int64_t m = v_.m;
    for (int64_t k = 0; k < m; ++k) q[static_cast<size_t>(k)] = v_.x[i + k * v_.t];
    best_j = -1;
    best = std::numeric_limits<float>::infinity();
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      const node& nd = nodes_[static_cast<size_t>(stack.back())];
      const int64_t id = stack.back();
      stack.pop_back();
      if (prunable(box_bound(id, q), best)) continue;
      if (nd.left < 0) {
        scan_leaf(nd, i, w, best_j, best);
        continue;
      }
      const double bl = box_bound(nd.left, q), br = box_bound(nd.right, q);
      // The nearer child is popped first.
      if (bl <= br) {
        stack.push_back(nd.right);
        stack.push_back(nd.left);
      } else {
        stack.push_back(nd.left);
        stack.push_back(nd.right);
      }
    }
  }

 private:
  float coord(int64_t j, int64_t k) const { return v_.x[j + k * v_.t]; }

  void build() {
    const size_t m = static_cast<size_t>(v_.m);
    nodes_.push_back(node{0, v_.n, -1, -1});
    for (size_t id = 0; id < nodes_.size(); ++id) {
      const int64_t begin = nodes_[id].begin, end = nodes_[id].end;
      lo_.resize((id + 1) * m);
      hi_.resize((id + 1) * m);
      float* lo = &lo_[id * m];
      float* hi = &hi_[id * m];
      std::fill(lo, lo + m, std::numeric_limits<float>::infinity());
      std::fill(hi, hi + m, -std::numeric_limits<float>::infinity());
      for (int64_t p = begin; p < end; ++p) {
        const int64_t j = perm_[static_cast<size_t>(p)];
        for (size_t k = 0; k < m; ++k) {
          const float c = coord(j, static_cast<int64_t>(k));
          lo[k] = std::min(lo[k], c);
          hi[k] = std::max(hi[k], c);
        }
      }
      if (end - begin <= kLeafSize) continue;
      size_t split = 0;
      double widest = 0.0;
      for (size_t k = 0; k < m; ++k) {
        const double width = static_cast<double>(hi[k]) - lo[k];
        if (width > widest) {
          widest = width;
          split = k;
        }
      }
      if (widest == 0.0) continue;  // all vectors equal: a leaf of any size
      const int64_t mid = begin + (end - begin) / 2;
      const int64_t k = static_cast<int64_t>(split);
      std::nth_element(perm_.begin() + begin, perm_.begin() + mid, perm_.begin() + end,
                       [&](int64_t a, int64_t b) {
                         const float ca = coord(a, k), cb = coord(b, k);
                         return ca < cb || (ca == cb && a < b);
                       });
      const int64_t left = static_cast<int64_t>(nodes_.size());
      nodes_[id].left = left;
      nodes_[id].right = left + 1;
      nodes_.push_back(node{begin, mid, -1, -1});
      nodes_.push_back(node{mid, end, -1, -1});
    }
  }

  // The smallest distance from q to the box of a node under the norm, in double.
  double box_bound(int64_t id, const std::vector<double>& q) const {
    const size_t m = static_cast<size_t>(v_.m);
    const float* lo = &lo_[static_cast<size_t>(id) * m];
    const float* hi = &hi_[static_cast<size_t>(id) * m];
    double acc = 0.0;
    for (size_t k = 0; k < m; ++k) {
      double gap = 0.0;
      if (q[k] < lo[k]) gap = lo[k] - q[k];
      else if (q[k] > hi[k]) gap = q[k] - hi[k];
      if (v_.norm == EUCLIDEAN) acc += gap * gap;
      else if (v_.norm == MAX) acc = std::max(acc, gap);
      else acc += gap;
    }
    return v_.norm == EUCLIDEAN ? std::sqrt(acc) : acc;
  }

  bool prunable(double bound, float best) const {
    // 1e-20 covers squares that underflow in single precision.
    return bound * (1.0 - slack_) - 1e-20 > static_cast<double>(best);
  }

  void scan_leaf(const node& nd, int64_t i, int64_t w, int64_t& best_j, float& best) const {
    const float* xi = v_.x + i;
    for (int64_t p = nd.begin; p < nd.end; ++p) {
      const int64_t j = perm_[static_cast<size_t>(p)];
      if (std::llabs(j - i) < w) continue;
      const float d = kernel::pair_distance(v_.norm, v_.m, v_.t, 1, xi, v_.x + j);
      if (!(d > 0.0f)) continue;
      if (d < best || (d == best && j < best_j)) {
        best = d;
        best_j = j;
      }
    }
  }

  delay_vectors v_;
  std::vector<int64_t> perm_;
  std::vector<node> nodes_;
  std::vector<float> lo_, hi_;  // the boxes, m values per node
  double slack_ = 0.0;
};

}  // namespace

bool nearest_neighbours(const delay_vectors& v, int64_t w, int threads,
                        const std::atomic<bool>* cancel, neighbours& out) {
  out.index.assign(static_cast<size_t>(v.n), -1);
  out.distance.assign(static_cast<size_t>(v.n), 0.0f);
  if (v.n == 0) return true;
  const kd_tree tree(v);
  const int workers = threads > 0 ? threads : std::max(1, omp_get_max_threads());
  bool stopped = false;
#pragma omp parallel num_threads(workers)
  {
    std::vector<double> q(static_cast<size_t>(v.m));
    std::vector<int64_t> stack;
#pragma omp for schedule(dynamic, 512)
    for (int64_t i = 0; i < v.n; ++i) {
      if (cancel != nullptr && (i & 511) == 0 && cancel->load(std::memory_order_relaxed)) {
#pragma omp atomic write
        stopped = true;
      }
      bool skip;
#pragma omp atomic read
      skip = stopped;
      if (skip) continue;
      int64_t j;
      float d;
      tree.query(i, w, q, stack, j, d);
      out.index[static_cast<size_t>(i)] = j;
      out.distance[static_cast<size_t>(i)] = j < 0 ? 0.0f : d;
    }
  }
  return !stopped;
}

void nearest_neighbours_all_pairs(const delay_vectors& v, int64_t w, neighbours& out) {
  out.index.assign(static_cast<size_t>(v.n), -1);
  out.distance.assign(static_cast<size_t>(v.n), 0.0f);
  for (int64_t i = 0; i < v.n; ++i) {
    int64_t best_j = -1;
    float best = 0.0f;
    for (int64_t j = 0; j < v.n; ++j) {
      if (std::llabs(j - i) < w) continue;
      const float d = kernel::pair_distance(v.norm, v.m, v.t, 1, v.x + i, v.x + j);
      if (d > 0.0f && (best_j < 0 || d < best)) {
        best = d;
        best_j = j;
      }
    }
    out.index[static_cast<size_t>(i)] = best_j;
    out.distance[static_cast<size_t>(i)] = best;
  }
}

}  // namespace engine
