// Wraps another file system and makes chosen calls fail, to show how the
// engine behaves when the disk fails: the Nth read, write, sync or truncate
// (counted over every file opened through the wrapper, from 1) fails once or
// from then on, with an errno value; a failing write may first write part
// of its bytes (a short write).
#pragma once

#include <array>

#include "platform/storage/os/file_system.h"

namespace storage {

enum class FaultKind { kRead, kWrite, kSync, kTruncate };

struct Fault {
    FaultKind kind = FaultKind::kWrite;
    int nth = 1;              // the first call of the kind that fails
    int error = 5;            // EIO
    bool persistent = false;  // every later call of the kind fails too
    bool short_write = false; // a failing write first writes half its bytes
};

class FaultyFileSystem : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& base);

    // Arms one fault; counting for its kind restarts from zero.
    void Arm(const Fault& fault);
    void Disarm();
    // How many calls of a kind were made since the last Arm.
    int Calls(FaultKind kind) const { return calls_[static_cast<int>(kind)]; }

    int Open(const std::string& path, OpenMode mode, LockMode lock, std::unique_ptr<File>* file) override;
    int Exists(const std::string& path) override { return base_.Exists(path); }
    int Remove(const std::string& path) override { return base_.Remove(path); }
    int SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) override {
        return base_.SetTimes(path, atime, mtime);
    }
    int GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) override {
        return base_.GetTimes(path, atime, mtime);
    }
    std::string FullPath(const std::string& path) override { return base_.FullPath(path); }

    // Counts a call of the kind and says which error it must fail with (0: none).
    int Next(FaultKind kind);
    bool ShortWrite() const { return armed_ && fault_.short_write; }

private:
    FileSystem& base_;
    Fault fault_;
    bool armed_ = false;
    std::array<int, 4> calls_{};
};

}  // namespace storage
