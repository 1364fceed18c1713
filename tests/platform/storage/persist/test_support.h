// Helpers shared by the persistence tests.
#pragma once

#include <string>

#include "platform/base/com_ptr.h"
#include "platform/storage/storage.h"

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
