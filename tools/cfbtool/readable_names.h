// Readable forms of what a file stores in code: the well-known class names
// of ls -l and stat, and the decoded stream names of installer databases
// (--msi-names, the default for .msi, .msm, .msp and .mst files).
#pragma once

#include <string>

#include "tools/cfbtool/command_line.h"
#include "tools/cfbtool/compound_file.h"

// Whether the command shows and takes installer names: --msi-names was
// given or FILE ends in .msi, .msm, .msp or .mst (any case), unless
// --no-msi-names was given.
bool UsesMsiNames(const CommandLine& line, const std::string& file);

// The name to show: decoded when `msi` (see platform/formats/msi_names.h).
std::u16string ShownName(std::u16string_view name, bool msi);

// One name of a path as ls writes it: shown as ShownName gives it, with
// its entry escape when it has one.
std::string FormatShownName(const PathName& name, bool msi);

// The path as ls writes it, each name shown as ShownName gives it.
std::string FormatShownPath(const ElementPath& path, bool msi);

// Replaces each name on `path` that names no element by its installer
// encoding when that names one: a name typed as shown reaches its stream,
// and a stored name equal to another stream's decoded name still reaches
// its own element first.
void ResolveMsiPath(StorageTree& tree, ElementPath* path);

// " (NAME)" for a well-known class, else nothing, added to *out.
void AppendClassName(REFCLSID clsid, std::string* out);
