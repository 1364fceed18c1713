/*
 * Salvages a damaged compound file into an empty folder. RunRecover gets a plan, a flat list of
 * items with their byte extents, and hands it to a Recoverer. Its Run first writes the tree,
 * keeping a stack of the open folders, then the items outside the tree into a recovery folder of
 * their own. Manifest and report lines gather in memory meanwhile and are written last, so a run
 * that fails earlier leaves neither. The plan must list a storage before its contents, and the
 * tree before the other items.
 */
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/storage/recovery.h"
#include "platform/text/date_time.h"
#include "platform/text/utf.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/manifest.h"
#include "tools/cfbtool/output_folder.h"
#include "tools/cfbtool/standard_input.h"

namespace {

using storage::RecoveredItem;
using storage::RecoveredKind;

constexpr char kReportName[] = "report";
constexpr char kReportHeader[] = "cfbtool recovery 1";
constexpr std::size_t kWindowBytes = 256 << 10;

// 0 when the folder holds nothing, else the errno value of the failure or
// ENOTEMPTY.
int CheckEmpty(const OutputFolder& folder) {
    // closedir also closes the descriptor it works on, so the directory stream gets a duplicate
    // and the folder's own descriptor stays open for the writing that follows.
    const int fd = ::dup(folder.fd());
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // close may change errno, so the value is saved first. A failed fdopendir has not taken
        // over fd, which is why fd is closed by hand here.
        const int error = errno;
        ::close(fd);
        return error;
    }
    int result = 0;
    // An entry other than "." and "..", a hidden one too, settles the answer, so the scan stops at
    // the first.
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            result = ENOTEMPTY;
            break;
        }
    }
    ::closedir(dir);
    return result;
}

// Writes all n bytes to fd: 0, or the errno value of the failure.
int WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
    // write may take fewer bytes than asked: with n = 10 and a first call that writes 4, the next
    // starts at data + 4 with 6 left. An interrupted call is repeated, and n = 0 returns 0 without
    // a call.
    for (std::size_t done = 0; done < n;) {
        const ssize_t written = ::write(fd, data + done, n - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// An open folder of the output with the names given in it so far.
struct Folder {
    // An index into plan.items, compared with an item's parent to find the folder the item belongs
    // in.
    std::size_t item;      // the storage item it holds (kNoItem for the recovery's own)
    OutputFolder folder;
    FolderNames names;
    std::string relative;  // inside the top folder: "" for the top itself
};

// Carries out one plan. Run starts both texts anew, while the read window stays filled from one
// item to the next, so consecutive WriteItem calls share it.
class Recoverer {
public:
    // `source` holds file_size bytes, the file the plan was made of.
    Recoverer(const std::string& file, const std::string& dir, storage::File& source, std::uint64_t file_size,
              std::size_t max_name)
        : file_(file), dir_(dir), source_(source), file_size_(file_size), max_name_(max_name), buffer_(kWindowBytes) {}

    int Run(const storage::Recovery& plan, OutputFolder top);

private:
    // The manifest's and the report's lines are kept until every item is
    // written, then written each as one file.
    void AddManifestLine(const ManifestEntry& entry);
    // Writes the item's bytes into the new file `name` of the folder.
    int WriteItem(const RecoveredItem& item, const Folder& folder, const std::string& name);
    void AddReportLine(const RecoveredItem& item, const std::string& relative);
    int WriteText(const OutputFolder& folder, const char* name, const std::string& where, const std::string& text);
    // The folder of the recovery's own items of one kind, made when first needed.
    int ExtraFolder(Folder& recovery, const char* name, std::unique_ptr<Folder>* slot);

    const std::string& file_;
    const std::string& dir_;
    storage::File& source_;
    std::uint64_t file_size_;
    std::size_t max_name_;
    std::vector<std::uint8_t> buffer_;  // the bytes of the file from window_offset_ on
    // The window covers the offsets from window_offset_ up to, but not including, window_offset_ +
    // window_bytes_. A length of 0 means an empty window, so the first access reads the file.
    std::uint64_t window_offset_ = 0, window_bytes_ = 0;
    std::string manifest_;
    std::string report_;
};

// The file is created by its name within the folder; where is the full path, used just for
// messages.
int Recoverer::WriteText(const OutputFolder& folder, const char* name, const std::string& where,
                         const std::string& text) {
    int fd = -1;
    if (const int error = folder.CreateFile(name, &fd); error != 0) return ReportFailure(where, std::strerror(error));
    if (const int error = WriteAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); error != 0) {
        ::close(fd);
        return ReportFailure(where, std::strerror(error));
    }
    // close can be the first call to report that earlier writes failed, so success is returned
    // only after it.
    if (::close(fd) != 0) return ReportFailure(where, std::strerror(errno));
    return kExitSuccess;
}

// Writes the extents in list order, so that order is the order of the bytes in the new file. An
// item without extents becomes an empty file. On failure the descriptor is closed and the partly
// written file stays where it is.
int Recoverer::WriteItem(const RecoveredItem& item, const Folder& folder, const std::string& name) {
    const std::string target = dir_ + "/" + (folder.relative.empty() ? name : folder.relative + "/" + name);
    int fd = -1;
    if (const int error = folder.folder.CreateFile(name, &fd); error != 0)
        return ReportFailure(target, std::strerror(error));
    for (const storage::ByteExtent& extent : item.extents) {
        for (std::uint64_t done = 0; done < extent.bytes;) {
            const std::uint64_t at = extent.offset + done;
            if (at < window_offset_ || at >= window_offset_ + window_bytes_) {
                // A window a read ahead of the bytes wanted: small streams
                // that lie together in the file cost one read, not one each.
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), file_size_ - at));
                std::size_t got = 0;
                // The read may overwrite part of the buffer before it fails, so the window is
                // emptied first and stale offsets can't match. A short read counts as a failure
                // too.
                window_bytes_ = 0;
                if (source_.ReadAt(at, buffer_.data(), want, &got) != 0 || got != want) {
                    ::close(fd);
                    return ReportFailure(file_, "cannot be read at byte " + std::to_string(at));
                }
                window_offset_ = at;
                window_bytes_ = got;
            }
            // Takes what both the extent and the window still hold. With a window of 10000 bytes
            // at 290000, an extent of 4096 bytes at 296000 gives min(4096, 4000) = 4000, copied
            // from buffer index 6000; the last 96 bytes need a new window.
            const std::size_t take =
                static_cast<std::size_t>(std::min(extent.bytes - done, window_offset_ + window_bytes_ - at));
            if (const int error = WriteAll(fd, buffer_.data() + (at - window_offset_), take); error != 0) {
                ::close(fd);
                return ReportFailure(target, std::strerror(error));
            }
            done += take;
        }
    }
    if (::close(fd) != 0) return ReportFailure(target, std::strerror(errno));
    return kExitSuccess;
}

