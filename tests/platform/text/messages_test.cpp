/*
 * Checks how HRESULT and Win32 error codes turn into text a user can read. SystemMessageText looks
 * a code up and reports whether it has a text of its own; HResultMessage returns that text or
 * builds a fallback from the number; Win32ErrorMessage does the same for a plain Win32 error after
 * mapping it to an HRESULT. One test walks the list from KnownCodes, and another scans the source
 * of the HRESULT header, so a code can be covered without being listed by hand. The remaining
 * tests pin pairs that must differ, codes without text and the exact fallback wording.
 */
#include "platform/text/messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Every code of platform/base/hresult.h, the unnamed DVD copy-protection
// storage codes, and the FACILITY_WIN32 codes the registry can return.
std::vector<HRESULT> KnownCodes() {
    std::vector<HRESULT> codes = {
        S_OK, S_FALSE, E_UNEXPECTED, E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_ABORT, E_FAIL, E_PENDING,
        E_ACCESSDENIED, E_HANDLE, E_OUTOFMEMORY, E_INVALIDARG,
        STG_E_INVALIDFUNCTION, STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_TOOMANYOPENFILES,
        STG_E_ACCESSDENIED, STG_E_INVALIDHANDLE, STG_E_INSUFFICIENTMEMORY, STG_E_INVALIDPOINTER,
        STG_E_NOMOREFILES, STG_E_DISKISWRITEPROTECTED, STG_E_SEEKERROR, STG_E_WRITEFAULT, STG_E_READFAULT,
        STG_E_SHAREVIOLATION, STG_E_LOCKVIOLATION, STG_E_FILEALREADYEXISTS, STG_E_INVALIDPARAMETER,
        STG_E_MEDIUMFULL, STG_E_PROPSETMISMATCHED, STG_E_ABNORMALAPIEXIT, STG_E_INVALIDHEADER,
        STG_E_INVALIDNAME, STG_E_UNKNOWN, STG_E_UNIMPLEMENTEDFUNCTION, STG_E_INVALIDFLAG, STG_E_INUSE,
        STG_E_NOTCURRENT, STG_E_REVERTED, STG_E_CANTSAVE, STG_E_OLDFORMAT, STG_E_OLDDLL, STG_E_SHAREREQUIRED,
        STG_E_NOTFILEBASEDSTORAGE, STG_E_EXTANTMARSHALLINGS, STG_E_DOCFILECORRUPT, STG_E_BADBASEADDRESS,
        STG_E_DOCFILETOOLARGE, STG_E_NOTSIMPLEFORMAT, STG_E_INCOMPLETE, STG_E_TERMINATED,
        STG_S_CONVERTED, STG_S_BLOCK, STG_S_RETRYNOW, STG_S_MONITORING, STG_S_MULTIPLEOPENS,
        STG_S_CONSOLIDATIONFAILED, STG_S_CANNOTCONSOLIDATE,
        DISP_E_UNKNOWNINTERFACE, DISP_E_MEMBERNOTFOUND, DISP_E_PARAMNOTFOUND, DISP_E_TYPEMISMATCH,
        DISP_E_UNKNOWNNAME, DISP_E_NONAMEDARGS, DISP_E_BADVARTYPE, DISP_E_EXCEPTION, DISP_E_OVERFLOW,
        DISP_E_BADINDEX, DISP_E_UNKNOWNLCID, DISP_E_ARRAYISLOCKED, DISP_E_BADPARAMCOUNT,
        DISP_E_PARAMNOTOPTIONAL, DISP_E_BADCALLEE, DISP_E_NOTACOLLECTION, DISP_E_DIVBYZERO,
        TYPE_E_ELEMENTNOTFOUND, TYPE_E_CANTLOADLIBRARY, TYPE_E_LIBNOTREGISTERED, TYPE_E_REGISTRYACCESS,
        OLE_E_BLANK, CLASS_E_NOAGGREGATION, CLASS_E_CLASSNOTAVAILABLE,
        REGDB_E_READREGDB, REGDB_E_WRITEREGDB, REGDB_E_KEYMISSING, REGDB_E_CLASSNOTREG, REGDB_E_IIDNOTREG,
        CO_E_NOTINITIALIZED, CO_E_CLASSSTRING, CO_E_IIDSTRING, CO_E_APPNOTFOUND, CO_E_DLLNOTFOUND,
        CO_E_ERRORINDLL, RPC_E_CHANGED_MODE,
    };
    // Both ends are included, so this adds seven codes, from 0x80030305 to 0x8003030B.
    for (DWORD low = 0x305; low <= 0x30B; ++low) codes.push_back(MAKE_HRESULT(1, FACILITY_STORAGE, low));
    // Some of these repeat codes listed above: access denied is error 5, which becomes 0x80070005,
    // the value of E_ACCESSDENIED. Repeats are harmless, but they raise the count without adding a
    // distinct text.
    for (LONG err : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                     ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
                     ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS, ERROR_INVALID_PARAMETER, ERROR_DISK_FULL,
                     ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_BADKEY, ERROR_KEY_DELETED,
                     ERROR_UNSUPPORTED_TYPE}) {
        codes.push_back(HRESULT_FROM_WIN32(err));
    }
    return codes;
}

