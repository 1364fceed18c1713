// library_call_runner: makes one of the library's changing calls, by name
// through IDispatch, in a process of its own, for the tests that kill or
// starve it (call_table.h has the calls).
//
//   library_call_runner FOLDER make
//       makes FOLDER/main.cfb and FOLDER/other.cfb;
//   library_call_runner FOLDER CALL FIRST COUNT [LOG [check]]
//       opens both files and runs iterations FIRST to FIRST + COUNT - 1 of
//       CALL, appending "B i" to LOG before iteration i and "E i" after it
//       ("-": no log). With "check", a failing iteration also compares what
//       both files hold in memory (and the position of the stream the call
//       works on) with what they held before it, and says "memory kept",
//       "memory kept in main.cfb" (only other.cfb changed) or "memory
//       changed".
//
// Exit status: 0 when every iteration succeeded; 2 after a failing one,
// with "failed 0x<HRESULT>" (and "memory kept"/"memory changed") on
// standard output; 3 when the run itself could not be set up.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/com/com.h"
#include "tests/library/calls/call_table.h"

namespace {

void Log(int fd, char kind, int i) {
    if (fd < 0) return;
    const std::string line = std::string(1, kind) + " " + std::to_string(i) + "\n";
    if (write(fd, line.data(), line.size()) < 0) std::perror("log");
}

// What main.cfb holds in memory, seen through the library.
std::string MainState(library_calls::OpenFiles& files) {
    std::string state;
    const HRESULT hr = library_calls::StorageState(files.root.get(), "Data", files.data.get(), &state);
    return SUCCEEDED(hr) ? state : "unreadable";
}

// What both files hold in memory.
std::string MemoryState(library_calls::OpenFiles& files) {
    std::string other;
    const HRESULT hr = library_calls::StorageState(files.other_root.get(), {}, nullptr, &other);
    return MainState(files) + "|" + (SUCCEEDED(hr) ? other : "unreadable");
}

int Run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: library_call_runner FOLDER make | FOLDER CALL FIRST COUNT [LOG [check]]\n");
        return 3;
    }
    const std::string folder = argv[1];
    const std::string command = argv[2];
    if (command == "make") {
        const HRESULT hr = library_calls::MakeFiles(folder);
        if (FAILED(hr)) std::printf("failed 0x%08X\n", static_cast<unsigned>(hr));
        return FAILED(hr) ? 3 : 0;
    }
    const library_calls::Call* call = library_calls::FindCall(command);
    if (call == nullptr || argc < 5) {
        std::fprintf(stderr, "no call named %s\n", command.c_str());
        return 3;
    }
    const int first = std::stoi(argv[3]);
    const int count = std::stoi(argv[4]);
    const std::string log_path = argc > 5 ? argv[5] : "-";
    const bool check = argc > 6 && std::string(argv[6]) == "check";
    const int log = log_path == "-" ? -1 : open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    library_calls::OpenFiles files;
    if (HRESULT hr = library_calls::Open(folder, &files); FAILED(hr)) {
        std::printf("cannot open the files: 0x%08X\n", static_cast<unsigned>(hr));
        return 3;
    }
    for (int i = first; i < first + count; ++i) {
        if (call->on_stream && FAILED(library_calls::PlaceData(files))) return 3;
        const std::string before = check ? MemoryState(files) : std::string();
        const std::string main_before = check ? MainState(files) : std::string();
        Log(log, 'B', i);
        const HRESULT hr = call->run(files, i);
        if (FAILED(hr)) {
            std::printf("failed 0x%08X\n", static_cast<unsigned>(hr));
            if (check) {
                const std::string after = MemoryState(files);
                std::printf("memory %s\n", after == before                   ? "kept"
                                            : MainState(files) == main_before ? "kept in main.cfb"
                                                                              : "changed");
                if (after != before) {
                    std::size_t at = 0;
                    while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
                    const std::size_t from = at > 60 ? at - 60 : 0;
                    std::printf("before: ...%s\nafter:  ...%s\n", before.substr(from, 120).c_str(),
                                after.substr(from, 120).c_str());
                }
            }
            return 2;
        }
        Log(log, 'E', i);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (FAILED(CoInitialize(nullptr))) return 3;
    const int status = Run(argc, argv);
    CoUninitialize();
    return status;
}
