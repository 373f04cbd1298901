# The scan kernels: the same sources compiled once per instruction set, each into an object
# library of its own and its own namespace (RP_KERNEL_NS). The program, the Python module and
# the fuzz targets all make their kernels with this function, so that no build can drift from
# the others in its instruction-set flags.
#
#   rp_add_kernels(PREFIX <prefix> [DISPATCH] [OPT <flags>...] [OUT <variable>])
#
# makes <prefix>baseline and, with DISPATCH, <prefix>avx2, <prefix>avx512 and
# <prefix>avx512vbmi2, and sets <variable> (default RP_KERNEL_TARGETS) to their names.
# OPT holds the optimisation flags of the kernels alone (the rest of a build keeps its own).

get_filename_component(RP_KERNEL_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(RP_KERNEL_UNITS
    ${RP_KERNEL_SOURCE_ROOT}/src/kernel/scan_kernel.cpp
    ${RP_KERNEL_SOURCE_ROOT}/src/kernel/threshold_kernel.cpp)

# Instruction-set flags of each kernel. The VBMI2 kernel also uses the byte shuffles of VBMI and
# the bit-matrix instructions of GFNI (the 64 x 64 bit transposes): every CPU known to have
# VBMI2 has both, and the dispatcher asks for all three.
set(RP_KERNEL_FLAGS_baseline "")
set(RP_KERNEL_FLAGS_avx2 -mavx2 -mbmi -mbmi2 -mpopcnt -mlzcnt)
set(RP_KERNEL_FLAGS_avx512
    -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx2 -mbmi -mbmi2 -mpopcnt -mlzcnt
    -mprefer-vector-width=512)
set(RP_KERNEL_FLAGS_avx512vbmi2
    -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx512vbmi -mavx512vbmi2 -mgfni -mavx2 -mbmi
    -mbmi2 -mpopcnt -mlzcnt -mprefer-vector-width=512)

function(rp_add_kernels)
  cmake_parse_arguments(K "DISPATCH" "PREFIX;OUT" "OPT" ${ARGN})
  if(NOT K_PREFIX)
    message(FATAL_ERROR "rp_add_kernels: PREFIX is required")
  endif()
  if(NOT K_OUT)
    set(K_OUT RP_KERNEL_TARGETS)
  endif()
  set(isas baseline)
  if(K_DISPATCH)
    list(APPEND isas avx2 avx512 avx512vbmi2)
  endif()
  set(targets "")
  foreach(isa IN LISTS isas)
    set(k ${K_PREFIX}${isa})
    add_library(${k} OBJECT ${RP_KERNEL_UNITS})
    target_compile_definitions(${k} PRIVATE RP_KERNEL_NS=${isa})
    target_compile_options(${k} PRIVATE ${RP_KERNEL_FLAGS_${isa}} ${K_OPT})
    target_include_directories(${k} PRIVATE ${RP_KERNEL_SOURCE_ROOT}/src)
    target_link_libraries(${k} PRIVATE OpenMP::OpenMP_CXX)
    set_target_properties(${k} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    list(APPEND targets ${k})
  endforeach()
  set(${K_OUT} ${targets} PARENT_SCOPE)
endfunction()
