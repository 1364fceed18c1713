// Edit > Find... of a text the file does not hold, across a file of 50,000
// streams (500 storages of 100 streams of 100 to 3,000 bytes, as bench/peers
// builds it), against `cfbtool grep` of the same text, in one run, as a
// ratio of wall-clock time per iteration; target within 2x.
//
// The find runs as the command does: the dialog (offscreen) searching in
// slices from the event loop, both encodings of the text, until it ends.
// Both search the text's Windows-1252 and UTF-16LE bytes, exactly; grep
// reads through the engine, Find through the library, as the editor must. A
// third row reads every stream through the library without a window or a
// search (EnumElements, each record's Name, Type and Size, OpenStream,
// Read), the least any client of the library does, to tell Find's own cost
// from the library's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/editor/bench_session.h"
#include "editor/CompoundDocument.h"
#include "editor/FormFind.h"
#include "platform/automation/owned.h"
#include "platform/com/com.h"

namespace {

constexpr int kStorages = 500;
constexpr int kStreamsPer = 100;
QString g_file;
const QString kAbsent = QStringLiteral("no such text here");

bool BuildFile(const QString& folder) {
    const QString source = folder + QStringLiteral("/source");
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int s = 0; s < kStorages; ++s) {
        const QString storage = source + QStringLiteral("/s%1").arg(s, 3, 10, QChar(u'0'));
        QDir().mkpath(storage);
        for (int i = 0; i < kStreamsPer; ++i) {
            QFile stream(storage + QStringLiteral("/item%1").arg(i, 5, 10, QChar(u'0')));
            if (!stream.open(QIODevice::WriteOnly)) return false;
            QByteArray bytes(static_cast<int>(100 + next() % 2901), '\0');
            for (char& byte : bytes) byte = static_cast<char>(next() >> 24);
            stream.write(bytes);
        }
    }
    g_file = folder + QStringLiteral("/tree.cfb");
    return QProcess::execute(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("pack"), source, g_file}) == 0;
}

void Corvane_FindAbsentText(benchmark::State& state) {
    TCompoundDocument document;
    document.Open(g_file);
    for (auto _ : state) {
        TdlgFind dialog(
            [&](const TFindQuery& query, bool) {
                return std::make_unique<TFindModel>(document.Root(), QStringList(), nullptr, query);
            },
            [&](const QString& message) { state.SkipWithError(message.toStdString().c_str()); },
            TFindQuery{TFindKind::Text, kAbsent}, QString());
        dialog.show();
        if (!dialog.StartSearch()) break;
        while (dialog.Searching()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        const TFindModel& model = *dialog.Model();
        if (!model.Hits().empty() || !model.Failures().empty() || model.ElementsSearched() != kStorages * (1 + kStreamsPer))
            state.SkipWithError("the search did not cover the file");
    }
}

// Reads every stream below `storage` whole; the number of streams.
int ReadAll(ISSStorage* storage) {
    int streams = 0;
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        const QString name = TCompoundDocument::ElementName(info.get());
        if (TCompoundDocument::ElementType(info.get()) == eetStorage) {
            streams += ReadAll(TCompoundDocument::OpenStorage(storage, name).get());
            continue;
        }
        LONG size = 0;
        info->get_Size(&size);
        const ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(storage, name);
        OwnedVariant bytes;
        stream->Read(size, bytes.Out());
        benchmark::DoNotOptimize(bytes.parray);
        ++streams;
    }
    return streams;
}

void Library_ReadEveryStream(benchmark::State& state) {
    TCompoundDocument document;
    document.Open(g_file);
    for (auto _ : state)
        if (ReadAll(document.Root().get()) != kStorages * kStreamsPer) state.SkipWithError("streams missing");
}

void Cfbtool_GrepAbsentText(benchmark::State& state) {
    for (auto _ : state) {
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("grep"), g_file, kAbsent});
        // 1: nothing matched.
        if (!tool.waitForFinished(-1) || tool.exitCode() != 1) state.SkipWithError("cfbtool grep failed");
    }
}

BENCHMARK(Corvane_FindAbsentText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Library_ReadEveryStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cfbtool_GrepAbsentText)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio() const {
        const auto find = FTimes.find("Corvane_FindAbsentText/real_time");
        const auto library = FTimes.find("Library_ReadEveryStream/real_time");
        const auto grep = FTimes.find("Cfbtool_GrepAbsentText/real_time");
        if (find == FTimes.end() || grep == FTimes.end() || library == FTimes.end() || grep->second <= 0) return;
        std::printf("\nRatios (wall-clock time per iteration):\n"
                    "  find / cfbtool grep          %6.2fx  target: within 2x\n"
                    "  library reads / cfbtool grep %6.2fx  (the library's share)\n"
                    "  find / library reads         %6.2fx  (Find's own share)\n",
                    find->second / grep->second, library->second / grep->second, find->second / library->second);
    }

private:
    std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchSession session("corvane-find-bench");
    QApplication app(argc, argv);
    if (!session.Ok()) {
        std::fprintf(stderr, "find_bench: %s\n", session.Error().c_str());
        return 1;
    }
    if (!BuildFile(QString::fromStdString(session.Folder()))) {
        std::fprintf(stderr, "find_bench: could not build the file\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    return 0;
}