TEST(Messages, EveryKnownCodeHasOnePlainSentence) {
    // The set collapses equal texts while count goes up for every list entry, repeats included.
    // The integer limit at the end lets just under a tenth of the entries share a text: 100
    // entries would need at least 91 distinct texts.
    std::set<std::string> texts;
    std::size_t count = 0;
    for (HRESULT hr : KnownCodes()) {
        // The cast to DWORD makes the trace show the unsigned value, so E_FAIL appears as
        // 2147500037 and not as a negative number.
        SCOPED_TRACE(HResultMessage(hr) + " for code " + std::to_string(static_cast<DWORD>(hr)));
        std::string text;
        ASSERT_TRUE(SystemMessageText(hr, &text));
        // A null output pointer is a valid call that only asks whether a text exists; the header
        // scan below relies on it.
        EXPECT_TRUE(SystemMessageText(hr, nullptr));
        // This has to stop the test, because back() and front() on an empty string are undefined.
        ASSERT_FALSE(text.empty());
        // A text has to fit on one line and hold no percent sign, the mark that starts an insert
        // such as %1 in Windows message templates.
        EXPECT_EQ(text.find_first_of("\r\n%"), std::string::npos);
        EXPECT_TRUE(text.back() == '.') << "one sentence ending in a full stop";
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front())));
        // A full stop followed by a space counts as a sentence break, so an abbreviation written
        // that way inside a text would fail here too.
        EXPECT_EQ(text.find(". "), std::string::npos) << "one sentence only";
        EXPECT_EQ(HResultMessage(hr), text);
        texts.insert(text);
        ++count;
    }
    // Codes of different meaning do not all share a generic text.
    EXPECT_GT(texts.size(), count * 9 / 10);
}

// Guards the table against codes added to hresult.h later: every HRESULT and
// every Win32 error it defines has a text.
TEST(Messages, EveryCodeDefinedInHresultHeaderHasText) {
    // The header is read as text while the test runs, not just compiled in, so the path in the
    // macro must exist on the machine that runs the test.
    std::ifstream in(TARVIX_HRESULT_HEADER);
    ASSERT_TRUE(in) << TARVIX_HRESULT_HEADER;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    std::size_t seen = 0;
    // Group 1 is the name, used in the failure message, and group 2 the value. A definition passes
    // unnoticed if it is written in another form, for example in decimal or with a suffix after
    // the hex digits.
    const std::regex hresult(R"(TARVIX_HR\((\w+),\s*(0x[0-9A-Fa-f]+)\))");
    for (std::sregex_iterator it(source.begin(), source.end(), hresult), end; it != end; ++it) {
        // Base 16 accepts the 0x prefix. The value is parsed as unsigned because failure codes
        // have the top bit set: 0x80004005 does not fit a signed 32-bit integer until the cast
        // makes it negative.
        auto code = static_cast<HRESULT>(std::stoul((*it)[2].str(), nullptr, 16));
        EXPECT_TRUE(SystemMessageText(code, nullptr)) << (*it)[1].str() << " has no message text";
        ++seen;
    }
    // This pattern depends on the exact spacing and on decimal values, as in "LONG ERROR_X = 2;".
    const std::regex win32(R"(LONG (ERROR_\w+) = (\d+);)");
    for (std::sregex_iterator it(source.begin(), source.end(), win32), end; it != end; ++it) {
        LONG err = std::stol((*it)[2].str());
        EXPECT_TRUE(SystemMessageText(HRESULT_FROM_WIN32(err), nullptr)) << (*it)[1].str() << " has no message text";
        ++seen;
    }
    // Without this limit, a change of layout in the header that defeats both patterns would leave
    // the loops empty and the test green. Both kinds of definition add to the same total.
    EXPECT_GT(seen, 100u);
}

