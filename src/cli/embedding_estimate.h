// The command line's embedding estimate (--estimate-embedding FILE): checks, the tables file
// and the suggestion on the console.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "rqa/embedding.h"

/// True when --estimate-embedding is given and no -o, -r, -p, -q, --surrogates, --k2 or
/// --lacunarity asks for an analysis.
bool estimate_only(const run_settings& s);

/// Checks made before the data is read: a norm without distances between vectors is refused
/// (ERROR, false); --max-delay and the like without --estimate-embedding draw a WARNING.
bool check_embedding_settings(const run_settings& s);

/// Both tables with their header rows, tab-separated: delays (column, t, MI, ACF), an empty
/// line, dimensions (column, t, m, FNN, E1, E2); numbers at six significant digits.
std::string embedding_tables_text(const engine::embedding_result& r);

/// The console text of the suggestion for every column ('\n'-ended lines).
std::string embedding_suggestion_text(const run_settings& s, const engine::embedding_result& r);

/// Estimates every column of x, writes s.embedding_file and (unless -s) prints the suggestion.
/// False after an ERROR.
bool run_embedding_estimate(const run_settings& s, const std::vector<float>& x, int ncols);
