# The Python package rpqa (and its former name rp, kept for one release), built two ways:
# - by CMake for the distribution's interpreter, with pybind11 and NumPy from the distribution:
#   RP_PYTHON defaults to ON when pybind11 and the Python development files are found, OFF
#   otherwise; -DRP_PYTHON=ON makes their absence an error. The module is for the system's
#   /usr/bin/python3 unless -DPython_EXECUTABLE=... names another interpreter.
# - by pip through scikit-build-core (pyproject.toml), which names the interpreter, brings
#   pybind11, builds the target rp_python and installs the component "python" into the wheel.

if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter the module is built for")
endif()

if(NOT DEFINED RP_PYTHON)
  find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
  if(Python_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(Python_FOUND AND pybind11_FOUND)
    set(rp_python_default ON)
  else()
    set(rp_python_default OFF)
    set(rp_python_missing TRUE)
  endif()
  option(RP_PYTHON "Build the Python module (needs pybind11 and the Python development files)"
         ${rp_python_default})
endif()

if(NOT RP_PYTHON)
  if(rp_python_missing)
    message(STATUS "rp: Python module: OFF (pybind11 or the Python development files not found; "
                   "install pybind11-dev python3-dev python3-numpy, then -DRP_PYTHON=ON)")
  else()
    message(STATUS "rp: Python module: OFF (RP_PYTHON=OFF)")
  endif()
  return()
endif()

find_package(Python 3 REQUIRED COMPONENTS Interpreter Development.Module)
find_package(pybind11 CONFIG REQUIRED)

# Debian's python3 finds packaged modules in /usr/lib/python3/dist-packages and locally
# installed ones in <prefix>/lib/python3.X/dist-packages; a wheel holds the packages at its top.
if(SKBUILD)
  set(rp_python_dir_default .)
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(rp_python_dir_default lib/python3/dist-packages)
else()
  set(rp_python_dir_default
      lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/dist-packages)
endif()
set(RP_PYTHON_INSTALL_DIR ${rp_python_dir_default} CACHE STRING
    "Folder under the install prefix that receives the Python packages rpqa and rp")

set(RP_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)
pybind11_add_module(rp_python MODULE NO_EXTRAS src/python/module.cpp src/python/analysis.cpp
                    src/python/sweep_analysis.cpp src/python/surrogate_analysis.cpp
                    src/python/network_binding.cpp src/python/profile_binding.cpp)
target_link_libraries(rp_python PRIVATE rpcore)
target_compile_definitions(rp_python PRIVATE RP_VERSION="${PROJECT_VERSION}")
set_target_properties(rp_python PROPERTIES
  OUTPUT_NAME _rp
  LIBRARY_OUTPUT_DIRECTORY ${RP_PYTHON_DIR}/rpqa)
# The Python files beside the extension, so that PYTHONPATH=<build>/python imports the package.
file(GLOB rp_python_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/python/rpqa/*.py)
foreach(f ${rp_python_files})
  get_filename_component(name ${f} NAME)
  configure_file(${f} ${RP_PYTHON_DIR}/rpqa/${name} COPYONLY)
endforeach()
configure_file(src/python/compat/rp/__init__.py ${RP_PYTHON_DIR}/rp/__init__.py COPYONLY)

install(TARGETS rp_python LIBRARY DESTINATION ${RP_PYTHON_INSTALL_DIR}/rpqa COMPONENT python)
install(FILES ${rp_python_files} DESTINATION ${RP_PYTHON_INSTALL_DIR}/rpqa COMPONENT python)
install(FILES src/python/compat/rp/__init__.py DESTINATION ${RP_PYTHON_INSTALL_DIR}/rp
        COMPONENT python)

message(STATUS "rp: Python module: ON (Python ${Python_VERSION} at ${Python_EXECUTABLE}, "
               "pybind11 ${pybind11_VERSION}); import from ${RP_PYTHON_DIR}, installs into "
               "${CMAKE_INSTALL_PREFIX}/${RP_PYTHON_INSTALL_DIR}")
