// The Python module's diagonal-wise recurrence profile: _rp.diagonal_profile.
#pragma once

#include <pybind11/pybind11.h>

/// Adds diagonal_profile() to the module.
void bind_profile(pybind11::module_& mod);
