// The changing calls of the library, each driven by name through IDispatch
// as a script drives it, for the tests that kill or starve a process in the
// middle of one (call_kill_test.cpp, call_full_disk_test.cpp) and for the
// program that makes the calls (call_runner.cpp).
//
// Every call works on a folder holding two compound files, "main.cfb" and
// "other.cfb", as MakeFiles leaves them. Iteration i (from 1) of a call
// changes the files in a way of its own, so that running iterations 1 to n
// in turn gives n + 1 distinct states; a call across files also changes
// "other.cfb", and SwitchToFile makes "switched<i>.cfb".
#pragma once

#include <string>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/base/com_ptr.h"

namespace library_calls {

// What a call runs on: the two files open through SSFile objects, their
// roots, and the stream "Data" of main.cfb, open and at position 100, for
// the stream members.
struct OpenFiles {
    std::string folder;
    ComPtr<IDispatch> file;
    ComPtr<IDispatch> root;
    ComPtr<IDispatch> other_file;
    ComPtr<IDispatch> other_root;
    ComPtr<IDispatch> data;  // main.cfb's stream "Data"
};

struct Call {
    const char* name;
    // Runs iteration i; the HRESULT of the one changing member it calls (the
    // members that only open or find what it needs have succeeded first).
    HRESULT (*run)(OpenFiles& files, int i);
    bool on_stream;  // a member of the stream "Data": its position counts
    // Moves an element from main.cfb into other.cfb: the destination's
    // change is made durable first, so a kill in between leaves the element
    // in both files (never in neither), a third state that is sound.
    bool moves_across = false;
};

// Every changing member of SSFile, SSStorage and SSStream, each a row or
// more (by name, at the position, within a file and across files).
const std::vector<Call>& Calls();
// Null when there is no call of that name.
const Call* FindCall(const std::string& name);

// Makes main.cfb and other.cfb in `folder` through the library, replacing
// any; S_OK or the first failure.
HRESULT MakeFiles(const std::string& folder);
// Opens both files through new SSFile objects and main.cfb's "Data" stream
// (at position 100). S_OK or the first failure.
HRESULT Open(const std::string& folder, OpenFiles* files);
// Puts the stream "Data" back at position 100 (nothing changes).
HRESULT PlaceData(OpenFiles& files);

// IDispatch by name: a method (or a property get, or put) with the
// arguments in the caller's order; *result may be null.
HRESULT Invoke(IDispatch* object, const char16_t* member, WORD flags, std::vector<VARIANT> args,
               VARIANT* result = nullptr);
// The object a call returned (VT_DISPATCH), with the caller's reference.
ComPtr<IDispatch> TakeObject(VARIANT* result);

// The state of a stream object: its position and every byte, read through
// the object and the position put back.
HRESULT StreamState(IDispatch* stream, std::string* out);
// The state of a storage as the library shows it: every element below it
// (type, name, class, state bits, bytes), streams open elsewhere (which the
// library cannot open a second time) read through `open_stream` when it
// names them.
HRESULT StorageState(IDispatch* storage, const std::string& open_name, IDispatch* open_stream, std::string* out);

}  // namespace library_calls
