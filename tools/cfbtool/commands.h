// The commands of cfbtool, each defined in its own command_*.cpp file.
#pragma once

#include <memory>
#include <string>

#include "platform/storage/analysis.h"
#include "platform/storage/os/file_system.h"
#include "tools/cfbtool/command_line.h"
#include "tools/cfbtool/compound_file.h"

extern const Command kNewCommand;
extern const Command kLsCommand;
extern const Command kStatCommand;
extern const Command kCatCommand;
extern const Command kPutCommand;
extern const Command kMkdirCommand;
extern const Command kRmCommand;
extern const Command kMvCommand;
extern const Command kSetClassCommand;
extern const Command kSetStateCommand;
extern const Command kExtractCommand;
extern const Command kPackCommand;
extern const Command kCheckCommand;
extern const Command kMapCommand;
extern const Command kDiffCommand;
extern const Command kPropsCommand;
extern const Command kVbaCommand;
extern const Command kGrepCommand;
extern const Command kTimelineCommand;
extern const Command kRecoverCommand;
extern const Command kScrubCommand;

// Helpers the commands share. Each reports its own failure and returns the
// exit status (kExitSuccess when the caller may go on).

// Opens FILE and wraps it in a StorageTree; FILE "-" reads the file from
// standard input (for reading only). Access::kRead opens it shared with
// other readers (refused while a writer holds it), Access::kReadWrite
// exclusively. A refusal says why in a few words: "cfbtool: FILE: not a
// compound file", "...: is open in another program" ...
int OpenTree(const std::string& file, Access access, std::unique_ptr<StorageTree>* tree);

// Reports the failure `hr` of opening or creating FILE, which reached the
// engine as `path`: the reason the engine posted for it (the description of
// the thread's error object after "PATH: "), else the message text of hr.
int ReportOpenFailure(const std::string& file, const std::string& path, HRESULT hr);

// Takes the readers' shared lock on FILE (reached as `path`), held by *hold,
// for a command that reads the file's bytes without opening it as a
// compound file: it then runs beside other readers and never beside a
// writer. A refusal is reported as OpenTree reports it.
int HoldForReading(const std::string& file, const std::string& path, std::unique_ptr<storage::File>* hold);

// Sets *fs and *path to what the engine reads FILE through (InputFile,
// standard_input.h) and, for a file on disk, takes the readers' shared lock
// on it into *hold (HoldForReading), for a command that reads the file's
// bytes itself. A failure is reported.
int OpenInputForReading(const std::string& file, storage::FileSystem** fs, std::string* path,
                        std::unique_ptr<storage::File>* hold);

// Ends a command that changed the file opened with OpenTree: its whole
// change reaches the disk at once (StorageTree::Finish). A failure is
// reported against FILE.
int FinishChange(const std::string& file, StorageTree& tree);

// Parses a PATH argument; a malformed path is a usage error.
int ParsePathArgument(const CommandSyntax& syntax, const std::string& text, ElementPath* path);

// Like ParsePathArgument, for commands that need an element, not the root.
int ParseElementArgument(const CommandSyntax& syntax, const std::string& text, ElementPath* path);

// "FILE: /path", the subject of a message about one element.
std::string Subject(const std::string& file, const ElementPath& path);

// The path of every entry of the analysis that a tree reaches, by entry
// index, as FormatPath writes it ("/" for the root); "" for an entry no tree
// reaches.
std::vector<std::string> EntryPaths(const storage::Analysis& analysis);

// Reads the whole stream, from its start, into *bytes. S_OK; S_FALSE when
// it holds more than `limit` bytes (at most 4 GiB - 1, what one read takes):
// nothing is then read and *problem says so ("the stream is N bytes, more
// than WHAT; not read", WHAT describing the limit); or the error of the
// failing call.
HRESULT ReadWholeStream(IStream* stream, ULONG limit, const char* what, std::string* bytes, std::string* problem);

// Reads a property-set stream whole, as ReadWholeStream does, up to 64 MiB
// (far above any real one).
HRESULT ReadPropertyStream(IStream* stream, std::string* bytes, std::string* problem);
