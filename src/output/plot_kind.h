// The name of a plot's kind as the image files describe it.
#pragma once

#include "rp/rp.h"

namespace rp_output {

/// "Recurrence Plot", "Cross Recurrence Plot" or "Joint Recurrence Plot".
inline const char* plot_kind_text(rptype type) {
  switch (type) {
    case CRP:
      return "Cross Recurrence Plot";
    case JRP:
      return "Joint Recurrence Plot";
    default:
      return "Recurrence Plot";
  }
}

}  // namespace rp_output
