/*
 * Turns a decompressed dir stream into a project description and extracts a module's source text
 * with it. The dir stream is a flat run of records, each a 2-byte id, a 4-byte size and the data,
 * so module structure comes from order: a module name record opens a module and the records after
 * it fill that module until a terminator or the next name. Names in the project's code page are
 * decoded with the code page known at that moment, so its record has to come before them to take
 * effect. VbaModuleSource then uses the text offset found here to hand the rest of the module's
 * stream to DecompressVba.
 */
#include "platform/formats/vba_project.h"

#include "platform/formats/vba_compression.h"
#include "platform/propset/code_page.h"

namespace formats {
namespace {

// The record ids acted on here; DecodeVbaDir steps over others by their size.
enum : std::uint16_t {
    kSysKind = 0x0001,
    kCodePage = 0x0003,
    kProjectName = 0x0004,
    kVersion = 0x0009,
    kModuleName = 0x0019,
    kModuleNameUnicode = 0x0047,
    kModuleStreamName = 0x001A,
    kModuleStreamNameUnicode = 0x0032,
    kModuleOffset = 0x0031,
    kModuleProcedural = 0x0021,
    kModuleClass = 0x0022,
    kModuleReadOnly = 0x0025,
    kModulePrivate = 0x0028,
    kModuleTerminator = 0x002B,
    kDirTerminator = 0x0010,
};

// Little-endian, built from the top byte down: 01 02 00 00 gives 0x0201. The caller must make sure
// that four bytes are there.
std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Little-endian pairs; an odd last byte is dropped, so 41 00 42 gives "A".
std::u16string Utf16(std::string_view bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::u16string InCodePage(std::uint16_t code_page, std::string_view bytes) {
    std::u16string text;
    propset::DecodeText(code_page, bytes, &text);  // shown with U+FFFD where it does not decode
    return text;
}

bool Fail(std::string* error, const char* what, std::size_t at) {
    *error = std::string(what) + " at offset " + std::to_string(at) + " of the dir stream";
    return false;
}

}  // namespace

bool DecodeVbaDir(std::string_view dir, VbaProject* project, std::string* error) {
    *project = VbaProject{};
    // The module being filled, or null between modules. It points into project->modules, which may
    // move its elements when it grows, so it is set anew at each emplace_back.
    VbaModule* module = nullptr;
    // Set once the current module has its Unicode stream name, which a code-page name coming later
    // must not replace.
    bool unicode_stream = false;
    std::size_t at = 0;
    while (at < dir.size()) {
        const std::size_t record_at = at;
        if (dir.size() - at < 6) return Fail(error, "record header cut off", at);
        const std::uint16_t id = static_cast<std::uint16_t>(static_cast<unsigned char>(dir[at]) |
                                                            static_cast<unsigned char>(dir[at + 1]) << 8);
        std::size_t size = ReadU32(dir, at + 2);
        // The version record's size field says 4, but 6 bytes follow it.
        if (id == kVersion) size = 6;
        at += 6;
        // Compared with what is left rather than by adding to `at`, so a huge size cannot wrap
        // around.
        if (size > dir.size() - at) return Fail(error, "record runs past the end", record_at);
        const std::string_view data = dir.substr(at, size);
        at += size;
        // Anything after this record is ignored.
        if (id == kDirTerminator) break;
        if (id == kModuleName) {
            // A new name also closes a module that had no terminator, so the stream name is
            // checked here as well as at the terminator and after the loop.
            if (module != nullptr && module->stream_name.empty())
                return Fail(error, "module without a stream name", record_at);
            module = &project->modules.emplace_back();
            module->name = InCodePage(project->code_page, data);
            unicode_stream = false;
            continue;
        }
        // Project records are finished here and unknown ones skipped with `continue`; module
        // records break out to the check that a module is open.
        switch (id) {
            case kSysKind:
                // A record too short for its value is passed over and the default stays.
                if (size >= 4) project->sys_kind = ReadU32(data, 0);
                continue;
            case kCodePage:
                if (size >= 2)
                    project->code_page = static_cast<std::uint16_t>(static_cast<unsigned char>(data[0]) |
                                                                   static_cast<unsigned char>(data[1]) << 8);
                continue;
            case kProjectName: project->name = InCodePage(project->code_page, data); continue;
            case kModuleNameUnicode:
            case kModuleStreamName:
            case kModuleStreamNameUnicode:
            case kModuleOffset:
            case kModuleProcedural:
            case kModuleClass:
            case kModuleReadOnly:
            case kModulePrivate:
            case kModuleTerminator: break;
            default: continue;
        }
        if (module == nullptr) return Fail(error, "module record before a module name", record_at);
        switch (id) {
            case kModuleNameUnicode:
                module->name = Utf16(data);
                break;
            case kModuleStreamName:
                if (!unicode_stream) module->stream_name = InCodePage(project->code_page, data);
                break;
            case kModuleStreamNameUnicode:
                // Replaces a code-page name read earlier, so the Unicode name wins in either
                // order.
                module->stream_name = Utf16(data);
                unicode_stream = true;
                break;
            case kModuleOffset:
                if (size < 4) return Fail(error, "module offset record too short", record_at);
                module->text_offset = ReadU32(data, 0);
                break;
            case kModuleProcedural: module->is_class = false; break;
            case kModuleClass: module->is_class = true; break;
            case kModuleReadOnly: module->read_only = true; break;
            case kModulePrivate: module->is_private = true; break;
            case kModuleTerminator:
                if (module->stream_name.empty()) return Fail(error, "module without a stream name", record_at);
                module = nullptr;
                break;
        }
    }
    // Catches a module still open when the records end or the dir terminator is met.
    if (module != nullptr && module->stream_name.empty()) return Fail(error, "module without a stream name", at);
    return true;
}

bool VbaModuleSource(const VbaModule& module, std::string_view stream, std::size_t limit, std::string* source,
                     std::string* error) {
    // An offset equal to the stream's size passes and leaves an empty container, which
    // DecompressVba refuses for its missing signature.
    if (module.text_offset > stream.size()) {
        source->clear();
        *error = "text offset " + std::to_string(module.text_offset) + " past the stream's end (" +
                 std::to_string(stream.size()) + " bytes)";
        return false;
    }
    // Offsets in an error from here count from the text offset, not from the start of the stream.
    return DecompressVba(stream.substr(module.text_offset), limit, source, error);
}

}  // namespace formats
