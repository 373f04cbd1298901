// Outputs that would overwrite one another or the data they are made from.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

/// One text to print after "ERROR: " for each output file (-r, -p, -q, -o, --estimate-embedding,
/// the surrogate files, --lacunarity, --profile, in that order) that is the file of an earlier output or of a data file (-i, -j): the same name, or, for
/// files that exist, the same file by device and inode (links, "./" and ".." forms). Only
/// regular files and names still to be created take part; devices, pipes and folders are
/// left to the writers. Empty when every output has a file of its own.
std::vector<std::string> shared_output_files(const run_settings& s);
