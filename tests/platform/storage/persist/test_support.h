// Helpers shared by the persistence tests.
#pragma once

#include <string>

#include "platform/storage/storage.h"

// Holds one reference and releases it at scope end.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_ != nullptr) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T** out() { return &p_; }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    void** out_void() { return reinterpret_cast<void**>(&p_); }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// A memory stream holding `bytes`, positioned at 0.
inline IStream* StreamWith(const std::string& bytes) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return nullptr;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Everything in the stream; its position is left where it was.
inline std::string ContentOf(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(stat.cbSize.QuadPart, '\0');
    LARGE_INTEGER move{};
    ULARGE_INTEGER position{};
    stream->Seek(move, STREAM_SEEK_CUR, &position);
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    move.QuadPart = static_cast<LONGLONG>(position.QuadPart);
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    return bytes;
}
