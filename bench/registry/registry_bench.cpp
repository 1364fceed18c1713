// registry_bench [--quick]
//
// Prints, as medians and ratios:
//   - registering Tarvix (tarvix-regsvr, a process of its own, and
//     DllRegisterServer within this process) into a hive of 30,000 keys
//     against into an empty hive;
//   - one change (a value set outside a batch, saved before the call
//     returns) in a hive of 300,000 keys against one of 300 keys, beside
//     the floor: writing and syncing a file of the large hive's size.
// The registries are folders inside the build tree, made afresh.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A fresh registry folder inside the build tree, made the current one,
// with `keys` keys under HKEY_CLASSES_ROOT (as many more below HKCU for the
// change row, when `in_user`), each with a default value, saved in one batch.
std::string FreshRegistry(const std::string& name, int keys, bool in_user) {
    const std::string folder = std::string(BENCH_REGISTRY_FOLDER) + "/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("TARVIX_REGISTRY_DIR", folder.c_str(), 1);
    const HKEY root = in_user ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
    RegBeginBatch();
    for (int i = 0; i < keys; ++i) {
        char16_t path[64];
        const std::string text = "CLSID\\{" + std::to_string(10000000 + i) + "-0000-0000-0000-000000000000}";
        for (std::size_t c = 0; c <= text.size(); ++c) path[c] = static_cast<char16_t>(text[c]);
        RegSetString(root, path, nullptr, u"Some Class of another program");
    }
    if (RegEndBatch() != ERROR_SUCCESS) {
        std::fprintf(stderr, "registry_bench: cannot fill %s: %s\n", folder.c_str(), RegLastErrorText().c_str());
        std::exit(1);
    }
    return folder;
}

void RegisterInProcess() {
    void* module = dlopen(TARVIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    auto* entry = module != nullptr ? reinterpret_cast<DllRegisterServerFunc>(dlsym(module, "DllRegisterServer"))
                                    : nullptr;
    if (entry == nullptr || FAILED(entry())) {
        std::fprintf(stderr, "registry_bench: DllRegisterServer failed: %s\n", RegLastErrorText().c_str());
        std::exit(1);
    }
    dlclose(module);
}

void RegisterWithTool() {
    const std::string command = std::string(REGSVR_PATH) + " " + TARVIX_LIBRARY_PATH + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "registry_bench: %s failed\n", command.c_str());
        std::exit(1);
    }
}

std::uintmax_t FolderBytes(const std::string& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".reg") bytes += entry.file_size();
    return bytes;
}

// The floor of saving a hive of `bytes`: writing them to a new file,
// syncing it and renaming it over the old one.
void WriteAndSync(const std::string& folder, const std::string& bytes) {
    const std::string path = folder + "/floor.tmp";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
        std::exit(1);
    close(fd);
    std::filesystem::rename(path, folder + "/floor.dat");
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int runs = quick ? 5 : 15;
    CoInitialize(nullptr);
    std::printf("registry_bench (%s, medians of %d runs)\n\n", quick ? "quick" : "full", runs);

    std::printf("Registering Tarvix (runs alternate between the two hives, so that the machine's load\n"
                "weighs on both alike)\n");
    const std::string empty_folder = FreshRegistry("empty", 0, false);
    const std::string large_folder_reg = FreshRegistry("large", 30000, false);
    const std::uintmax_t large_bytes = FolderBytes(large_folder_reg);
    for (const bool tool : {true, false}) {
        std::vector<double> empty;
        std::vector<double> large;
        for (int i = 0; i <= runs; ++i) {
            for (const std::string* folder : {&empty_folder, &large_folder_reg}) {
                setenv("TARVIX_REGISTRY_DIR", folder->c_str(), 1);
                const auto start = Clock::now();
                tool ? RegisterWithTool() : RegisterInProcess();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (i != 0) (folder == &empty_folder ? empty : large).push_back(ms);  // the first run warms up
            }
        }
        std::sort(empty.begin(), empty.end());
        std::sort(large.begin(), large.end());
        const double empty_ms = empty[empty.size() / 2];
        const double large_ms = large[large.size() / 2];
        std::printf("  %-36s empty %8.2f ms   30,000 keys (%.1f MiB) %8.2f ms   ratio %.2fx (target 3x)\n",
                    tool ? "tarvix-regsvr libtarvix.so.1" : "DllRegisterServer in process", empty_ms,
                    static_cast<double>(large_bytes) / (1 << 20), large_ms, large_ms / empty_ms);
    }

    std::printf("\nOne change outside a batch (saved before the call returns)\n");
    double small_ms = 0;
    double large_ms = 0;
    std::string large_folder;
    for (const int keys : {300, 300000}) {
        const std::string folder = FreshRegistry(keys == 300 ? "small-change" : "large-change", keys, true);
        int round = 0;
        const double ms = MedianMs(runs, [&] {
            const std::u16string value = u"value " + std::u16string(1, static_cast<char16_t>(u'a' + round++ % 26));
            if (RegSetString(HKEY_CURRENT_USER, u"Bench", u"Changed", value) != ERROR_SUCCESS) std::exit(1);
        });
        (keys == 300 ? small_ms : large_ms) = ms;
        if (keys != 300) large_folder = folder;
    }
    const std::uintmax_t bytes = FolderBytes(large_folder);
    const std::string data(bytes, 'x');
    const double floor_ms = MedianMs(runs, [&] { WriteAndSync(large_folder, data); });
    std::printf("  300 keys %8.2f ms   300,000 keys (%.1f MiB) %8.2f ms   ratio %.1fx\n", small_ms,
                static_cast<double>(bytes) / (1 << 20), large_ms, large_ms / small_ms);
    std::printf("  floor: writing and syncing %.1f MiB %8.2f ms; the large change is %.2fx of it\n",
                static_cast<double>(bytes) / (1 << 20), floor_ms, large_ms / floor_ms);
    CoUninitialize();
    std::filesystem::remove_all(BENCH_REGISTRY_FOLDER);
    return 0;
}
