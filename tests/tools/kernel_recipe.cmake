# Configures the fuzz project beside the main build and checks that each of its scan kernels is
# compiled with the main build's instruction-set flags (the two once drifted apart).
#
#   cmake -DCXX=<clang++> -DSOURCE=<fuzz source dir> -DWORK=<dir> -DMAIN=<main build dir>
#         -DISAS=<isa;isa...> -P kernel_recipe.cmake
foreach(v CXX SOURCE WORK MAIN ISAS)
  if(NOT ${v})
    message(FATAL_ERROR "${v} is required")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}"
                        -DCMAKE_CXX_COMPILER=${CXX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz project failed: ${err}")
endif()

# The -m flags of a target's compile line, sorted.
function(isa_flags flags_make out)
  file(READ "${flags_make}" text)
  string(REGEX MATCHALL "-m[a-z0-9=-]+" flags "${text}")
  list(REMOVE_DUPLICATES flags)
  list(SORT flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" isas "${ISAS}")
foreach(isa IN LISTS isas)
  isa_flags("${MAIN}/CMakeFiles/rp_kernel_${isa}.dir/flags.make" main_flags)
  set(fuzz_make "${WORK}/CMakeFiles/fuzz_kernel_${isa}.dir/flags.make")
  if(NOT EXISTS "${fuzz_make}")
    message(FATAL_ERROR "the fuzz build has no ${isa} kernel")
  endif()
  isa_flags("${fuzz_make}" fuzz_flags)
  if(NOT main_flags STREQUAL fuzz_flags)
    message(FATAL_ERROR "${isa}: main build [${main_flags}] but fuzz build [${fuzz_flags}]")
  endif()
  message(STATUS "${isa}: ${main_flags}")
endforeach()
file(REMOVE_RECURSE "${WORK}")
