// The Map and Details views against cfbtool's map and stat of the same
// files, one run each after one warm-up run of each side (the files then
// sit in the page cache), as ratios of wall-clock time (cfbtool's run
// includes starting the process, which is a few milliseconds):
//   - View > Map of a 512 MiB file (eight streams of 64 MiB): reading the
//     open file's layout through SSFileLayout, building the map and its
//     first complete offscreen paint, against `cfbtool map FILE`; target
//     within 2x;
//   - View > Details of one stream of a file of 1,000,000 streams (1,000
//     storages of 1,000 streams of 100 to 500 bytes): the element's record,
//     its entry, runs and slack through SSFileLayout and the dialog's first
//     paint, on the file the window has open, against `cfbtool stat FILE
//     PATH`; target within 2x.
// The files are built through the engine in a temporary folder; the
// registry is a temporary one with the library registered in it.

#include <QApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/editor/bench_session.h"
#include "editor/CompoundDocument.h"
#include "editor/ElementDetails.h"
#include "editor/FormDetails.h"
#include "editor/FormMap.h"
#include "platform/storage/storage.h"
#include "platform/text/utf.h"

namespace {

constexpr DWORD kCreate = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;

// The temporary folder, removed at exit however the run ends.
std::string g_folder;
void RemoveFolder() {
    std::error_code ignored;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        std::fprintf(stderr, "layout_bench: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
        std::exit(1);
    }
}

// Eight streams of 64 MiB of varied bytes.
void BuildBig(const std::string& path) {
    IStorage* root = nullptr;
    Check(StgCreateDocfile(Utf8ToUtf16(path).c_str(), kCreate, 0, &root), "creating the big file");
    std::vector<char> chunk(1 << 20);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int s = 0; s < 8; ++s) {
        IStream* stream = nullptr;
        Check(root->CreateStream(Utf8ToUtf16("blob" + std::to_string(s)).c_str(), kCreate, 0, 0, &stream), "a blob");
        for (int mib = 0; mib < 64; ++mib) {
            for (char& c : chunk) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                c = static_cast<char>(state);
            }
            ULONG written = 0;
            Check(stream->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written), "writing a blob");
        }
        stream->Release();
    }
    root->Release();
}

// 1,000 storages of 1,000 streams of 100 to 500 bytes, a group of changes
// per storage.
void BuildMillion(const std::string& path) {
    IStorage* root = nullptr;
    Check(StgCreateDocfile(Utf8ToUtf16(path).c_str(), kCreate, 0, &root), "creating the million file");
    std::vector<char> bytes(500, 'm');
    for (int s = 0; s < 1000; ++s) {
        Check(StgBeginChanges(root), "a group");
        IStorage* storage = nullptr;
        char name[16];
        std::snprintf(name, sizeof name, "S%04d", s);
        Check(root->CreateStorage(Utf8ToUtf16(name).c_str(), kCreate, 0, 0, &storage), "a storage");
        for (int f = 0; f < 1000; ++f) {
            std::snprintf(name, sizeof name, "F%04d", f);
            IStream* stream = nullptr;
            Check(storage->CreateStream(Utf8ToUtf16(name).c_str(), kCreate, 0, 0, &stream), "a stream");
            ULONG written = 0;
            Check(stream->Write(bytes.data(), 100 + (s * 7 + f * 13) % 401, &written), "a stream's bytes");
            stream->Release();
        }
        storage->Release();
        Check(StgEndChanges(root), "the group's end");
    }
    root->Release();
}

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(CFBTOOL_PATH), arguments);
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
        std::fprintf(stderr, "layout_bench: cfbtool %s failed\n", arguments.join(u' ').toUtf8().constData());
        std::exit(1);
    }
}

// One warm-up and one timed run of cfbtool, then of ours: cfbtool runs
// first, before the editor's document holds the file (it takes a shared
// lock, which an open file refuses).
double PeerSeconds(const std::function<void()>& peer) {
    peer();
    return Seconds(peer);
}
void Row(const char* name, const std::function<void()>& ours, double theirs) {
    ours();
    const double mine = Seconds(ours);
    std::printf("%-40s %9.3f s %9.3f s %7.2fx\n", name, mine, theirs, mine / theirs);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchSession session("corvane-bench");
    // The rows leave by std::exit when a step fails, which skips the session's
    // destructor; the folder goes then too.
    g_folder = session.Folder();
    std::atexit(RemoveFolder);
    QApplication app(argc, argv);
    if (!session.Ok()) {
        std::fprintf(stderr, "layout_bench: %s\n", session.Error().c_str());
        return 1;
    }
    const std::string& folder = session.Folder();
    const std::string big = folder + "/big.cfb";
    const std::string million = folder + "/million.cfb";
    std::fprintf(stderr, "building the 512 MiB file and the 1,000,000-stream file in %s\n", folder.c_str());
    BuildBig(big);
    BuildMillion(million);
    std::printf("%-40s %11s %11s %8s\n", "row (one run each, warm)", "Corvane", "cfbtool", "ratio");
    {
        const double theirs = PeerSeconds([&] { RunTool({QStringLiteral("map"), QString::fromStdString(big)}); });
        TCompoundDocument document;
        document.Open(QString::fromStdString(big));
        Row("map of 512 MiB to its first paint", [&] {
            TdlgMap map(TFileLayout::Of(document.File()), QStringLiteral("big.cfb"), false);
            map.resize(900, 640);
            map.show();
            if (map.grab().isNull()) std::exit(1);
        }, theirs);
    }
    {
        const double theirs = PeerSeconds([&] {
            RunTool({QStringLiteral("stat"), QString::fromStdString(million), QStringLiteral("/S0500/F0500")});
        });
        TCompoundDocument document;
        document.Open(QString::fromStdString(million));
        const QStringList names{QStringLiteral("S0500"), QStringLiteral("F0500")};
        ComPtr<ISSStorage> storage = TCompoundDocument::OpenStorage(document.Root().get(), names[0]);
        Row("details of a stream of 1,000,000", [&] {
            ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(storage.get(), names[1]);
            ComPtr<ISSElementInfo> info;
            if (FAILED(stream->Stat(info.Out()))) std::exit(1);
            TdlgDetails details(ReadElementDetails(document.File(), info.get(), names, false));
            details.show();
            if (details.grab().isNull() || details.Field(QStringLiteral("Sectors")).isEmpty()) std::exit(1);
        }, theirs);
    }
    std::printf("target: each within 2x\n");
    return 0;
}
