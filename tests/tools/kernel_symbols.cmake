# Refuses a kernel object that defines a visible symbol outside its own namespace
# (kernel::<ns>).
#
#   cmake -DNM=<nm> -DKERNELS=<ns>=<object>|<ns>=<object>... -P kernel_symbols.cmake
#
# Each kernel is compiled with its own instruction-set flags. A weak or unique symbol it
# defines outside its namespace (a standard-library template instantiated in it, say) may be
# the copy the linker keeps for the whole program, and then runs on CPUs without those
# instructions. Local symbols are harmless; DW.ref.* are personality-routine references and
# .gomp_critical_user_* the locks of named critical sections (data, shared on purpose);
# __clang_call_terminate is clang's two-call helper for an exception that reaches a noexcept
# boundary (push, call __cxa_begin_catch, call std::terminate: the same code under any flags).
if(NOT NM OR NOT KERNELS)
  message(FATAL_ERROR "NM and KERNELS are required")
endif()
string(REPLACE "|" ";" kernels "${KERNELS}")
set(failures "")
set(checked 0)
foreach(entry IN LISTS kernels)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} ns)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 object)
  execute_process(COMMAND "${NM}" -C --defined-only "${object}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}: ${err}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>"
    if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.*)$")
      continue()
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # visible: upper-case types, and the weak and unique ones (w, v, u)
    if(NOT type MATCHES "^[A-Zuvw]$")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    if(name MATCHES "^kernel::${ns}::" OR name MATCHES "^DW\\.ref\\." OR
       name MATCHES "^\\.gomp_critical_user_" OR name STREQUAL "__clang_call_terminate")
      continue()
    endif()
    string(APPEND failures "  ${ns}: ${type} ${name}\n")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "kernel objects define symbols outside their namespace:\n${failures}")
endif()
message(STATUS "kernel objects: ${checked} visible symbols, all inside their namespaces")
