// One run of the program, from the command line to the last output file.
#pragma once

/// Does everything `main` does and returns the exit status: 0 on success and for the usage
/// and version texts, 1 after any ERROR, 2 for a faulty command line.
int rp_main(int argc, char* argv[]);
