// The main window against the library reads it makes, in one run, as ratios
// (offscreen, CPU time per iteration):
//   - filling the stream list of a storage of 10,000 streams (names, sizes,
//     previews of up to 100 bytes) against the same reads through the
//     library without the window: EnumElements, each record's Name, Type
//     and Size, OpenStream, Seek, Read, Seek; target within 3x;
//   - opening the file and expanding every node of its tree (1,000 storages
//     in three levels besides the big one) against opening it and walking
//     its storages through the library: EnumElements, Type, Name,
//     OpenStorage on every level, everything held until the end; target
//     within 3x.
// The file is built with cfbtool in a temporary folder; the registry is a
// temporary one with the library registered in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/editor/bench_session.h"
#include "editor/FormMain.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/automation/owned.h"
#include "platform/base/com_ptr.h"
#include "platform/com/com.h"

namespace {

constexpr int kStreams = 10000;
QString g_file;
TfrmMain* g_window = nullptr;

OwnedBstr Bstr(const QString& text) {
    return OwnedBstr::Copy(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<std::size_t>(text.size())));
}

// Builds the file: /Big with kStreams streams of 1 to 300 bytes, and /Tree
// with 10 storages of 10 storages of 9 storages, each innermost one holding
// one stream.
bool BuildFile(const QString& folder) {
    const QString source = folder + QStringLiteral("/source");
    QDir().mkpath(source + QStringLiteral("/Big"));
    for (int i = 0; i < kStreams; ++i) {
        QFile stream(source + QStringLiteral("/Big/Stream %1").arg(i, 5, 10, QChar(u'0')));
        if (!stream.open(QIODevice::WriteOnly)) return false;
        stream.write(QByteArray(1 + i % 300, static_cast<char>('A' + i % 26)));
    }
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 9; ++c) {
                const QString path = source + QStringLiteral("/Tree/A%1/B%2/C%3").arg(a).arg(b).arg(c);
                QDir().mkpath(path);
                QFile stream(path + QStringLiteral("/value"));
                if (!stream.open(QIODevice::WriteOnly)) return false;
                stream.write("1234");
            }
    g_file = folder + QStringLiteral("/bench.cfb");
    return QProcess::execute(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("pack"), source, g_file}) == 0;
}

ComPtr<ISSStorage> OpenStorage(ISSStorage* parent, const QString& name) {
    ComPtr<ISSStorage> storage;
    parent->OpenStorage(Bstr(name).get(), storage.Out());
    return storage;
}

// The elements of a storage, in the enumeration's order.
std::vector<ComPtr<ISSElementInfo>> Elements(ISSStorage* storage) {
    OwnedVariant list;
    storage->EnumElements(list.Out());
    std::vector<ComPtr<ISSElementInfo>> elements;
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(list.parray, 1, &lower);
    SafeArrayGetUBound(list.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        OwnedVariant item;
        SafeArrayGetElement(list.parray, &i, item.Out());
        ComPtr<ISSElementInfo> info;
        item.pdispVal->QueryInterface(IID_ISSElementInfo, info.OutVoid());
        elements.push_back(std::move(info));
    }
    return elements;
}

QString Name(ISSElementInfo* info) {
    OwnedBstr name;
    info->get_Name(name.Out());
    return QString::fromUtf16(name.View().data(), static_cast<qsizetype>(name.View().size()));
}

ComPtr<ISSFile> OpenFile() {
    ComPtr<ISSFile> file;
    CoCreateInstance(CLSID_SSFile, nullptr, CLSCTX_INPROC_SERVER, IID_ISSFile, file.OutVoid());
    file->Initialize(Bstr(g_file).get(), VARIANT_FALSE);
    return file;
}

QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& text) {
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == text) return node->child(i);
    return nullptr;
}

// ---------------------------------------------------------- the list

void Window_FillList(benchmark::State& state) {
    g_window->OpenFile(g_file);
    g_window->RefreshView();
    QTreeWidgetItem* root = g_window->treStorages()->topLevelItem(0);
    root->setExpanded(true);
    g_window->treStorages()->setCurrentItem(Child(root, QStringLiteral("Big")));
    for (auto _ : state) {
        g_window->FillStreamList();
        if (g_window->lstStreams()->topLevelItemCount() != kStreams) state.SkipWithError("rows missing");
    }
    g_window->CloseFile();
}