void Recoverer::AddManifestLine(const ManifestEntry& entry) {
    manifest_ += FormatManifestLine(entry);
    manifest_ += '\n';
}

// Builds one line of seven columns separated by tabs. The note joins the reason and the remarks
// that apply with "; ", which is left out before the first one. Without a reason, assumed sectors
// and an unreachable run at 4096 give "sectors assumed consecutive where the chain is gone; from
// byte 4096".
void Recoverer::AddReportLine(const RecoveredItem& item, const std::string& relative) {
    std::string note = item.reason;
    if (item.contiguous_assumed) note += std::string(note.empty() ? "" : "; ") + "sectors assumed consecutive where the chain is gone";
    if (item.shares_sectors) note += std::string(note.empty() ? "" : "; ") + "some of its sectors also belong to a stream or table before it";
    // These kinds need at least one extent, since front() on an empty list is undefined.
    if (item.kind == RecoveredKind::kUnreachable || item.kind == RecoveredKind::kAppended)
        note += std::string(note.empty() ? "" : "; ") + "from byte " + std::to_string(item.extents.front().offset);
    // An item without a directory entry gets "-" as its entry, and so does an empty note, so a
    // line keeps its seven columns.
    report_ += relative + '\t' + storage::RecoveredKindName(item.kind) + '\t' +
               (item.entry == storage::kNoEntry ? std::string("-") : std::to_string(item.entry)) + '\t' +
               std::to_string(item.read) + '\t' + std::to_string(item.size) + '\t' +
               storage::RecoveryStopName(item.stop) + '\t' + (note.empty() ? "-" : note) + '\n';
}

// Makes the folder on the first call for a slot and returns at once on later ones, so a kind
// without items leaves no empty folder. The slot is filled only after MakeFolder succeeds. The
// fixed names need no Choose, as the recovery folder gets nothing else but the report.
int Recoverer::ExtraFolder(Folder& recovery, const char* name, std::unique_ptr<Folder>* slot) {
    if (*slot != nullptr) return kExitSuccess;
    auto folder = std::make_unique<Folder>(Folder{storage::kNoItem, {}, FolderNames(max_name_, false),
                                                  recovery.relative + "/" + name});
    if (const int error = recovery.folder.MakeFolder(name, &folder->folder); error != 0)
        return ReportFailure(dir_ + "/" + folder->relative, std::strerror(error));
    *slot = std::move(folder);
    return kExitSuccess;
}