// The first test lets a few codes share a text, so the pairs that must stay apart are named here.
TEST(Messages, DistinguishesCodesTheUserMeets) {
    EXPECT_NE(HResultMessage(STG_E_FILENOTFOUND), HResultMessage(STG_E_PATHNOTFOUND));
    EXPECT_NE(HResultMessage(STG_E_SHAREVIOLATION), HResultMessage(STG_E_ACCESSDENIED));
    EXPECT_NE(HResultMessage(E_FAIL), HResultMessage(E_UNEXPECTED));
    EXPECT_NE(HResultMessage(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)),
              HResultMessage(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)));
}

// 0x80040201 belongs here although HResultMessage words it as an IDispatch error: that wording is
// built from the number, and SystemMessageText reports only texts of its own.
TEST(Messages, UnknownCodesHaveNoText) {
    for (HRESULT hr : {MAKE_HRESULT(1, FACILITY_STORAGE, 0x7), MAKE_HRESULT(1, FACILITY_WIN32, 1234),
                       static_cast<HRESULT>(0x80040200u), static_cast<HRESULT>(0x80040201u), static_cast<HRESULT>(2),
                       static_cast<HRESULT>(0xFFFFFFFFu), MAKE_HRESULT(0, FACILITY_STORAGE, 0x207)}) {
        // The starting value shows that a failed lookup leaves the caller's string as it was.
        std::string text = "untouched";
        EXPECT_FALSE(SystemMessageText(hr, &text)) << static_cast<DWORD>(hr);
        EXPECT_EQ(text, "untouched");
    }
}

TEST(Messages, FallbackTexts) {
    struct Case {
        DWORD code;
        const char* text;
    };
    // From 0x80040201 to 0x8004FFFF the number shown is the code minus 0x80040200, so the last one
    // gives 0xFDFF, or 65023. The base itself would be #0 and gets the general form instead. That
    // form prints upper-case hex without leading zeros.
    const Case cases[] = {
        {0x80040201, "IDispatch error #1"},
        {0x80040200, "Unknown error 0x80040200"},
        {0x80040202, "IDispatch error #2"},
        {0x80040300, "IDispatch error #256"},
        {0x8004FFFF, "IDispatch error #65023"},
        {0x80050000, "Unknown error 0x80050000"},
        {0x800401FF, "Unknown error 0x800401FF"},  // FACILITY_ITF below the IDispatch range
        {0x00000002, "Unknown error 0x2"},
        {0x0003ABCD, "Unknown error 0x3ABCD"},
        {0xFFFFFFFF, "Unknown error 0xFFFFFFFF"},
        {0x800704D2, "Unknown error 0x800704D2"},
    };
    for (const Case& c : cases) EXPECT_EQ(HResultMessage(static_cast<HRESULT>(c.code)), c.text);
    // A code of the IDispatch range that has its own text keeps it.
    std::string blank;
    ASSERT_TRUE(SystemMessageText(OLE_E_BLANK, &blank));
    EXPECT_EQ(HResultMessage(OLE_E_BLANK), blank);
}

TEST(Messages, Win32ErrorTexts) {
    // Zero is the one error here that does not get the Win32 facility: it maps to S_OK itself.
    EXPECT_EQ(Win32ErrorMessage(ERROR_SUCCESS), HResultMessage(S_OK));
    EXPECT_EQ(Win32ErrorMessage(ERROR_FILE_NOT_FOUND), HResultMessage(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    // These three pairs agree because each HRESULT is the mapped Win32 error: 5, 87 and 14 give
    // 0x80070005, 0x80070057 and 0x8007000E.
    EXPECT_EQ(Win32ErrorMessage(ERROR_ACCESS_DENIED), HResultMessage(E_ACCESSDENIED));
    EXPECT_EQ(Win32ErrorMessage(ERROR_INVALID_PARAMETER), HResultMessage(E_INVALIDARG));
    EXPECT_EQ(Win32ErrorMessage(ERROR_OUTOFMEMORY), HResultMessage(E_OUTOFMEMORY));
    // 1234 is 0x4D2, and the fallback shows the mapped HRESULT, not the number passed in.
    EXPECT_EQ(Win32ErrorMessage(1234), "Unknown error 0x800704D2");
    for (LONG err : {ERROR_BADKEY, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_KEY_DELETED, ERROR_UNSUPPORTED_TYPE}) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix and ignores the word later in the text.
        EXPECT_EQ(Win32ErrorMessage(err).rfind("Unknown", 0), std::string::npos) << err;
    }
}

}  // namespace
