// View Binary on a 64 MiB stream against reading the same stream through the
// library alone, in one run, as ratios (offscreen, wall-clock and CPU time
// per iteration):
//   - Library_ReadStream: what any client does to get the bytes: open the
//     stream, Seek, Stat, Size, Read of the whole stream into a byte array;
//   - Window_ViewBinary: the main window's View Binary command on the same
//     stream (the same library calls, then the view filled, shown and
//     painted, and closed); target within 2x of the read;
//   - Window_ViewAndScrollToEnd: the same, then the view paged from its first
//     row to its last in 1,000 steps, each painted.
//   - ByteModel_Keystroke_64MiB and ByteModel_Keystroke_1KiB: the hex view's
//     byte model typing one byte over the byte at the cursor, the cursor
//     moving on, and the bytes at the new cursor read for the decode panel,
//     on the 64 MiB stream and on one of 1 KiB; target: the 64 MiB figure
//     within 1.5x of the 1 KiB one.
// Memory: the resident size the process gains while the view is shown over
// what it held before the command, as a multiple of the stream's size
// (target within 2x), beside the same figure for the read alone.
// The file is built with cfbtool in a temporary folder; the registry is a
// temporary one with the library registered in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/editor/bench_session.h"
#include "editor/ByteDecode.h"
#include "editor/ByteModel.h"
#include "editor/FormBinary.h"
#include "editor/FormMain.h"
#include "editor/HexEditing.h"
#include "editor/HexView.h"
#include "editor/StreamBytes.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/automation/owned.h"
#include "platform/base/com_ptr.h"
#include "platform/com/com.h"

namespace {

constexpr qint64 kBytes = 64 << 20;
QString g_file;
TfrmMain* g_window = nullptr;
double g_readRss = 0;  // bytes gained while the read's array is held
double g_viewRss = 0;  // bytes gained while the view is shown

OwnedBstr Bstr(const QString& text) {
    return OwnedBstr::Copy(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<std::size_t>(text.size())));
}

// The process's resident size in bytes.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Builds the file: the stream /Blob of kBytes varied bytes beside /Small,
// the first 1 KiB of them.
bool BuildFile(const QString& folder) {
    const QString source = folder + QStringLiteral("/source");
    QDir().mkpath(source);
    QFile blob(source + QStringLiteral("/Blob"));
    if (!blob.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes(kBytes, Qt::Uninitialized);
    for (qint64 i = 0; i < kBytes; ++i) bytes[i] = static_cast<char>(static_cast<quint32>(i * 2654435761u) >> 24);
    blob.write(bytes);
    blob.close();
    QFile small(source + QStringLiteral("/Small"));
    if (!small.open(QIODevice::WriteOnly)) return false;
    small.write(bytes.left(1024));
    small.close();
    g_file = folder + QStringLiteral("/bench.cfb");
    return QProcess::execute(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("pack"), source, g_file}) == 0;
}

// The file's root, opened through the library as any client opens it.
ComPtr<ISSStorage> OpenRoot(ComPtr<ISSFile>* file) {
    CoCreateInstance(CLSID_SSFile, nullptr, CLSCTX_INPROC_SERVER, IID_ISSFile, file->OutVoid());
    (*file)->Initialize(Bstr(g_file).get(), VARIANT_FALSE);
    ComPtr<ISSStorage> root;
    (*file)->get_Root(root.Out());
    return root;
}

void Library_ReadStream(benchmark::State& state) {
    ComPtr<ISSFile> file;
    const ComPtr<ISSStorage> root = OpenRoot(&file);
    for (auto _ : state) {
        const double before = ResidentBytes();
        ComPtr<ISSStream> stream;
        root->OpenStream(Bstr(QStringLiteral("Blob")).get(), stream.Out());
        LONG position = 0;
        stream->Seek(0, eskpBeginning, &position);
        ComPtr<ISSElementInfo> info;
        stream->Stat(info.Out());
        LONG size = 0;
        info->get_Size(&size);
        OwnedVariant bytes;
        if (FAILED(stream->Read(size, bytes.Out())) || size != kBytes) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.parray);
        g_readRss = std::max(g_readRss, ResidentBytes() - before);
    }
}

// Typing over the stream `name` from its start, one byte a keystroke, the
// cursor moving on, and the decode panel's bytes read at the new cursor. At
// the end of the stream the edits are dropped and typing starts over, so
// that every keystroke types over a byte of the stream.
void Keystrokes(benchmark::State& state, const char* name, qint64 expectedSize) {
    ComPtr<ISSFile> file;
    const ComPtr<ISSStorage> root = OpenRoot(&file);
    ComPtr<ISSStream> stream;
    root->OpenStream(Bstr(QString::fromLatin1(name)).get(), stream.Out());
    TByteModel model(std::make_unique<TStreamBytes>(stream.get()));
    if (model.Size() != expectedSize) state.SkipWithError("wrong stream");
    THexEditing editing(&model);
    editing.SetReadOnly(false);
    char decoded[kDecodeBytes];
    char typed = 0;
    for (auto _ : state) {
        editing.TypeByte(++typed);
        if (editing.Cursor() >= model.Size()) {
            model.Reset(std::make_unique<TStreamBytes>(stream.get()));
            editing.ModelReset();
            editing.MoveTo(0);
        }
        benchmark::DoNotOptimize(model.Read(editing.Cursor(), decoded, kDecodeBytes));
    }
    if (model.Size() != expectedSize) state.SkipWithError("typing changed the size");
}