int Recoverer::Run(const storage::Recovery& plan, OutputFolder top) {
    manifest_ = std::string(kManifestHeader) + "\n";
    report_ = std::string(kReportHeader) + "\n";
    std::vector<Folder> stack;
    // The top folder stands for item 0, the root, so items whose parent is 0 land in it.
    stack.push_back(Folder{0, std::move(top), FolderNames(max_name_, true), ""});
    std::size_t i = 0;
    // A storage at the front is taken as the root: it gets its two lines but no folder of its own.
    // A plan that starts otherwise has no root line, and its items are handled from index 0.
    if (!plan.items.empty() && plan.items[0].kind == RecoveredKind::kStorage) {
        const RecoveredItem& root = plan.items[0];
        // The root's times are the file's own, not the tree's: they stay out.
        AddManifestLine(ManifestEntry{{}, ".", STGTY_STORAGE, root.clsid, root.state_bits, {}, {}});
        AddReportLine(root, ".");
        i = 1;
    }
    ElementPath path;
    for (; i < plan.items.size(); ++i) {
        const RecoveredItem& item = plan.items[i];
        if (item.kind != RecoveredKind::kStorage && item.kind != RecoveredKind::kStream) break;
        // Goes back up to the item's parent. With root 0, storage 1 in it, stream 2 in storage 1
        // and stream 3 in the root, item 3 finds storage 1 on top and pops it. An item listed
        // after its parent was popped would end in the top folder, which is never popped.
        while (stack.size() > 1 && stack.back().item != item.parent) {
            stack.pop_back();
            path.pop_back();
        }
        Folder& folder = stack.back();
        const std::string name = folder.names.Choose(item.name);
        const std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
        // path holds the original element names while relative holds the names chosen for the
        // disk. Between items path has one name for each folder above the top one in the stack; a
        // stream takes its own name off again after the write.
        path.push_back(item.name);
        AddReportLine(item, relative);
        if (item.kind == RecoveredKind::kStorage) {
            // Like extract: a storage keeps its class, state and times, a
            // stream the times its entry stores.
            AddManifestLine(ManifestEntry{path, relative, STGTY_STORAGE, item.clsid, item.state_bits,
                                            TicksToFileTime(item.modified), TicksToFileTime(item.created)});
            // The child carries the index i, the value its contents have as their parent.
            Folder child{i, {}, FolderNames(max_name_, false), relative};
            if (const int error = folder.folder.MakeFolder(name, &child.folder); error != 0)
                return ReportFailure(dir_ + "/" + relative, std::strerror(error));
            // The push may reallocate the stack and leave the reference folder dangling, so it
            // comes after the last use of folder.
            stack.push_back(std::move(child));
        } else {
            AddManifestLine(ManifestEntry{path, relative, STGTY_STREAM, CLSID{}, 0, TicksToFileTime(item.modified),
                                            TicksToFileTime(item.created)});
            if (const int status = WriteItem(item, folder, name); status != kExitSuccess) return status;
            path.pop_back();
        }
    }
    // The folders of the tree are done with; just the top one is still needed, for the recovery
    // folder and the manifest.
    stack.erase(stack.begin() + 1, stack.end());
    // The name is chosen among those already given in the top folder, so later paths use
    // recovery.relative and not the literal.
    Folder recovery{storage::kNoItem, {}, FolderNames(max_name_, false), stack[0].names.Choose(u".cfbtool-recovery")};
    if (const int error = stack[0].folder.MakeFolder(recovery.relative, &recovery.folder); error != 0)
        return ReportFailure(dir_ + "/" + recovery.relative, std::strerror(error));
    std::unique_ptr<Folder> orphaned, deleted, blobs;
    std::uint64_t blob = 0;
    for (; i < plan.items.size(); ++i) {
        const RecoveredItem& item = plan.items[i];
        // Whatever is neither an orphan nor deleted goes to the blobs. A stream or storage placed
        // after the first other item would end there too, so the plan's order matters.
        std::unique_ptr<Folder>* slot = item.kind == RecoveredKind::kOrphan    ? &orphaned
                                        : item.kind == RecoveredKind::kDeleted ? &deleted
                                                                               : &blobs;
        const char* folder_name = slot == &orphaned ? "orphaned" : slot == &deleted ? "deleted" : "blobs";
        if (const int status = ExtraFolder(recovery, folder_name, slot); status != kExitSuccess) return status;
        Folder& folder = **slot;
        std::u16string wanted = item.name;
        // Blobs are numbered from 1 in plan order, whatever name the item has. Other items keep
        // their name, and one without a name is called after its directory entry, so entry 17
        // becomes entry-17.
        if (slot == &blobs) wanted = u"blob-" + Utf8ToUtf16(std::to_string(++blob));
        else if (wanted.empty()) wanted = u"entry-" + Utf8ToUtf16(std::to_string(item.entry));
        const std::string name = folder.names.Choose(wanted);
        AddReportLine(item, folder.relative + "/" + name);
        if (const int status = WriteItem(item, folder, name); status != kExitSuccess) return status;
    }
    // The manifest describes just the tree; items in the recovery folder appear in the report
    // alone.
    if (const int status = WriteText(stack[0].folder, kManifestName, dir_ + "/" + kManifestName, manifest_);
        status != kExitSuccess)
        return status;
    return WriteText(recovery.folder, kReportName, dir_ + "/" + recovery.relative + "/" + kReportName, report_);
}

