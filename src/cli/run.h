// One run of the program, from the command line to the last output file.
#pragma once

struct rp_scanner;
struct sweep_spreader;

/// Does everything `main` does and returns the exit status: 0 on success and for the usage
/// and version texts, 1 after any ERROR, 2 for a faulty command line.
/// `scanner`, when given, runs the plot's scan in place of the engine's kernels (a driver that
/// spreads it over processes); `sweeps`, when given, runs the units of a sweep (--window,
/// --thresholds) likewise. Everything else, every byte shown or written, stays the same.
int rp_main(int argc, char* argv[], const rp_scanner* scanner = nullptr,
            const sweep_spreader* sweeps = nullptr);
