// The Python module's recurrence networks: _rp.network and the adjacency it returns.
#pragma once

#include <pybind11/pybind11.h>

/// Adds network() and the adjacency class to the module.
void bind_network(pybind11::module_& mod);
