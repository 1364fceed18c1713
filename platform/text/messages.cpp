// The message table: our own wording, one plain sentence per code.
#include "platform/text/messages.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// A row pairs a code with its sentence. Both members are plain constants, so the compiler builds
// the table and can check it too. The text points to a string literal that lives as long as the
// program, so nothing has to free it.
struct Entry {
    // Being unsigned, the code sorts failures after successes. Read as a signed value, 0x80004005
    // would be -2147467259 and belong before 0, which would not match the order of the rows.
    DWORD code;
    const char* text;
};

// Sorted by code (as unsigned 32-bit values) for the binary search below.
constexpr Entry kTable[] = {
    // Success codes.
    {0x00000000, "The operation completed successfully."},
    {0x00000001, "The operation succeeded with a false or incomplete result."},
    {0x00030200, "The file was converted to a compound file that keeps its former contents in one stream."},
    {0x00030201, "The requested data is still downloading; try again later."},
    {0x00030202, "The requested data is still downloading; try again now."},
    {0x00030203, "The notification sink does not need to be called back again."},
    {0x00030204, "The changes were committed without consolidating the file, because it is open more than once."},
    {0x00030205, "The changes were committed but the file could not be consolidated."},
    {0x00030206, "The changes were committed; this file cannot be consolidated."},

    // Common failures (FACILITY_NULL).
    {0x8000000A, "The requested data is not available yet."},
    {0x80004001, "The function is not implemented."},
    {0x80004002, "The object does not support the requested interface."},
    {0x80004003, "A required pointer is null or not valid."},
    {0x80004004, "The operation was aborted."},
    {0x80004005, "The operation failed for an unspecified reason."},
    {0x8000FFFF, "The operation failed in an unexpected way."},

    // RPC facility.
    {0x80010106, "The threading model of this thread cannot be changed once it has been set."},

    // Dispatch facility.
    {0x80020001, "The interface identifier passed to the dispatch call is not supported."},
    {0x80020003, "The object has no member of that name or identifier, or it cannot be used this way."},
    {0x80020004, "A named parameter does not exist on this member."},
    {0x80020005, "A value has a type that cannot be converted to the type required."},
    {0x80020006, "The object does not know that name."},
    {0x80020007, "The member does not accept named arguments."},
    {0x80020008, "The variant type is not valid here."},
    {0x80020009, "The member raised an exception."},
    {0x8002000A, "The value is out of range for the type it is converted to."},
    {0x8002000B, "An array index or dimension is out of range."},
    {0x8002000C, "The locale identifier is not known."},
    {0x8002000D, "The array is locked and cannot be changed or destroyed."},
    {0x8002000E, "The number of arguments does not match what the member expects."},
    {0x8002000F, "A required argument was left out."},
    {0x80020010, "The called object is not valid for this call."},
    {0x80020011, "The object is not a collection."},
    {0x80020012, "A division by zero occurred."},
    {0x8002801C, "The type library registration could not be read or written."},
    {0x8002801D, "The type library is not registered."},
    {0x8002802B, "The element was not found in the type information."},
    {0x80029C4A, "The type library could not be loaded."},

    // Storage facility.
    {0x80030001, "The storage function cannot be carried out as requested."},
    {0x80030002, "The storage element or file could not be found."},
    {0x80030003, "The path to the file could not be found."},
    {0x80030004, "Too many files are open."},
    {0x80030005, "Access to the storage element or file is denied."},
    {0x80030006, "The storage object can no longer be used."},
    {0x80030008, "There is not enough memory to complete the storage operation."},
    {0x80030009, "A pointer passed to the storage function is not valid."},
    {0x80030012, "There are no more entries to return."},
    {0x80030013, "The medium is write-protected."},
    {0x80030019, "An error occurred while seeking in the file or stream."},
    {0x8003001D, "An error occurred while writing to the file."},
    {0x8003001E, "An error occurred while reading from the file."},
    {0x80030020, "The file is open elsewhere in a mode that excludes this access."},
    {0x80030021, "A region of the file is locked by another user."},
    {0x80030050, "The file or element already exists."},
    {0x80030057, "A parameter passed to the storage function is not valid."},
    {0x80030070, "There is not enough space on the medium to complete the operation."},
    {0x800300F0, "The property set does not match the one expected."},
    {0x800300FA, "The storage function ended abnormally."},
    {0x800300FB, "The file has a compound-file header that is not valid."},
    {0x800300FC, "The name is not valid for a storage element or file."},
    {0x800300FD, "An unexpected error occurred in the storage service."},
    {0x800300FE, "This storage function is not implemented."},
    {0x800300FF, "The combination of access flags is not valid."},
    {0x80030100, "The storage object is busy with another operation."},
    {0x80030101, "The storage has been changed since it was opened, so the commit cannot be made."},
    {0x80030102, "The storage object has been invalidated because its element was removed or replaced."},
    {0x80030103, "The storage could not be saved."},
    {0x80030104, "The compound file was written in an old format that is not supported."},
    {0x80030105, "The compound file was written by an older library that is not supported."},
    {0x80030106, "Sharing is required for this operation."},
    {0x80030107, "The storage is not based on a file."},
    {0x80030108, "The storage cannot be used while it is being marshalled."},
    {0x80030109, "The compound file is corrupt."},
    {0x80030110, "The storage was mapped at an unexpected base address."},
    {0x80030111, "The compound file is too large for its format."},
    {0x80030112, "The compound file is not in the simple format."},
    {0x80030201, "The file download was not completed."},
    {0x80030202, "The file download was stopped."},
    {0x80030305, "The copy protection check failed."},
    {0x80030306, "Authentication for copy-protected content failed."},
    {0x80030307, "The key for copy-protected content is missing."},
    {0x80030308, "The key for copy-protected content has not been established."},
    {0x80030309, "The sector is scrambled by copy protection and cannot be read."},
    {0x8003030A, "The region of the content does not match the region of the drive."},
    {0x8003030B, "The drive's region cannot be changed any more."},

    // Interface-specific codes (FACILITY_ITF).
    {0x80040007, "There is no object to save."},
    {0x80040110, "The class does not support aggregation."},
    {0x80040111, "The module does not provide the requested class."},
    {0x80040150, "The class registration could not be read from the registry."},
    {0x80040151, "The class registration could not be written to the registry."},
    {0x80040152, "A required registry key is missing."},
    {0x80040154, "The class is not registered."},
    {0x80040155, "The interface is not registered."},
    {0x800401F0, "The component runtime has not been initialised on this thread."},
    {0x800401F3, "The class identifier or program identifier is not valid."},
    {0x800401F4, "The interface identifier is not valid."},
    {0x800401F5, "The application was not found."},
    {0x800401F8, "The module that implements the class could not be found."},
    {0x800401F9, "The module that implements the class is damaged or lacks a required entry point."},

    // Win32 errors (FACILITY_WIN32).
    {0x80070001, "The function is not valid here."},
    {0x80070002, "The system cannot find the file."},
    {0x80070003, "The system cannot find the path."},
    {0x80070005, "Access is denied."},
    {0x80070006, "The handle is not valid."},
    {0x80070008, "There is not enough memory to carry out this command."},
    {0x8007000E, "There is not enough memory to complete this operation."},
    {0x80070020, "The file is being used by another process."},
    {0x80070021, "Part of the file is locked by another process."},
    {0x80070050, "The file exists."},
    {0x80070057, "A parameter is not valid."},
    {0x80070070, "There is not enough space on the disk."},
    {0x800700B7, "The file or key cannot be created because it already exists."},
    {0x800700EA, "More data is available than the buffer can hold."},
    {0x80070103, "There are no more items."},
    {0x800703F2, "The registry key is not valid."},
    {0x800703FA, "The registry key has been marked for deletion."},
    {0x800704C7, "The operation was cancelled."},
    {0x8007065E, "The data type of the value is not supported."},
};

