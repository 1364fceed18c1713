// A C++ program built against an install tree with only its CMake package
// (find_package(Tarvix)): the engine's interfaces on a real file, and Tarvix's
// SSFile created by class identifier from library/TARVIXLib_TLB.h.
// Usage: interfaces WORK_FOLDER COMPOUND_FILE. Prints one line per check;
// exit status 0 when all pass.
#include <cstdio>
#include <string>

#include "library/TARVIXLib_TLB.h"
#include "platform/automation/bstr.h"
#include "platform/base/com_ptr.h"
#include "platform/base/version.h"
#include "platform/com/com.h"
#include "platform/storage/storage.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The names of the root storage's elements.
std::u16string RootNames(const std::string& path) {
    ComPtr<IStorage> root;
    if (FAILED(StgOpenStorage(Widen(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              root.Out())))
        return u"(not opened)";
    ComPtr<IEnumSTATSTG> elements;
    if (FAILED(root->EnumElements(0, nullptr, 0, elements.Out()))) return u"(not listed)";
    std::u16string names;
    STATSTG element;
    while (elements->Next(1, &element, nullptr) == S_OK) {
        names += std::u16string(element.pwcsName) + u";";
        CoTaskMemFree(element.pwcsName);
    }
    return names;
}

void ThroughTarvix(const std::string& folder) {
    ComPtr<ISSFile> file;
    Check(SUCCEEDED(CoCreateInstance(CLSID_SSFile, nullptr, CLSCTX_INPROC_SERVER, IID_ISSFile, file.OutVoid())),
          "CoCreateInstance creates SSFile");
    if (!file) return;
    BSTR name = SysAllocString(Widen(folder + "/tarvix.cfb").c_str());
    BSTR count = SysAllocString(u"Count");
    ComPtr<ISSStorage> root;
    LONG value = 0;
    Check(SUCCEEDED(file->Initialize(name, VARIANT_TRUE)) && SUCCEEDED(file->get_Root(root.Out())) &&
              SUCCEEDED(root->WriteLong(count, 5)) && SUCCEEDED(root->ReadLong(count, 0, &value)) && value == 5,
          "ISSStorage::WriteLong and ReadLong");
    SysFreeString(count);
    SysFreeString(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: interfaces WORK_FOLDER COMPOUND_FILE\n");
        return 2;
    }
    Check(std::string(kTarvixVersion).find('.') != std::string::npos, "the version header");
    Check(SUCCEEDED(CoInitialize(nullptr)), "CoInitialize");
    Check(RootNames(argv[2]).find(u"WordDocument;") != std::u16string::npos,
          "IStorage::EnumElements lists the document's WordDocument stream");
    ThroughTarvix(argv[1]);
    CoUninitialize();
    return failures == 0 ? 0 : 1;
}
