// The program's title, usage text and version text.
#pragma once

#include <string>

/// Version shown by the usage text, as a revision keyword text.
extern const char* const kUsageKeywords;
/// Version shown by -V, as a revision keyword text.
extern const char* const kVersionKeywords;

/// "1.13z (2006/03/09 12:00:00)" from "$Revision: 1.13z $($Date: 2006/03/09 12:00:00 $)":
/// drops every '$', the first 10 characters, the "Date: " and the blank before ")".
std::string versionString(std::string keywords);

/// The whole usage text, lines ended by '\n'.
std::string usage_text();

/// The whole version text, two lines ended by '\n'.
std::string version_text();

/// --help: the usage text, then every long option, lines ended by '\n'.
std::string help_text();

/// --version: the version text, then the usage text's version and the TIFF images' Software
/// text, each on its own line.
std::string versions_text();

/// Prints the usage text on stderr and flushes.
void usage();
