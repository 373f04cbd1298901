// The plain scan under the correlation, cosine and Tanimoto norms and the constant norm that
// stands for a code out of range: the other half of the plain scan (scan_kernel.cpp holds the
// entry point and the norms of differences), compiled once per instruction set into the same
// namespace (RP_KERNEL_NS).
#include "rp/kernel/scan_unit.h"

namespace RP_KERNEL_NS {

void scan_product_norm(const scan_input& in, int norm, scan_output& out) {
  switch (norm) {
    case kCor: return scan_norm<kCor>(in, out);
    case kCos: return scan_norm<kCos>(in, out);
    case kTan: return scan_norm<kTan>(in, out);
    default: return scan_norm<kRr>(in, out);
  }
}

}  // namespace RP_KERNEL_NS