int RunRecover(const CommandLine& line) {
    const std::string& file = line.positional[0];
    const std::string& dir = line.positional[1];
    storage::FileSystem* fs = nullptr;
    std::string path;
    std::unique_ptr<storage::File> hold;
    if (const int status = OpenInputForReading(file, &fs, &path, &hold); status != kExitSuccess) return status;
    // Planning comes before DIR is opened, so a file that yields no plan leaves the output
    // untouched.
    const storage::Recovery plan = storage::PlanRecovery(*fs, path);
    if (!plan.failure.empty()) return ReportFailure(InputName(file), plan.failure);
    std::unique_ptr<storage::File> source;
    if (const int err = fs->Open(path, storage::OpenMode::kRead, storage::LockMode::kNone, &source); err != 0)
        return ReportFailure(InputName(file), std::strerror(err));
    OutputFolder top;
    if (const int err = top.OpenTop(dir); err != 0) return ReportFailure(dir, std::strerror(err));
    if (const int err = CheckEmpty(top); err != 0)
        return ReportFailure(dir, err == ENOTEMPTY ? "is not empty (recover writes only into an empty folder)"
                                                   : std::strerror(err));
    // fpathconf gives -1 on failure or where there is no limit, and NAME_MAX then stands in. The
    // limit is read before top is moved into Run.
    const long max_name = ::fpathconf(top.fd(), _PC_NAME_MAX);
    Recoverer recoverer(InputName(file), dir, *source, plan.file_size,
                        max_name > 0 ? static_cast<std::size_t>(max_name) : NAME_MAX);
    if (const int status = recoverer.Run(plan, std::move(top)); status != kExitSuccess) return status;
    // A stream cut short is counted, not treated as a failure: the exit status is still success.
    // Storages add to the bytes but to none of the three counts.
    std::uint64_t whole = 0, cut = 0, extra = 0, bytes = 0;
    for (const RecoveredItem& item : plan.items) {
        bytes += item.read;
        if (item.kind == RecoveredKind::kStorage) continue;
        if (item.kind != RecoveredKind::kStream)
            ++extra;
        else if (item.stop == storage::RecoveryStop::kComplete)
            ++whole;
        else
            ++cut;
    }
    std::printf("%s: %llu streams whole, %llu cut short, %llu other items (deleted, orphaned, blobs); %llu bytes\n",
                dir.c_str(), static_cast<unsigned long long>(whole), static_cast<unsigned long long>(cut),
                static_cast<unsigned long long>(extra), static_cast<unsigned long long>(bytes));
    return kExitSuccess;
}

}  // namespace

const Command kRecoverCommand{
    {"recover", "FILE DIR",
     "Salvages what a damaged FILE still holds into DIR, which must be empty\n"
     "or missing; FILE is only read. The tree is written as extract writes it\n"
     "(folders, files, the manifest DIR/.cfbtool-manifest), each stream as far\n"
     "as its chain can be followed. DIR/.cfbtool-recovery/ holds what no tree\n"
     "reaches: orphaned/ (streams in use that no storage lists), deleted/\n"
     "(streams of unused directory entries, read from sectors nothing else\n"
     "holds, assumed consecutive where their chain is gone) and blobs/\n"
     "(blob-1 ...: runs of sectors marked used that nothing reaches, and data\n"
     "appended after the last sector in use). Its file report has a line per\n"
     "item: FILE, KIND, ENTRY, READ, SIZE (bytes), STOP (complete,\n"
     "chain-ends, chain-breaks, chain-loops, sector-in-use, file-ends,\n"
     "output-cap) and a note saying why, separated by tabs. All output\n"
     "together is at most twice the size of FILE, however its chains cross.\n"
     "Of an undamaged file the tree and manifest are what extract writes.\n",
     "", 2, 2},
    RunRecover};