// Compares neighbours only. That is enough: if each code is greater than the one before it, the
// whole table ascends and no code occurs twice. Being constexpr, it runs inside the static_assert
// below and costs nothing at run time.
constexpr bool TableIsSorted() {
    for (std::size_t i = 1; i < std::size(kTable); ++i) {
        // Equality fails as well as a wrong order. With two rows for 0x80070005 the search would
        // stop at the first, and the second text could not be reached.
        if (kTable[i - 1].code >= kTable[i].code) return false;
    }
    return true;
}
// A row put in the wrong place stops the build here instead of making lookups miss codes at run
// time. A row for 0x80070010, say, has to go between 0x8007000E and 0x80070020.
static_assert(TableIsSorted(), "the message table must be sorted by code without duplicates");

}  // namespace

// Finds the one row that could match by binary search, then confirms it. A miss returns before the
// output is touched, and HResultMessage then goes on to its numbered fallbacks.
bool SystemMessageText(HRESULT hr, std::string* text) {
    // The conversion keeps the 32 bits and changes only how they are read, so the negative HRESULT
    // E_FAIL becomes 0x80004005 and compares in the same order as the table.
    auto code = static_cast<DWORD>(hr);
    // lower_bound gives the first row whose code is not below the one wanted, which is not yet a
    // match: 0x80070004 has no row and lands on 0x80070005. The lambda takes the row first and the
    // plain code second, the order in which lower_bound calls it.
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), code,
                               [](const Entry& e, DWORD c) { return e.code < c; });
    // The end test has to come first. A code above the last row, such as 0xFFFFFFFF, gives the end
    // iterator, which must not be dereferenced. The second test turns away codes that fall in a
    // gap between rows.
    if (it == std::end(kTable) || it->code != code) return false;
    if (text != nullptr) *text = it->text;
    return true;
}

// Tries three forms in turn: the table's sentence, a number counted from 0x80040200, and the raw
// hexadecimal value. Because the table comes first, a row added inside the numbered range would
// win over its number. The result is never empty.
std::string HResultMessage(HRESULT hr) {
    std::string text;
    if (SystemMessageText(hr, &text)) return text;
    auto code = static_cast<DWORD>(hr);
    // Large enough for either format: "IDispatch error #65023" takes 22 characters and "Unknown
    // error 0xFFFFFFFF" takes 24, each plus the terminator. Check a longer wording against this
    // size, or snprintf will cut it off.
    char buffer[40];
    // The range starts one past 0x80040200, so the subtraction gives at least 1 and cannot wrap.
    // 0x80040201 becomes #1 and 0x8004FFFF becomes #65023, while 0x80040200 itself takes the other
    // branch.
    if (code >= 0x80040201u && code <= 0x8004FFFFu) {
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%u", static_cast<unsigned>(code - 0x80040200u));
    } else {
        // %X does not pad: 2, which has no row, gives "Unknown error 0x2", while 0x80004006 shows
        // all eight digits.
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%X", static_cast<unsigned>(code));
    }
    return buffer;
}

// HRESULT_FROM_WIN32 moves a positive error code into the 0x8007 range, where the table keeps its
// Win32 rows. Error 5 becomes 0x80070005 and reads "Access is denied."; 1630 is 0x65E in
// hexadecimal and finds the last row, 0x8007065E.
std::string Win32ErrorMessage(LONG err) { return HResultMessage(HRESULT_FROM_WIN32(err)); }
