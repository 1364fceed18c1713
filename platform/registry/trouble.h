// Trouble that the registry and the component runtime notice but that does
// not fail the call at hand (a system fragment skipped, a stale class
// registration passed over): said once per process on standard error.
#pragma once

#include <string>

// Writes "tarvix: TEXT" and a line feed to standard error, the first time
// this process reports `text`; later reports of the same text do nothing.
// Thread-safe.
void ReportOnce(const std::string& text);