void Library_FillList(benchmark::State& state) {
    ComPtr<ISSFile> file = OpenFile();
    ComPtr<ISSStorage> root;
    file->get_Root(root.Out());
    ComPtr<ISSStorage> big = OpenStorage(root.get(), QStringLiteral("Big"));
    for (auto _ : state) {
        std::vector<ComPtr<ISSStream>> streams;
        int count = 0;
        for (const ComPtr<ISSElementInfo>& info : Elements(big.get())) {
            EnumSSElementType type = eetUnknown;
            info->get_Type(&type);
            if (type != eetStream) continue;
            const QString name = Name(info.get());
            LONG size = 0;
            info->get_Size(&size);
            ComPtr<ISSStream> stream;
            big->OpenStream(Bstr(name).get(), stream.Out());
            LONG position = 0;
            stream->Seek(0, eskpBeginning, &position);
            OwnedVariant bytes;
            stream->Read(size > 100 ? 100 : size, bytes.Out());
            stream->Seek(0, eskpBeginning, &position);
            benchmark::DoNotOptimize(bytes.parray);
            streams.push_back(std::move(stream));
            ++count;
        }
        if (count != kStreams) state.SkipWithError("streams missing");
    }
}

// ---------------------------------------------------------- the tree

void ExpandAll(QTreeWidgetItem* node, int* count) {
    node->setExpanded(true);
    ++*count;
    for (int i = 0; i < node->childCount(); ++i) ExpandAll(node->child(i), count);
}

void Window_ExpandTree(benchmark::State& state) {
    for (auto _ : state) {
        g_window->OpenFile(g_file);
        g_window->RefreshView();
        int count = 0;
        ExpandAll(g_window->treStorages()->topLevelItem(0), &count);
        if (count != 1 + 2 + 10 + 100 + 900) state.SkipWithError("nodes missing");
        g_window->CloseFile();
    }
}

void Walk(ISSStorage* storage, std::vector<ComPtr<ISSStorage>>* held) {
    for (const ComPtr<ISSElementInfo>& info : Elements(storage)) {
        EnumSSElementType type = eetUnknown;
        info->get_Type(&type);
        if (type != eetStorage) continue;
        ComPtr<ISSStorage> child = OpenStorage(storage, Name(info.get()));
        Walk(child.get(), held);
        held->push_back(std::move(child));
    }
}

void Library_ExpandTree(benchmark::State& state) {
    for (auto _ : state) {
        ComPtr<ISSFile> file = OpenFile();
        OwnedBstr name;
        file->get_FileName(name.Out());
        ComPtr<ISSStorage> root;
        file->get_Root(root.Out());
        std::vector<ComPtr<ISSStorage>> held;
        Walk(root.get(), &held);
        if (held.size() != 2 + 10 + 100 + 900) state.SkipWithError("storages missing");
        held.clear();
    }
}

BENCHMARK(Window_FillList)->Unit(benchmark::kMillisecond);
BENCHMARK(Library_FillList)->Unit(benchmark::kMillisecond);
BENCHMARK(Window_ExpandTree)->Unit(benchmark::kMillisecond);
BENCHMARK(Library_ExpandTree)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each window figure over its library floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                FTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nRatios (CPU time per iteration):\n");
        Ratio("Window_FillList", "Library_FillList");
        Ratio("Window_ExpandTree", "Library_ExpandTree");
    }

private:
    void Ratio(const char* window, const char* library) const {
        const auto a = FTimes.find(window);
        const auto b = FTimes.find(library);
        if (a == FTimes.end() || b == FTimes.end() || b->second <= 0) return;
        std::printf("  %-18s / %-18s %6.2fx  target: within 3x\n", window, library, a->second / b->second);
    }
    std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchSession session("corvane-bench");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    if (!session.Ok()) {
        std::fprintf(stderr, "main_window_bench: %s\n", session.Error().c_str());
        return 1;
    }
    if (!BuildFile(QString::fromStdString(session.Folder()))) {
        std::fprintf(stderr, "main_window_bench: could not build the file\n");
        return 1;
    }
    TfrmMain window;
    window.resize(900, 600);
    g_window = &window;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    g_window = nullptr;
    return 0;
}
