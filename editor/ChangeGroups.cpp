/*
 * Wraps a step in one library group: begin, run, then end, or abandon when something throws. The
 * watcher is picked once, before the depth count rises, so a nested group stays silent and each
 * outermost group reports to one watcher from begin to end.
 */
#include "editor/ChangeGroups.h"

#include "editor/OleError.h"
#include "platform/base/com_ptr.h"

namespace {

TGroupWatcher* gWatcher = nullptr;
// How deep the groups InOneGroup runs are nested.
int gDepth = 0;

class TDepth {
public:
    TDepth() { ++gDepth; }
    ~TDepth() { --gDepth; }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;
};

}  // namespace

TGroupWatcher* SetGroupWatcher(TGroupWatcher* watcher) {
    TGroupWatcher* before = gWatcher;
    gWatcher = watcher;
    return before;
}

void InOneGroup(ISSFile* file, const std::function<void()>& step) {
    ComPtr<ISSFile2> groups;
    OleCheck(ComPtr<ISSFile>::Share(file).As(IID_ISSFile2, &groups));
    TGroupWatcher* const watcher = gDepth == 0 ? gWatcher : nullptr;
    const TDepth depth;
    OleCheck(groups->BeginChanges());
    try {
        // Inside the try: a watcher that throws here has the group abandoned before the step runs.
        if (watcher != nullptr) watcher->GroupBegun(file);
        step();
    } catch (...) {
        // The first failure is the one reported; the group's end then
        // answers that it was abandoned.
        Succeeded(groups->AbandonChanges());
        Succeeded(groups->EndChanges());
        if (watcher != nullptr) watcher->GroupAbandoned(file);
        throw;
    }
    const HRESULT ended = groups->EndChanges();
    if (FAILED(ended)) {
        if (watcher != nullptr) watcher->GroupAbandoned(file);
        OleCheck(ended);
    }
    // Outside the try, as the changes already stand.
    if (watcher != nullptr) watcher->GroupEnded(file);
}
