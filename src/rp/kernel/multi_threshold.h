// One plot at many thresholds: the distances of a column computed once, the recurrence bits
// and the line bookkeeping once per threshold.
//
// Included by threshold_kernel.cpp inside its per-instruction-set namespace, after the headers
// before it there: compiled once per instruction set, with its flags.
//
// What it costs: a column's 64-row keys come from the same producers as a plain scan's, so
// each distance is computed once for all thresholds (both triangles, as the column sweep does).
// Per threshold there remain a comparison of the 64 keys, the column walk and the diagonal
// windows. The thresholds come sorted, and recurrence at one threshold implies recurrence at
// every larger one: a word is compared only at the thresholds between its smallest and largest
// key, and is all zeros below them and all ones above. Only the words that are not zero are
// written, and marked in a map per threshold: the walk takes those words and the words after
// them, the diagonal pass the windows that hold their rows and the windows open at the column
// before; the rest of the column is zero there and costs nothing.
#pragma once

// Thresholds of one pass: the bits of a word are made for all of them with the word's keys in
// registers.
constexpr int kMaxThresholdGroup = 64;

// Lengths below this are counted in a worker's own histograms per threshold (the rest go to
// the scan's, atomically): the short part of each threshold's counts stays small.
constexpr int64_t kThresholdShortLengths = 1024;

// Columns whose bits are made before the thresholds walk them (fewer when their bits would
// pass 1 MB per worker).
constexpr int64_t kThresholdChunk = 16;

// The combined key of 64 pairs of column k from row i0 on: the pair recurs at threshold thr
// exactly when key < thr, as rec_bits decides. Under JRP, rec_bits takes kx < thr and not
// ky >= thr; that is max(kx, ky) < thr when neither is NaN, kx < thr when ky is NaN, and never
// when kx is NaN: "ky > kx ? ky : kx" gives all three.
template <int NORM, int PLOT>
inline void column_keys(const scan_ctx& s, int64_t k, int64_t i0, vf key[kU]) {
  if (PLOT == kJrp) {
    vf ky[kU];
    keys64<NORM, true>(*s.x, k, *s.x, i0, s.p, key);
    keys64<NORM, true>(*s.y, k, *s.y, i0, s.p, ky);
    for (int u = 0; u < kU; ++u) key[u] = ky[u] > key[u] ? ky[u] : key[u];
  } else {
    keys64<NORM, true>(*s.x, k, PLOT == kCrp ? *s.y : *s.x, i0, s.p, key);
  }
}

// Smallest and largest lane of v (no lane NaN). (GCC 12's headers implement the AVX-512
// reductions with a deliberately unset operand and then warn about it here.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline float lane_min(vf v) {
#if defined(__AVX512F__)
  return _mm512_reduce_min_ps((__m512)v);
#elif defined(__AVX2__)
  __m128 a = _mm_min_ps(_mm256_castps256_ps128((__m256)v), _mm256_extractf128_ps((__m256)v, 1));
  a = _mm_min_ps(a, _mm_movehl_ps(a, a));
  return _mm_cvtss_f32(_mm_min_ss(a, _mm_shuffle_ps(a, a, 1)));
#else
  float m = v[0];
  for (int l = 1; l < kW; ++l) m = v[l] < m ? v[l] : m;
  return m;
#endif
}

