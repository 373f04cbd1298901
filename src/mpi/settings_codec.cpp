/*
 * Turns the settings into a flat run of bytes and back. Both directions walk the same order: 19
 * integers, e and rate, the thresholds, then three more integers. Nothing in the bytes names a
 * field, so a change to one function needs the same change in the other.
 */
#include "mpi/settings_codec.h"

#include <cstdint>
#include <cstring>

namespace mpi_scan {

namespace {

template <class T>
void put(std::vector<char>& out, const T& v) {
  const char* p = reinterpret_cast<const char*>(&v);
  out.insert(out.end(), p, p + sizeof(T));
}

template <class T>
bool get(const std::vector<char>& in, size_t& at, T& v) {
  // `at` is compared first, since the unsigned subtraction would wrap if it lay past the end.
  if (at > in.size() || in.size() - at < sizeof(T)) return false;
  std::memcpy(&v, in.data() + at, sizeof(T));
  at += sizeof(T);
  return true;
}

}  // namespace

void encode_settings(const engine::params& p, std::vector<char>& out) {
  // Widening to int64_t gives each of these settings 8 bytes whatever its own type; its position
  // here is its index in decode_settings' v.
  for (int64_t v : {int64_t{p.kind}, int64_t{p.norm}, p.m, p.t, p.w, int64_t{p.ncols}, p.l_min,
                    p.v_min, int64_t{p.store_points}, p.max_points, int64_t{p.threads},
                    static_cast<int64_t>(p.kernel), int64_t{p.skip_missing}, p.window, p.step,
                    int64_t{p.choose_only}, static_cast<int64_t>(p.thresholds.size()),
                    int64_t{p.trend}, p.trend_border})
    put(out, v);
  put(out, p.e);
  put(out, p.rate);
  for (float v : p.thresholds) put(out, v);
  put(out, static_cast<int64_t>(p.border));
  put(out, int64_t{p.skeleton});
  put(out, static_cast<int64_t>(p.lines));  // a cross plot's diagonal lines
}

bool decode_settings(const std::vector<char>& in, size_t& at, engine::params& p) {
  int64_t v[19];
  for (int64_t& f : v)
    if (!get(in, at, f)) return false;
  p.kind = static_cast<engine::plot_kind>(v[0]);
  p.norm = static_cast<engine::distance_norm>(v[1]);
  p.m = v[2];
  p.t = v[3];
  p.w = v[4];
  p.ncols = static_cast<int>(v[5]);
  p.l_min = v[6];
  p.v_min = v[7];
  p.store_points = v[8] != 0;
  p.max_points = v[9];
  p.threads = static_cast<int>(v[10]);
  p.kernel = static_cast<engine::kernel_choice>(v[11]);
  p.skip_missing = v[12] != 0;
  p.window = v[13];
  p.step = v[14];
  p.choose_only = v[15] != 0;
  // The number of thresholds, whose values come only after e and rate.
  const int64_t count = v[16];
  p.trend = v[17] != 0;
  p.trend_border = v[18];
  if (!get(in, at, p.e) || !get(in, at, p.rate)) return false;
  // Dividing the bytes left avoids an overflowing product and rejects a bad count before the
  // resize: 10 bytes left allow at most 2 floats.
  if (count < 0 || static_cast<uint64_t>(count) > (in.size() - at) / sizeof(float)) return false;
  p.thresholds.resize(static_cast<size_t>(count));
  for (float& e : p.thresholds) get(in, at, e);
  int64_t border = 0, skeleton = 0;
  if (!get(in, at, border) || !get(in, at, skeleton)) return false;
  p.border = static_cast<engine::border_correction>(border);
  p.skeleton = skeleton != 0;
  int64_t lines = 0;
  if (!get(in, at, lines) || (lines != 0 && lines != 1)) return false;
  p.lines = static_cast<engine::cross_lines>(lines);
  return true;
}

}  // namespace mpi_scan
