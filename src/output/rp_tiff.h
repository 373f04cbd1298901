// The TIFF image writer's own text, which each image records.
#pragma once

#include <string>

namespace rp_output {

/// The TIFF Software tag: the writer's title, revision and date, and the attribution.
std::string tiff_software_text();

}  // namespace rp_output
