// Groups of changes of an open file: every change the editor makes to a
// file's content runs inside InOneGroup, one group of the library's
// (ISSFile2's BeginChanges, EndChanges, AbandonChanges), so that the file
// holds all of it or none of it, in memory and on disk. The editor's undo
// history (editor/UndoHistory.h) follows these groups through the one
// watcher the process may have: a change made through InOneGroup (the typed
// value edits, ReplaceContent, the imports, the byte editor's applied edits)
// is undoable while the command's watch is set.
#pragma once

#include <functional>

#include "library/TARVIXLib_TLB.h"

// Follows the outermost groups InOneGroup runs (a group inside another is
// part of it).
class TGroupWatcher {
public:
    virtual ~TGroupWatcher() = default;
    // Called once a group of `file` has begun, before its step runs. An
    // exception refuses the group: it is abandoned and the exception goes on.
    virtual void GroupBegun(ISSFile* file) = 0;
    // Called after the group's end made its changes durable. An exception
    // goes on to InOneGroup's caller; the changes stay.
    virtual void GroupEnded(ISSFile* file) = 0;
    // Called after the group was abandoned (its step or its end failed):
    // the file is as before it. Must not throw.
    virtual void GroupAbandoned(ISSFile* file) noexcept = 0;
};

// Makes `watcher` (null: none) the one that follows the groups; returns the
// one before. The caller keeps it alive while it is set.
TGroupWatcher* SetGroupWatcher(TGroupWatcher* watcher);

// Runs `step` as one group of changes of `file`. When `step` throws, the
// group is abandoned, so the file is as it was (seek positions back), and
// the exception goes on; when the group's end fails, its EOleError
// (editor/OleError.h) is thrown and the file is as it was. Inside another
// group of the same file it joins that group.
void InOneGroup(ISSFile* file, const std::function<void()>& step);
