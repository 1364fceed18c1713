// How a file opened for writing is checked, by its size. This is the one
// place the policy is stated; the opener, the FAT's reservation and the
// write path refer here.
//
// A file of at most kCheckWholeUpTo sectors (32 MiB of 512-byte sectors) is
// checked whole when it is opened: every chain is walked, so no sector is
// claimed twice, the free sectors are known and reused at once
// (AllocationTable::SetDiskState). A file holding sectors past the FAT's
// reach (a writer stopped while growing it) is checked whole whatever its
// size, since only the whole check frees them.
//
// A larger file is opened as one only read is: its header, DIFAT,
// directory, mini FAT and mini stream are checked at the open and every
// other chain when it is first used. It keeps every sector it holds
// (AllocationTable::ReserveFile), so its changes go past its end and
// opening it costs what is read, not what it holds. Once the changes of a
// session outgrow a 128th of the file (about what reading its FAT costs),
// the file is checked whole before the next change, provided the FAT in
// memory is the one on disk (no sector handed out or freed since the last
// flush: between calls, or a group's first data written); from then on the
// space freed inside it is reused. A change counts the sectors of the
// streams it destroyed or replaced and has not freed yet (inside a group)
// as sectors it will write, so that replacing a large stream reuses the
// space free in the file from its first write on. A check that fails (a
// read fault, a broken chain) leaves the file reserved and is not tried
// again.
//
// A file checked whole at the open in which one stream's chain is broken
// on its own (it ends early, leaves its table or loops) is opened reserved
// in the same way: every element is listed, the damaged stream fails when
// it is opened or read, and no sector it may hold is handed out. Two chains
// sharing a sector, or a broken chain of the directory, the tables or the
// mini stream, still refuse the open for writing.
#pragma once

#include <algorithm>
#include <cstdint>

namespace storage {

// The default limit, in sectors, up to which a file is checked whole when
// it is opened for writing (callers and tests may pass another).
inline constexpr std::uint64_t kCheckWholeUpTo = std::uint64_t{1} << 16;

// True when a file opened with `writable`, holding file_sectors sectors of
// which its FAT numbers fat_reach, is checked whole at the open.
inline bool CheckWholeAtOpen(bool writable, std::uint64_t file_sectors, std::uint64_t fat_reach,
                             std::uint64_t check_whole_up_to) {
    return writable && (file_sectors <= check_whole_up_to || fat_reach < file_sectors);
}

// Inside a group of changes, a change to stream data of at least this many
// sectors (what it writes and what it replaces) is preceded by a sync, so
// that it reuses the sectors the last flush freed instead of waiting for
// the group's end; a smaller one leaves the group its single sync.
inline constexpr std::uint64_t kLargeChange = 64;

// True when a reserved file that held file_sectors sectors when opened, and
// has handed out `handed_out` sectors since, has outgrown its reservation
// with a change that may take `sectors` more.
inline bool WholeCheckDue(std::uint64_t file_sectors, std::uint64_t handed_out, std::uint64_t sectors) {
    const std::uint64_t budget = std::max<std::uint64_t>(file_sectors / 128, 64);
    return handed_out + sectors > budget;
}

}  // namespace storage
