// The arrays the compiled Python module takes and gives: float series in, NumPy arrays that own
// the engine's vectors out.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

namespace py = pybind11;

/// A series argument: converted to contiguous float32 where it is not already.
using float_array = py::array_t<float, py::array::c_style | py::array::forcecast>;

/// Hands a vector to NumPy without a copy: the array owns it through a capsule.
template <typename T>
py::array_t<T> to_numpy(std::vector<T>&& v) {
  auto* owned = new std::vector<T>(std::move(v));
  py::capsule free_it(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(owned->size())}, {sizeof(T)}, owned->data(),
                        free_it);
}
