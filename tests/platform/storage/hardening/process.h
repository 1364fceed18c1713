// Starting helper programs from the tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hardening {

// The folder holding the running test binary (where the build puts every
// program of the tree).
std::string ProgramFolder();

// Starts argv[0] with the arguments; returns its process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv);

// Runs argv to its end, collecting standard output and error; returns the
// exit status, or -1 when it could not run or died from a signal.
int Run(const std::vector<std::string>& argv, std::string* out, std::string* err);

}  // namespace hardening
