/*
 * Makes chosen file calls fail on their way to another file system. Open wraps each file in a
 * FaultyFile, which asks its owner's Next before a read, write, sync or truncate and passes the
 * call on only when the answer is 0. The counts live in the owner, so files opened through it
 * share them. Size and Open go through uncounted.
 */
#include "platform/storage/os/faulty_file_system.h"

namespace storage {
namespace {

class FaultyFile : public File {
public:
    FaultyFile(std::unique_ptr<File> base, FaultyFileSystem& owner) : base_(std::move(base)), owner_(owner) {}

    int ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* done) override {
        *done = 0;
        if (int err = owner_.Next(FaultKind::kRead)) return err;
        return base_->ReadAt(offset, buffer, n, done);
    }

    // One vectored read counts as one read.
    int ReadInto(std::uint64_t offset, std::span<const ReadTarget> targets, std::size_t* done) override {
        *done = 0;
        if (int err = owner_.Next(FaultKind::kRead)) return err;
        return base_->ReadInto(offset, targets, done);
    }

    int WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
        if (int err = owner_.Next(FaultKind::kWrite)) {
            // Of 10 bytes 5 reach the base file; of a single byte, none. The result of this
            // partial write is dropped, since the caller must see the armed error.
            if (owner_.ShortWrite() && n > 1) base_->WriteAt(offset, buffer, n / 2);
            return err;
        }
        return base_->WriteAt(offset, buffer, n);
    }

    int Sync() override {
        if (int err = owner_.Next(FaultKind::kSync)) return err;
        return base_->Sync();
    }

    int Size(std::uint64_t* size) override { return base_->Size(size); }

    int Truncate(std::uint64_t size) override {
        if (int err = owner_.Next(FaultKind::kTruncate)) return err;
        return base_->Truncate(size);
    }

private:
    std::unique_ptr<File> base_;
    // A plain reference, so the file system must outlive the files it opened.
    FaultyFileSystem& owner_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& base) : base_(base) {}

void FaultyFileSystem::Arm(const Fault& fault) {
    fault_ = fault;
    armed_ = true;
    calls_[static_cast<int>(fault.kind)] = 0;
}

void FaultyFileSystem::Disarm() { armed_ = false; }

int FaultyFileSystem::Next(FaultKind kind) {
    // Counted before the armed check, so Calls also works with no fault set.
    int count = ++calls_[static_cast<int>(kind)];
    if (!armed_ || kind != fault_.kind) return 0;
    // With nth 3 the third call fails and the fourth works again, unless the fault is persistent.
    if (count == fault_.nth || (fault_.persistent && count > fault_.nth)) return fault_.error;
    return 0;
}

int FaultyFileSystem::Open(const std::string& path, OpenMode mode, LockMode lock, std::unique_ptr<File>* file) {
    std::unique_ptr<File> base;
    if (int err = base_.Open(path, mode, lock, &base)) return err;
    *file = std::make_unique<FaultyFile>(std::move(base), *this);
    return 0;
}

}  // namespace storage
