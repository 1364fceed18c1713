// Helpers of the storage and stream tests: the independent reader and writer
// of stream bytes (olefile, through tests/library/olefile_stream.py), bytes
// as hexadecimal text, registration of the persistent test class, and
// platform objects that count or fail calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/com_object.h"
#include "platform/registry/registry.h"
#include "platform/storage/storage.h"
#include "platform/text/utf.h"
#include "tests/library/library_fixture.h"
#include "tests/library/persist_sample.h"

#ifndef OLEFILE_PYTHON
#error "OLEFILE_PYTHON must name the Python that has olefile"
#endif

// Bytes as upper-case hexadecimal pairs separated by one space: "05 00".
inline std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// The bytes of hexadecimal pairs such as "05 00 FF".
inline std::string Unhex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 3)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// Runs tests/library/olefile_stream.py with `args` (each single-quoted; none
// may hold a quote) and returns what it printed; *status its exit status.
inline std::string RunOlefile(const std::vector<std::string>& args, int* status) {
    std::string command = std::string(OLEFILE_PYTHON) + " '" + OLEFILE_SCRIPT + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    *status = pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

// The bytes of stream `path` ("/"-separated) of a closed compound file, as
// olefile reads them, in Hex form.
inline std::string OlefileStreamHex(const std::string& file, const std::string& path) {
    int status = 0;
    std::string hex = RunOlefile({"read", file, path}, &status);
    EXPECT_EQ(status, 0) << hex;
    return hex;
}

// Overwrites the bytes of stream `path` of a closed compound file through
// olefile; the stream must already have as many bytes as `hex` gives
// (nothing is done for none).
inline void OlefileWriteStream(const std::string& file, const std::string& path, const std::string& hex) {
    if (hex.empty()) return;
    int status = 0;
    const std::string output = RunOlefile({"write", file, path, hex}, &status);
    EXPECT_EQ(status, 0) << output;
}

// Registers the persistent test class's module in the test's registry.
inline void RegisterPersistSample() {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_PersistSample, &text), S_OK);
    const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    CoTaskMemFree(text);
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, key, nullptr, Utf8ToUtf16(PERSIST_SAMPLE_PATH)), ERROR_SUCCESS);
}

// An IStream that passes every call on to another and counts the reads and
// writes (ISequentialStream::Read and Write) and every other call.
class CountingStream final : public ComObject<CountingStream, IStream> {
public:
    static constexpr InterfaceEntry<CountingStream> kInterfaces[] = {
        Serves<CountingStream, IStream>(IID_IStream),
        Serves<CountingStream, IStream>(IID_ISequentialStream),
    };
    explicit CountingStream(ComPtr<IStream> inner) : inner_(std::move(inner)) {}

    int reads = 0;
    int writes = 0;
    int others = 0;

    HRESULT Read(void* pv, ULONG cb, ULONG* done) override {
        ++reads;
        return inner_->Read(pv, cb, done);
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* done) override {
        ++writes;
        return inner_->Write(pv, cb, done);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        ++others;
        return inner_->Seek(move, origin, position);
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        ++others;
        return inner_->SetSize(size);
    }
    HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        ++others;
        return inner_->CopyTo(dest, cb, read, written);
    }
    HRESULT Commit(DWORD flags) override {
        ++others;
        return inner_->Commit(flags);
    }
    HRESULT Revert() override {
        ++others;
        return inner_->Revert();
    }
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
        ++others;
        return inner_->LockRegion(offset, cb, type);
    }
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
        ++others;
        return inner_->UnlockRegion(offset, cb, type);
    }
    HRESULT Stat(STATSTG* stat, DWORD flag) override {
        ++others;
        return inner_->Stat(stat, flag);
    }
    HRESULT Clone(IStream** clone) override {
        ++others;
        return inner_->Clone(clone);
    }
    int Calls() const { return reads + writes + others; }

private:
    ComPtr<IStream> inner_;
};

// An IEnumSTATSTG that passes `good` elements on from another and then fails
// every Next with `failure`.
class FailingEnum final : public ComObject<FailingEnum, IEnumSTATSTG> {
public:
    static constexpr InterfaceEntry<FailingEnum> kInterfaces[] = {Serves<FailingEnum, IEnumSTATSTG>(IID_IEnumSTATSTG)};
    FailingEnum(ComPtr<IEnumSTATSTG> inner, int good, HRESULT failure)
        : inner_(std::move(inner)), good_(good), failure_(failure) {}

    HRESULT Next(ULONG celt, STATSTG* elements, ULONG* fetched) override {
        if (good_ == 0) {
            if (fetched != nullptr) *fetched = 0;
            return failure_;
        }
        --good_;
        return inner_->Next(celt, elements, fetched);
    }
    HRESULT Skip(ULONG celt) override { return inner_->Skip(celt); }
    HRESULT Reset() override { return inner_->Reset(); }
    HRESULT Clone(IEnumSTATSTG** clone) override { return inner_->Clone(clone); }

private:
    ComPtr<IEnumSTATSTG> inner_;
    int good_;
    HRESULT failure_;
};

// An IStorage that passes every call on to another, except that its
// enumerators are FailingEnum(good, failure).
class FailingEnumStorage final : public ComObject<FailingEnumStorage, IStorage> {
public:
    static constexpr InterfaceEntry<FailingEnumStorage> kInterfaces[] = {
        Serves<FailingEnumStorage, IStorage>(IID_IStorage)};
    FailingEnumStorage(ComPtr<IStorage> inner, int good, HRESULT failure)
        : inner_(std::move(inner)), good_(good), failure_(failure) {}

    HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStream** out) override {
        return inner_->CreateStream(name, mode, r1, r2, out);
    }
    HRESULT OpenStream(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** out) override {
        return inner_->OpenStream(name, r1, mode, r2, out);
    }
    HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStorage** out) override {
        return inner_->CreateStorage(name, mode, r1, r2, out);
    }
    HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD r,
                        IStorage** out) override {
        return inner_->OpenStorage(name, priority, mode, exclude, r, out);
    }
    HRESULT CopyTo(DWORD n, const IID* iids, SNB exclude, IStorage* dest) override {
        return inner_->CopyTo(n, iids, exclude, dest);
    }
    HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* new_name, DWORD flags) override {
        return inner_->MoveElementTo(name, dest, new_name, flags);
    }
    HRESULT Commit(DWORD flags) override { return inner_->Commit(flags); }
    HRESULT Revert() override { return inner_->Revert(); }
    HRESULT EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) override {
        ComPtr<IEnumSTATSTG> inner;
        const HRESULT hr = inner_->EnumElements(r1, r2, r3, inner.Out());
        if (FAILED(hr)) return hr;
        *out = new FailingEnum(std::move(inner), good_, failure_);
        return S_OK;
    }
    HRESULT DestroyElement(const OLECHAR* name) override { return inner_->DestroyElement(name); }
    HRESULT RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) override {
        return inner_->RenameElement(old_name, new_name);
    }
    HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* c, const FILETIME* a, const FILETIME* m) override {
        return inner_->SetElementTimes(name, c, a, m);
    }
    HRESULT SetClass(REFCLSID clsid) override { return inner_->SetClass(clsid); }
    HRESULT SetStateBits(DWORD bits, DWORD mask) override { return inner_->SetStateBits(bits, mask); }
    HRESULT Stat(STATSTG* stat, DWORD flag) override { return inner_->Stat(stat, flag); }

private:
    ComPtr<IStorage> inner_;
    int good_;
    HRESULT failure_;
};
