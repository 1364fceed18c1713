// The writer of the kill test: applies random operations to an existing
// compound file until it is killed. Before each operation it appends
// "B <n>" to the log and after it "E <n>" through an unbuffered stream, so
// the log survives SIGKILL exactly as far as the process got.
//
//   storage_kill_writer FILE LOG SEED CHECK_WHOLE_UP_TO [groups]
//
// With "groups", each numbered step is a group of changes (KillPlan::
// NextGroup) between StgBeginChanges and StgEndChanges, abandoned as the
// plan says.
// The operations come from the seed and the file's content at start, so the
// harness can regenerate them. Every 40 operations the file is closed and
// reopened; every open checks the file whole when it holds at most
// CHECK_WHOLE_UP_TO sectors (0: it opens as a large file does, every sector
// it held reserved). Exit status 3 reports an operation that failed
// ("F <n> <code>").
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/file_system.h"
#include "tests/platform/storage/hardening/kill_plan.h"

namespace {

void Log(std::FILE* log, const std::string& line) {
    const std::string text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), log) != text.size()) std::_Exit(4);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace hardening;
    if (argc != 5 && argc != 6) return 2;
    const bool groups = argc == 6 && std::string(argv[5]) == "groups";
    const std::string file = argv[1];
    const std::uint64_t check_whole_up_to = std::strtoull(argv[4], nullptr, 10);
    const auto open = [&](ComPtr<IStorage>* root) {
        return storage::OpenCompoundFile(storage::DefaultFileSystem(), file, kReadWrite, check_whole_up_to,
                                         root->Out());
    };
    std::FILE* log = std::fopen(argv[2], "a");
    if (!log) return 2;
    std::setvbuf(log, nullptr, _IONBF, 0);

    ComPtr<IStorage> root;
    HRESULT hr = open(&root);
    Model model;
    std::string problem;
    if (SUCCEEDED(hr)) hr = ReadTree(root.get(), &model.root, &problem);
    if (FAILED(hr)) {
        Log(log, "F start " + HrText(hr) + " " + problem);
        return 3;
    }
    AssignIds(&model);
    KillPlan plan(std::strtoull(argv[3], nullptr, 10), std::move(model));
    for (std::uint64_t n = 1;; ++n) {
        if (groups) {
            const KillPlan::Group group = plan.NextGroup();
            Log(log, "B " + std::to_string(n));
            hr = StgBeginChanges(root.get());
            for (const Operation& op : group.ops) {
                if (FAILED(hr)) break;
                hr = ApplyToEngine(root.get(), op);
                if (FAILED(hr)) Log(log, "F " + std::to_string(n) + " " + HrText(hr) + " " + Describe(op));
            }
            if (SUCCEEDED(hr) && group.abandoned) hr = StgAbandonChanges(root.get());
            if (SUCCEEDED(hr)) {
                hr = StgEndChanges(root.get());
                if (hr == (group.abandoned ? E_ABORT : S_OK)) hr = S_OK;
                else if (SUCCEEDED(hr)) hr = E_FAIL;
            }
            if (FAILED(hr)) {
                Log(log, "F " + std::to_string(n) + " group " + HrText(hr));
                return 3;
            }
        } else {
            const Operation op = plan.Next();
            Log(log, "B " + std::to_string(n));
            hr = ApplyToEngine(root.get(), op);
            if (FAILED(hr)) {
                Log(log, "F " + std::to_string(n) + " " + HrText(hr) + " " + Describe(op));
                return 3;
            }
        }
        Log(log, "E " + std::to_string(n));
        if (n % 40 == 0) {
            root.Reset();
            hr = open(&root);
            if (FAILED(hr)) {
                Log(log, "F reopen " + HrText(hr));
                return 3;
            }
        }
    }
}
