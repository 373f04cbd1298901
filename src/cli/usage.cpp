/*
 * Builds the program's usage, help and version texts. The two keyword constants pass through
 * versionString, which strips the revision markup, and the results are set into the fixed text.
 * The longer texts are made from the shorter ones: help_text extends usage_text, and versions_text
 * extends version_text. The functions return strings, and only usage() prints.
 */
#include "cli/usage.h"

#include <iostream>

#include "cli/options.h"
#include "output/rp_tiff.h"

// The two constants differ on purpose of use: the usage text shows 1.13z2 and -V shows 1.13z, so
// they cannot be merged without changing one of the outputs. Both must keep this layout, because
// versionString cuts the start by position.
const char* const kUsageKeywords = "$Revision: 1.13z2 $($Date: 2006/03/09 12:00:00 $)";
const char* const kVersionKeywords = "$Revision: 1.13z $($Date: 2006/03/09 12:00:00 $)";

std::string versionString(std::string keywords) {
  std::string s;
  for (const char c : keywords) {
    if (c != '$') s += c;
  }
  // Counts on the '$' signs being gone already; with them still in place the cut would fall one
  // character short.
  s.erase(0, 10);  // "Revision: "
  const std::size_t date = s.find("Date");
  // The test is needed because erase throws when it is given npos as the position.
  if (date != std::string::npos) s.erase(date, 6);  // "Date: "
  const std::size_t close = s.find(" )");
  // Removes the blank alone and keeps the bracket. The blank between the version and the opening
  // bracket does not match.
  if (close != std::string::npos) s.erase(close, 1);
  return s;
}

std::string usage_text() {
  return "Velmora, version " + versionString(kUsageKeywords) +
         "\n"
         "\n"
         "usage:\n"
         "  rp [options]\n"
         "\n"
         "options:\n"
         "    -i <string>   data filename (input)\n"
         "    -j <string>   filename of additional data for CRP/JRP (input)\n"
         "    -J            compute JRP instead of default CRP (only if 2nd data is given)\n"
         "    -r <string>   filename recurrence plot (output)\n"
         "    -o <string>   filename RQA measures (output)\n"
         "    -p <string>   filename histogramme diagonal line lengths (output)\n"
         "    -q <string>   filename histogramme vertical line lengths (output)\n"
         "    -c            cummulative histogramme\n"
         "    -f <string>   format for recurrence plot file (ASCII, TIF), default=ASCII\n"
         "    -n <string>   distance norm (EUCLIDEAN, MAX, MIN, OP, RR), default=EUCLIDEAN\n"
         "    -m <number>   embedding dimension, default=1\n"
         "    -t <number>   embedding delay, default=1\n"
         "    -e <number>   threshold, default=1 (if negative, a distance plot will be created)\n"
         "    -l <number>   minimal diagonal line, default=2\n"
         "    -v <number>   minimal vertical line, default=2\n"
         "    -w <number>   Theiler corrector, default=1\n"
         "    -D <string>   delimiter in data file, default=TAB\n"
         "    -d <string>   delimiter for RQA file, default=TAB\n"
         "    -s            silent (no messages displayed)\n"
         "    -V            print version information\n"
         "    -h            print this help text\n"
         "\n";
}

std::string version_text() {
  return "Velmora, version " + versionString(kVersionKeywords) +
         "\n"
         "Recurrence plots and recurrence quantification analysis of time series.\n";
}

std::string help_text() {
  // The additional formats and norms are appended here, which leaves the usage text itself
  // unchanged.
  return usage_text() +
         "more keywords:\n"
         "    -f PNG        PNG picture of the recurrence plot (see --picture and below)\n"
         "    -n COR, COS, TAN  correlation, cosine or Tanimoto distance\n"
         "\n" +
         long_options_text();
}

std::string versions_text() {
  return version_text() + "Usage text: version " + versionString(kUsageKeywords) + "\n" +
         "TIFF images: " + rp_output::tiff_software_text() + "\n";
}

void usage() { std::cerr << usage_text() << std::flush; }
