// The namespace of one instruction set's kernel. Each unit of the kernel is compiled once per
// instruction set, with that set's flags and -DRP_KERNEL_NS=<set> (cmake/rp_kernels.cmake), and
// every piece of the kernel is declared in kernel::RP_KERNEL_NS (kernel::avx2, say), inside an
// unnamed namespace: a unit has its own copy of each piece, so that scan_kernel.cpp and
// threshold_kernel.cpp of one instruction set never share (and never clash over) a definition.
#pragma once

#ifndef RP_KERNEL_NS
#error "a kernel unit is compiled with -DRP_KERNEL_NS=<instruction set>"
#endif
