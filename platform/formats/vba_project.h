// A VBA project's dir stream (decompressed): the project's code page and
// name, and for each module its name, the name of the stream holding it
// and where in that stream its compressed source text starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct VbaModule {
    std::u16string name;         // the Unicode name when recorded, else the code-page name decoded
    std::u16string stream_name;  // the module stream's name in the VBA storage, likewise
    std::uint32_t text_offset = 0;  // where the compressed source starts in the module stream
    bool is_class = false;       // a document or class module, else a procedural one
    bool read_only = false;
    bool is_private = false;
};

struct VbaProject {
    std::uint32_t sys_kind = 0;      // 0 16-bit Windows, 1 32-bit Windows, 2 Macintosh, 3 64-bit Windows
    std::uint16_t code_page = 1252;  // the code page of the project's text
    std::u16string name;
    std::vector<VbaModule> modules;
};

// Decodes the records of a decompressed dir stream into *project. Unknown
// records are skipped by their sizes. False (with *error saying what and at
// which offset) when a record runs past the end, a module record comes
// before any module name, or a module has no stream name; the modules
// decoded before the fault stay in *project.
bool DecodeVbaDir(std::string_view dir, VbaProject* project, std::string* error);

// The source text of `module`, from the bytes of its stream: decompresses
// from its text offset on with at most `limit` bytes of output (see
// DecompressVba). False with *error for an offset past the stream's end or
// a fault of the compressed text.
bool VbaModuleSource(const VbaModule& module, std::string_view stream, std::size_t limit, std::string* source,
                     std::string* error);

}  // namespace formats
