// What a per-instruction-set unit of the kernel includes before its own namespace: the system
// headers its pieces use and the kernel's interface. scan_kernel.cpp and threshold_kernel.cpp
// include it first, then the pieces inside RP_KERNEL_NS.
#pragma once

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>  // the x86 kernels only: the baseline is portable code
#endif
#include <omp.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/kernel_support.h"
#include "kernel/scan_kernel.h"
#include "kernel/threshold_groups.h"
#include "engine/row_summary.h"