inline float lane_max(vf v) {
#if defined(__AVX512F__)
  return _mm512_reduce_max_ps((__m512)v);
#elif defined(__AVX2__)
  __m128 a = _mm_max_ps(_mm256_castps256_ps128((__m256)v), _mm256_extractf128_ps((__m256)v, 1));
  a = _mm_max_ps(a, _mm_movehl_ps(a, a));
  return _mm_cvtss_f32(_mm_max_ss(a, _mm_shuffle_ps(a, a, 1)));
#else
  float m = v[0];
  for (int l = 1; l < kW; ++l) m = v[l] > m ? v[l] : m;
  return m;
#endif
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Bit maps over a column's words: bit wi set when word wi is not zero. Words left out are zero
// in the column's bits as well (the passes put back the zeros of the words they were given),
// so that each threshold's walk and diagonal pass take only the words that hold recurrences
// and the words after them.
inline void mark_word(uint64_t* map, int64_t wi) { map[wi >> 6] |= 1ULL << (wi & 63); }

// The column walk of column k over its bits, at the words of `nz` and the words after them
// only (the others have no transition). pos: room for kWalkWords words.
inline void sparse_column_walk(const uint64_t* b, const uint64_t* nz, int64_t nzw, int64_t n,
                               int64_t k, int64_t w, counts& h, int32_t* pos) {
  const int64_t nwords = (n + 63) / 64;
  column_walk cw(n, k, w, h);
  cw.col.rec = b[0] & 1;  // row 0 compares with itself
  const uint64_t first = cw.col.rec;
  int64_t cnt = 0;
  uint64_t before = 0;  // the previous map word's last bit
  for (int64_t q = 0; q < nzw; ++q) {
    uint64_t m = nz[q] | (nz[q] << 1) | before;
    before = nz[q] >> 63;
    while (m) {
      const int64_t wi = 64 * q + __builtin_ctzll(m);
      m &= m - 1;
      if (wi >= nwords) break;
      const uint64_t carry = wi > 0 ? b[wi - 1] >> 63 : first;
      cnt = gather_transitions(b + wi, 1, 64 * wi, n, carry, pos, cnt);
      if (cnt > 64 * (kWalkWords - 1)) {
        cw.transitions(pos, cnt);
        cnt = 0;
      }
    }
  }
  cw.transitions(pos, cnt);
  cw.finish(h);
}

// The diagonal pass of column k (as diag_column) over the windows that hold a set bit now or
// held one at the column before: those of the words of `nz`, and those of `open` (bit x: the
// block's window x is not zero), which it keeps up to date. cand: room for the map of windows.
inline void sparse_diag_column(const uint64_t* cur, const uint64_t* nz, int64_t nzw, int64_t k,
                               int64_t kmin, int64_t n, diag_block& B, uint64_t* open,
                               uint64_t* cand, counts& h, int64_t* starts, int64_t* ends) {
  const int64_t xmin = kmin / 64, xmax = k / 64;  // windows D = 64 x, kmin / 64 * 64 <= D <= k
  if (xmin > xmax) return;
  const int64_t ww = xmax / 64 + 1;
  for (int64_t q = 0; q < ww; ++q) cand[q] = open[q];
  const int64_t qmax = min64(nzw - 1, (k >> 6) >> 6);  // words of rows up to k
  for (int64_t q = 0; q <= qmax; ++q) {
    for (uint64_t m = nz[q]; m; m &= m - 1) {
      const int64_t wi = 64 * q + __builtin_ctzll(m);
      // rows 64 wi ... 64 wi + 63 lie in the windows with k - 64 wi - 126 <= D <= k - 64 wi
      const int64_t top = k - 64 * wi;
      if (top < 0) break;  // below the main diagonal: the rest too
      const int64_t low = top - 126;
      const int64_t xa = max64(xmin, low <= 0 ? 0 : (low + 63) / 64), xb = top / 64;
      for (int64_t x = xa; x <= xb; ++x) cand[x >> 6] |= 1ULL << (x & 63);
    }
  }
  int64_t ns = 0, ne = 0;
  auto flush = [&] {
    // A diagonal cannot start and end at the same column, so the order does not matter.
    for (int64_t i = 0; i < ns; ++i) B.start[starts[i]] = static_cast<int32_t>(k);
    for (int64_t i = 0; i < ne; ++i) {
      const int64_t d = ends[i];
      if (B.start[d] < 0)
        B.head[d] = static_cast<int32_t>(k - B.k0);
      else
        h.line(k - B.start[d], n);
    }
    ns = 0;
    ne = 0;
  };
  for (int64_t q = 0; q < ww; ++q) {
    for (uint64_t m = cand[q]; m; m &= m - 1) {
      const int64_t x = 64 * q + __builtin_ctzll(m);
      if (x < xmin) continue;
      if (x > xmax) break;
      const int64_t D = 64 * x;
      const uint64_t c = diag_window(cur, k, D, kmin);
      const uint64_t p = B.win[x];
      if (c == p) continue;
      B.win[x] = c;
      if (c)
        open[q] |= 1ULL << (x & 63);
      else
        open[q] &= ~(1ULL << (x & 63));
      decode_diagonals(c & ~p, D, starts, ns);
      decode_diagonals(p & ~c, D, ends, ne);
      if (ns > 64 * (kDiagWindows - 1) || ne > 64 * (kDiagWindows - 1)) flush();
    }
  }
  flush();
}

// The map of a block's windows that are not zero.
inline void open_windows(const diag_block& B, int64_t nwin, uint64_t* open) {
  for (int64_t x = 0; x < nwin; ++x)
    if (B.win[x]) mark_word(open, x);
}

// A worker's histograms for one threshold, with a short part of `cap` entries.
void take_threshold_counts(counts& c, arena& a, int64_t cap, const scan_histograms& total) {
  c.cap = cap;
  c.shared = total;
  c.L = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.V = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.W = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.T1 = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.T2 = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.WT = a.take<int64_t>(static_cast<size_t>(cap + 1));
}

// The recurrence plot of `in` (no distance plot, no points, the whole plot) at the thresholds
// e[0] <= e[1] <= ... <= e[count - 1], count <= kMaxThresholdGroup, into out[0 ... count - 1].
template <int NORM, int PLOT>
void scan_threshold_group(const scan_input& in, const scan_ctx& s, const float* e, int count,
                          scan_output* out) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const int64_t kmin = max64(w, 0);
  const int64_t nwords = (n + 63) / 64;
  const int g = count;
  cancel_watch cancel(in.cancel);
  const int threads = in.threads > 0 ? in.threads : static_cast<int>(max64(1, omp_get_max_threads()));

  // The thresholds as the keys are compared with them (monotone in e, so still sorted).
  vf thr[kMaxThresholdGroup];
  float thr_value[kMaxThresholdGroup];
  scan_histograms total[kMaxThresholdGroup];
  for (int j = 0; j < g; ++j) {
    thr_value[j] = NORM == kEuclid ? euclid_bound(e[j]) : e[j];
    thr[j] = splat(thr_value[j]);
    total[j] = reset_scan_output(out[j], n);
  }
  // The thresholds side by side, kW to a vector (the lanes past g are not counted).
  vf thr_lanes[kU];
  for (int u = 0; u < kU; ++u)
    for (int l = 0; l < kW; ++l) thr_lanes[u][l] = u * kW + l < g ? thr_value[u * kW + l] : 0.0f;
  // How many of the first thresholds are at or below v (the while loop "thr_value[j] <= v",
  // in a few vector comparisons).
  auto leading_at_most = [&](float v) {
    const vf vv = splat(v);
    uint64_t m = 0;
    for (int u = 0; u * kW < g; ++u) m |= ge_bits(vv, thr_lanes[u]) << (u * kW);
    m &= low_bits(g);
    return m == ~0ULL ? 64 : __builtin_ctzll(~m);
  };

  // Everything is allocated here, outside the parallel region (it may throw). Per worker and
  // threshold: the column's bits, the histograms and a diagonal block; per worker, the keys'
  // scratch for the walk and the diagonal pass.
  const size_t slots = static_cast<size_t>(threads) * static_cast<size_t>(g);
  // The bits of a chunk of columns are made first, then each threshold walks the chunk: one
  // threshold's diagonal block and histograms stay in cache across the chunk's columns,
  // instead of every threshold's being touched at every column.
  const int64_t chunk = max64(1, min64(kThresholdChunk, (1 << 20) / (8 * g * (nwords + 1))));
  const size_t column_words = static_cast<size_t>(nwords + 1);
  const int64_t nzw = (nwords + 1 + 63) / 64;  // words of a column's map of words
  const int64_t nwin = n / 64 + 1;             // a diagonal block's windows
  const int64_t winw = (nwin + 63) / 64;       // and the words of their map
  buffer<uint64_t> bits(slots * static_cast<size_t>(chunk) * column_words);
  buffer<uint64_t> word_maps(slots * static_cast<size_t>(chunk) * static_cast<size_t>(nzw));
  buffer<uint64_t> window_maps(slots * static_cast<size_t>(winw));  // as blocks
  buffer<uint64_t> cand_maps(static_cast<size_t>(threads) * static_cast<size_t>(winw));
  buffer<diag_block> blocks(slots);  // blocks[j * threads + worker]
  buffer<counts> hists(slots);       // likewise
  buffer<int32_t> transitions(static_cast<size_t>(threads) * (64 * kWalkWords + kPosRoom));
  buffer<int64_t> diag_scratch(static_cast<size_t>(threads) * 2 * kDiagRoom);
  for (size_t b = 0; b < slots; ++b) blocks[b].allocate(n);
  const int64_t cap = min64(n + 2, g > 8 ? kThresholdShortLengths : kShortLengths);
  arena sizing;
  for (size_t b = 0; b < slots; ++b) take_threshold_counts(hists[b], sizing, cap, total[b / threads]);
  arena mem(sizing.used());
  for (size_t b = 0; b < slots; ++b) take_threshold_counts(hists[b], mem, cap, total[b / threads]);
  int nblocks = threads;

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    if (tid == 0) nblocks = nt;
    uint64_t* const my_bits = bits.data() + static_cast<size_t>(tid) * g * chunk * column_words;
    int32_t* const pos = transitions.data() + static_cast<size_t>(tid) * (64 * kWalkWords + kPosRoom);
    int64_t* const starts = diag_scratch.data() + static_cast<size_t>(tid) * 2 * kDiagRoom;
    int64_t* const ends = starts + kDiagRoom;
    int64_t slot = 0;  // the chunk's column that column_bits fills
    auto bits_of = [&](int j) {
      return my_bits + (static_cast<size_t>(j) * chunk + slot) * column_words;
    };
    auto map_of = [&](int j) {
      return word_maps.data() + ((static_cast<size_t>(tid) * g + j) * chunk + slot) * nzw;
    };
    uint64_t* const cand = cand_maps.data() + static_cast<size_t>(tid) * winw;
    auto open_of = [&](int j) {
      return window_maps.data() + (static_cast<size_t>(j) * threads + tid) * winw;
    };
    // Puts back the zeros of the column's words at threshold j and clears its map.
    auto clear_bits = [&](int j) {
      uint64_t* const b = bits_of(j);
      uint64_t* const nz = map_of(j);
      for (int64_t q = 0; q < nzw; ++q) {
        for (uint64_t m = nz[q]; m; m &= m - 1) b[64 * q + __builtin_ctzll(m)] = 0;
        nz[q] = 0;
      }
    };
    auto block_of = [&](int j) -> diag_block& { return blocks[static_cast<size_t>(j) * threads + tid]; };
    auto hist_of = [&](int j) -> counts& { return hists[static_cast<size_t>(j) * threads + tid]; };

    // The bits of column k at every threshold. The keys of 64 consecutive rows usually span
    // a few thresholds only: those at or below the smallest key give a zero word, those above
    // the largest a full one, and only the thresholds in between are compared lane by lane.
    // (A word with NaN keys or rows past the end compares them all.) Only the words that are
    // not zero are written (the others are zero already) and marked in the threshold's map.
    auto column_bits = [&](int64_t k) {
      for (int64_t i0 = 0; i0 < n; i0 += 64) {
        vf key[kU];
        column_keys<NORM, PLOT>(s, k, i0, key);
        const uint64_t valid = low_bits(n - i0);
        const int64_t wi = i0 >> 6;
        int lo = 0, hi = g;  // thresholds [lo, hi) are compared
        if (i0 + 64 <= n) {
          vf mn = key[0], mx = key[0];
          uint64_t ordered = ge_bits(key[0], key[0]);  // lanes that are not NaN
          for (int u = 1; u < kU; ++u) {
            mn = key[u] < mn ? key[u] : mn;
            mx = key[u] > mx ? key[u] : mx;
            ordered &= ge_bits(key[u], key[u]);
          }
          if (ordered == low_bits(kW)) {
            const float least = lane_min(mn), most = lane_max(mx);
            lo = leading_at_most(least);
            hi = leading_at_most(most);  // least <= most: hi >= lo
            for (int j = hi; j < g; ++j) {
              bits_of(j)[wi] = ~0ULL;
              mark_word(map_of(j), wi);
            }
          }
        }
        for (int j = lo; j < hi; ++j) {
          uint64_t m = 0;
          for (int u = 0; u < kU; ++u) m |= lt_bits(key[u], thr[j]) << (u * kW);
          m &= valid;
          if (m) {
            bits_of(j)[wi] = m;
            mark_word(map_of(j), wi);
          }
        }
      }
    };

    // Contiguous column blocks in thread order, as the column sweep has them, of about equal
    // work: a column's keys and walk cost the same everywhere, its diagonal pass grows with
    // the column (the upper triangle): about 0.6 + 0.8 k / n in all.
    auto split = [&](int t) -> int64_t {
      if (t <= 0) return 0;
      if (t >= nt) return n;
      const double c = static_cast<double>(t) / nt;
      const double x = (std::sqrt(0.36 + 1.6 * c) - 0.6) / 0.8;  // 0.6 x + 0.4 x^2 = c
      return min64(n, max64(0, static_cast<int64_t>(x * static_cast<double>(n))));
    };
    const int64_t k0 = split(tid), k1 = split(tid + 1);
    for (int j = 0; j < g; ++j) block_of(j).begin(k0, k1);
    slot = 0;
    if (k0 > 0 && k0 < k1) {
      column_bits(k0 - 1);
      for (int j = 0; j < g; ++j) {
        diag_open(bits_of(j), kmin, block_of(j));
        clear_bits(j);
      }
    }
    for (int j = 0; j < g; ++j) open_windows(block_of(j), nwin, open_of(j));
    for (int64_t kc = k0; kc < k1; kc += chunk) {
      if (cancel.stop()) break;
      const int64_t kend = min64(k1, kc + chunk);
      for (slot = 0; slot < kend - kc; ++slot) column_bits(kc + slot);
      for (int j = 0; j < g; ++j) {
        counts& h = hist_of(j);
        diag_block& B = block_of(j);
        uint64_t* const open = open_of(j);
        for (int64_t k = kc; k < kend; ++k) {
          slot = k - kc;
          const uint64_t* b = bits_of(j);
          const uint64_t* nz = map_of(j);
          sparse_column_walk(b, nz, nzw, n, k, w, h, pos);
          sparse_diag_column(b, nz, nzw, k, kmin, n, B, open, cand, h, starts, ends);
          clear_bits(j);
        }
      }
    }
    if (k0 < k1)
      for (int j = 0; j < g; ++j) diag_close(kmin, block_of(j));
  }

  for (int j = 0; j < g; ++j) {
    int64_t npoints = 0;
    for (int worker = 0; worker < threads; ++worker)
      hists[static_cast<size_t>(j) * threads + worker].add_to(total[j], npoints);
    out[j].npoints = npoints;
    if (cancel.seen()) {
      out[j].cancelled = true;
      continue;
    }
    diag_merge(&blocks[static_cast<size_t>(j) * threads], nblocks, kmin, n, total[j].L);
  }
}
