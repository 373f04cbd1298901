// Chooses the scan engine and the instruction set of the fast kernel, and holds what the
// kernels share that must be compiled without instruction-set flags.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "rp/kernel/kernel_support.h"
#include "rp/kernel/scan_kernel.h"

namespace baseline {
void scan(const scan_input& in, scan_output& out);
}
#ifdef RP_DISPATCH
namespace avx2 {
void scan(const scan_input& in, scan_output& out);
}
namespace avx512 {
void scan(const scan_input& in, scan_output& out);
}
namespace avx512vbmi2 {
void scan(const scan_input& in, scan_output& out);
}
#endif

scan_histograms reset_scan_output(scan_output& out, int64_t nvec) {
  const size_t size = static_cast<size_t>(std::max<int64_t>(nvec, 0)) + 2;
  scan_histograms h;
  int64_t** const views[] = {&h.L, &h.V, &h.W, &h.T1, &h.T2};
  std::vector<int64_t>* const hists[] = {&out.histL, &out.histV, &out.histW, &out.histT1,
                                         &out.histT2};
  for (int i = 0; i < 5; ++i) {
    hists[i]->assign(size, 0);
    *views[i] = hists[i]->data();
  }
  h.size = static_cast<int64_t>(size);
  out.points.clear();
  out.npoints = 0;
  out.cancelled = false;
  return h;
}

// Reserves kScanEndMarkFloats beyond the request, so that many more floats can follow the points
// without another reallocation.
void reserve_scan_points(scan_output& out, size_t floats) {
  out.points.reserve(floats + kScanEndMarkFloats);
}

void append_scan_points(scan_output& out, const float* values, size_t count) {
  if (count > 0) out.points.insert(out.points.end(), values, values + count);
}

// A plain function for the kernels to call. Inline library code emitted in a unit built with
// instruction-set flags could be the copy the linker keeps for the whole program, and would then
// stop on an older CPU.
void throw_scan_out_of_memory() { throw std::bad_alloc(); }

namespace {
std::atomic<scan_engine> g_engine{scan_engine::fast};

scan_isa detect_isa() {
#ifdef RP_DISPATCH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
    return __builtin_cpu_supports("avx512vbmi2") ? scan_isa::avx512vbmi2 : scan_isa::avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
    return scan_isa::avx2;
#endif
  return scan_isa::baseline;
}
}  // namespace

// The comparison as integers needs the enumerators of scan_isa to stay in order of rising
// requirements. Without RP_DISPATCH the best set is the baseline, so each request ends there.
void fast_scan(const scan_input& in, scan_output& out, scan_isa isa) {
  // an instruction set this CPU lacks would stop the program (and a value out of range is none)
  if (static_cast<int>(isa) > static_cast<int>(best_scan_isa())) isa = best_scan_isa();
#ifdef RP_DISPATCH
  if (isa == scan_isa::avx512vbmi2) return avx512vbmi2::scan(in, out);
  if (isa == scan_isa::avx512) return avx512::scan(in, out);
  if (isa == scan_isa::avx2) return avx2::scan(in, out);
#else
  (void)isa;
#endif
  baseline::scan(in, out);
}

scan_isa best_scan_isa() {
  // A function-local static: detection runs once, on the first call, and C++ makes that
  // initialization safe when several threads arrive together.
  static const scan_isa best = detect_isa();
  return best;
}

void set_scan_engine(scan_engine engine) { g_engine.store(engine); }

// A kernel named in the input overrides the engine set by set_scan_engine, which counts only in
// the default case. A named set above what the CPU has is lowered by fast_scan, so asking for
// avx512 on an avx2 machine runs avx2.
void run_scan(const scan_input& in, scan_output& out) {
  switch (in.kernel) {
    case scan_kernel_choice::reference:
      return reference_scan(in, out);
    case scan_kernel_choice::baseline:
      return fast_scan(in, out, scan_isa::baseline);
    case scan_kernel_choice::avx2:
      return fast_scan(in, out, scan_isa::avx2);
    case scan_kernel_choice::avx512:
      return fast_scan(in, out, scan_isa::avx512);
    case scan_kernel_choice::avx512vbmi2:
      return fast_scan(in, out, scan_isa::avx512vbmi2);
    default:
      if (g_engine.load() == scan_engine::reference) return reference_scan(in, out);
      return fast_scan(in, out, best_scan_isa());
  }
}

void release_scan_threads() {
  // Idle pool threads spin-wait for the next parallel region. A soft pause keeps the runtime's
  // state (a hard one may free the locks of critical sections that a later scan still uses);
  // the next parallel region starts the threads again.
  omp_pause_resource_all(omp_pause_soft);
}
