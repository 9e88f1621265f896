// The sample tables the main program writes on its first run: real dBase files (customers with
// a check, an LED, a logo, a memo and a country looked up in a second table; orders; parts).
#pragma once
#include <string>

// Writes the sample tables into dir where they are missing. A customer table written by an
// older program (without the credit and logo fields) is rebuilt with them, record for record,
// keeping every value and deletion mark; the old files move to a "before-upgrade" folder beside
// it. Returns a line for the status bar when it upgraded something, else "".
std::string WriteSampleTables(const std::string& dir);
