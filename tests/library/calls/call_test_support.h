// What the kill and full-disk tests of the library's calls share: a folder
// with the two files of the call table in their starting state, the runner
// program, strace, and the state of the files as the engine reads them.
#pragma once

#include <string>
#include <vector>

#include "tests/library/library_fixture.h"

namespace library_calls {

// `state` with the line of file `name` taken from `other` (the states of
// CallFolder::State).
std::string WithFileFrom(const std::string& state, const std::string& other, const std::string& name);

// Where two states first differ, with a little of each around it.
std::string Difference(const std::string& a, const std::string& b);

// The number in environment variable `name`, or `fallback`.
long EnvNumber(const char* name, long fallback);

// The folder of one call's test: the starting files are made once, kept in
// "base/", and put back into the folder before every run.
class CallFolder {
public:
    // Makes the starting files through the runner; an empty string, or what
    // went wrong.
    std::string Make();
    // Puts the starting files back and removes every other file.
    void Restore() const;
    const std::string& path() const { return files_.path(); }

    // The state of every compound file in the folder (main.cfb, other.cfb,
    // switched<i>.cfb), as the engine reads it: names, types, classes, state
    // bits and bytes; times are not part of it. A file that cannot be opened
    // is named with its failure.
    std::string State() const;
    // "" when each compound file of the folder passes cfbtool check and
    // olefile reads the same tree as the engine; else what is wrong.
    std::string Soundness() const;

private:
    TempDir files_{"tarvix-calls"};
};

// The runner with these arguments after the folder (call_runner.cpp), under
// strace with `strace_options` when they are given. The exit status (-1
// when it died from a signal); its standard output in *out.
int RunRunner(const CallFolder& folder, const std::vector<std::string>& arguments,
              const std::vector<std::string>& strace_options, std::string* out);

// The path of the runner program.
std::string RunnerPath();
// Whether strace is there and may trace.
bool StraceWorks();
inline const std::string kStracePath = STRACE_PATH;

// The system calls that change a file, which the tests kill or fail (the
// engine writes with pwrite; plain writes go to pipes and the log).
inline const std::vector<std::string> kChangingSystemCalls = {"pwrite64",  "pwritev", "fsync",     "fdatasync",
                                                              "ftruncate", "fallocate", "rename",  "renameat2",
                                                              "unlink",    "link"};

}  // namespace library_calls