void ByteModel_Keystroke_64MiB(benchmark::State& state) { Keystrokes(state, "Blob", kBytes); }
void ByteModel_Keystroke_1KiB(benchmark::State& state) { Keystrokes(state, "Small", 1024); }

// Runs View Binary on the selected row; `whileShown` runs once the view is
// the active modal window and has been painted, then the view is closed.
void ViewBinary(const std::function<void(TdlgBinary*)>& whileShown) {
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* view = qobject_cast<TdlgBinary*>(QApplication::activeModalWidget());
        if (view == nullptr || !view->isVisible()) return;
        timer.stop();
        view->List()->SetBytesPerRow(8);
        view->List()->viewport()->repaint();
        whileShown(view);
        view->accept();
    });
    timer.start();
    g_window->actEditBinary->trigger();
}

// Opens the file in the window and selects the row of /Blob.
bool SelectBlob() {
    g_window->OpenFile(g_file);
    g_window->RefreshView();
    QTreeWidgetItem* root = g_window->treStorages()->topLevelItem(0);
    g_window->treStorages()->setCurrentItem(root);
    QTreeWidget* list = g_window->lstStreams();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == QStringLiteral("Blob")) {
            list->setCurrentItem(list->topLevelItem(i));
            return true;
        }
    }
    return false;
}

void Window_ViewBinary(benchmark::State& state) {
    if (!SelectBlob()) state.SkipWithError("no row");
    for (auto _ : state) {
        const double before = ResidentBytes();
        qint64 rows = 0;
        ViewBinary([&](TdlgBinary* view) {
            rows = view->List()->RowCount();
            g_viewRss = std::max(g_viewRss, ResidentBytes() - before);
        });
        if (rows != kBytes / 8) state.SkipWithError("rows missing");
    }
    g_window->CloseFile();
}

void Window_ViewAndScrollToEnd(benchmark::State& state) {
    if (!SelectBlob()) state.SkipWithError("no row");
    for (auto _ : state) {
        QString last;
        ViewBinary([&](TdlgBinary* view) {
            QScrollBar* bar = view->List()->verticalScrollBar();
            const int steps = 1000;
            for (int k = 1; k <= steps; ++k) {
                bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * k / steps));
                view->List()->viewport()->repaint();
            }
            // The address of the last row, once it is in sight (below the
            // header row).
            THexView* list = view->List();
            const qint64 lastRow = list->RowCount() - 1;
            if (lastRow < list->TopRow() + list->viewport()->height() / list->RowHeight() - 1)
                last = list->RowTexts(lastRow).value(0);
        });
        if (last != QStringLiteral("3FFFFF8")) state.SkipWithError("the last row was not shown");
    }
    g_window->CloseFile();
}

BENCHMARK(Library_ReadStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Window_ViewBinary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Window_ViewAndScrollToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ByteModel_Keystroke_64MiB)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(ByteModel_Keystroke_1KiB)->Unit(benchmark::kNanosecond)->UseRealTime();

// Prints the usual table, then the window's figures over the library read:
// wall-clock and CPU time per iteration, the median when the runs are
// repeated.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations <= 0 || run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.function_name;
            if (median || FReal.count(name) == 0) {
                FReal[name] = run.GetAdjustedRealTime();
                FCpu[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nOver Library_ReadStream (wall-clock, CPU time per iteration):\n");
        for (const char* name : {"Window_ViewBinary", "Window_ViewAndScrollToEnd"}) {
            if (FReal.count(name) == 0 || FReal.count("Library_ReadStream") == 0) continue;
            std::printf("  %-28s %6.2fx %6.2fx\n", name, FReal.at(name) / FReal.at("Library_ReadStream"),
                        FCpu.at(name) / FCpu.at("Library_ReadStream"));
        }
        std::printf("  target: Window_ViewBinary within 2x\n");
        if (FReal.count("ByteModel_Keystroke_64MiB") != 0 && FReal.count("ByteModel_Keystroke_1KiB") != 0) {
            std::printf("\nA keystroke on the 64 MiB stream over one on the 1 KiB stream (target within 1.5x):\n");
            std::printf("  ByteModel_Keystroke_64MiB    %6.2fx %6.2fx\n",
                        FReal.at("ByteModel_Keystroke_64MiB") / FReal.at("ByteModel_Keystroke_1KiB"),
                        FCpu.at("ByteModel_Keystroke_64MiB") / FCpu.at("ByteModel_Keystroke_1KiB"));
        }
        std::printf("\nResident memory gained, as a multiple of the stream's 64 MiB (target within 2x):\n");
        std::printf("  while the read's array is held %6.2fx\n", g_readRss / kBytes);
        std::printf("  while the view is shown        %6.2fx\n", g_viewRss / kBytes);
    }

private:
    std::map<std::string, double> FReal;
    std::map<std::string, double> FCpu;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchSession session("corvane-bench");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    if (!session.Ok()) {
        std::fprintf(stderr, "binary_view_bench: %s\n", session.Error().c_str());
        return 1;
    }
    if (!BuildFile(QString::fromStdString(session.Folder()))) {
        std::fprintf(stderr, "binary_view_bench: could not build the file\n");
        return 1;
    }
    TfrmMain window;
    window.resize(900, 600);
    window.show();
    g_window = &window;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    g_window = nullptr;
    return 0;
}
