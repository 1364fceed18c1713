// JSON texts for ls --json and stat --json.
//
// Names are JSON strings of their text. A name the file holds as invalid
// UTF-16 (a lone surrogate) keeps that unit as a \uDXXX escape, which JSON
// readers that keep lone surrogates (Python's json, JavaScript) give back
// exactly; "path" is always valid UTF-8, in the form the other commands take
// (see path_escape.h), so it names the element whatever the reader does.
#pragma once

#include <string>
#include <string_view>

#include "platform/storage/storage.h"
#include "tools/cfbtool/path_escape.h"

// The name as a quoted JSON string, added to *out.
void AppendJsonName(std::u16string_view name, std::string* out);

// Valid UTF-8 text as a quoted JSON string, added to *out.
void AppendJsonText(std::string_view text, std::string* out);

// One element as a JSON object: "path", "name", "type", "size", "clsid",
// "state_bits" (a number), "modified" and "created" (UTC to 100 ns, null
// when not set), and with `accessed` also "accessed". The root's name is "".
void AppendEntryJson(const STATSTG& stat, const ElementPath& path, bool accessed, std::string* out);
