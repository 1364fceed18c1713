// setclass and setstate: the CLSID and the state bits of a storage.
#include <cerrno>
#include <cstdlib>

#include "platform/text/utf.h"
#include "tools/cfbtool/commands.h"

namespace {

// Accepts a whole text that fits in 32 bits: "0x10" gives 16, 4294967295 passes and 4294967296 is
// refused. On failure *value is left as it was. A leading minus is refused up front, because
// strtoull accepts one and negates the value in its unsigned type.
bool ParseNumber(const std::string& text, DWORD* value) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    // strtoull never sets errno to 0, so an old value would look like an overflow.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // Text without digits leaves end at its start, so this test refuses it as well as trailing
    // characters such as in "12x".
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(parsed);
    return true;
}

// Opens the storage PATH read-write for one of the two commands.
int OpenStorageArgument(const CommandSyntax& syntax, const CommandLine& line, std::unique_ptr<StorageTree>* tree,
                        ElementPath* path, IStorage** storage) {
    if (const int status = ParsePathArgument(syntax, line.positional[1], path); status != kExitSuccess) return status;
    if (const int status = OpenTree(line.positional[0], Access::kReadWrite, tree); status != kExitSuccess)
        return status;
    const HRESULT hr = (*tree)->Storage(*path, storage);
    if (FAILED(hr)) return ReportFailure(Subject(line.positional[0], *path), hr);
    return kExitSuccess;
}

int RunSetClass(const CommandLine& line) {
    std::u16string text;
    CLSID clsid{};
    // CLSIDFromString is documented to take program names too, so text without an opening brace is
    // refused first. The tests run from left to right: text is filled before it is parsed, and a
    // bad CLSID is reported before the file is opened.
    if (line.positional[2].empty() || line.positional[2][0] != '{' || !Utf8ToUtf16(line.positional[2], InvalidUtf::kReject, &text) ||
        FAILED(CLSIDFromString(text.c_str(), &clsid)))
        return ReportUsage(kSetClassCommand.syntax, line.positional[2] + ": not a CLSID in braces");
    std::unique_ptr<StorageTree> tree;
    ElementPath path;
    IStorage* storage = nullptr;
    if (const int status = OpenStorageArgument(kSetClassCommand.syntax, line, &tree, &path, &storage);
        status != kExitSuccess)
        return status;
    const HRESULT hr = storage->SetClass(clsid);
    if (FAILED(hr)) return ReportFailure(Subject(line.positional[0], path), hr);
    return FinishChange(line.positional[0], *tree);
}

int RunSetState(const CommandLine& line) {
    DWORD bits = 0;
    // Without a MASK all 32 bits are replaced.
    DWORD mask = 0xFFFFFFFF;
    if (!ParseNumber(line.positional[2], &bits))
        return ReportUsage(kSetStateCommand.syntax, line.positional[2] + ": not a 32-bit number");
    if (line.positional.size() > 3 && !ParseNumber(line.positional[3], &mask))
        return ReportUsage(kSetStateCommand.syntax, line.positional[3] + ": not a 32-bit number");
    std::unique_ptr<StorageTree> tree;
    ElementPath path;
    IStorage* storage = nullptr;
    if (const int status = OpenStorageArgument(kSetStateCommand.syntax, line, &tree, &path, &storage);
        status != kExitSuccess)
        return status;
    // Bits outside the mask keep their value: a state of 0x0F with BITS 0x30 and MASK 0xF0 becomes
    // 0x3F.
    const HRESULT hr = storage->SetStateBits(bits, mask);
    if (FAILED(hr)) return ReportFailure(Subject(line.positional[0], path), hr);
    return FinishChange(line.positional[0], *tree);
}

}  // namespace

const Command kSetClassCommand{
    {"setclass", "FILE PATH CLSID",
     "Sets the CLSID of the storage PATH (\"/\" for the root), written in braces:\n"
     "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.\n",
     "", 3, 3},
    RunSetClass};

// The bounds 3 and 4 match RunSetState, which reads positional[2] without a check but tests the
// size before it reads the mask.
const Command kSetStateCommand{
    {"setstate", "FILE PATH BITS [MASK]",
     "Sets the state bits of the storage PATH (\"/\" for the root) selected by\n"
     "MASK (default 0xFFFFFFFF) to those of BITS. Numbers are decimal, or\n"
     "hexadecimal after 0x.\n",
     "", 3, 4},
    RunSetState};
