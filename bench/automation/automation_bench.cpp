// The automation runtime's string copies and conversions against the standard
// library doing the same work in the same process: a BSTR copy and a VARIANT
// copy against a std::u16string copy; I4/R8 to text through VariantChangeType
// against std::to_chars; text to I4/R8 against std::from_chars. After the
// usual table each runtime benchmark is reported as a multiple of its peer.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/automation.h"

namespace {

constexpr std::size_t kValues = 256;  // a power of two, cycled through

// Cycles through a to z, so length 16 gives abcdefghijklmnop and the 27th unit is a again. Sixteen
// units already exceed the in-object buffer of the common std::u16string implementations, so the
// peer allocates at both lengths.
std::u16string Sample(std::size_t length) {
    std::u16string text;
    for (std::size_t k = 0; k < length; ++k) text.push_back(static_cast<char16_t>(u'a' + k % 26));
    return text;
}

std::vector<LONG> Integers() {
    std::vector<LONG> values;
    std::uint32_t state = 12345;  // a linear congruential sequence
    for (std::size_t k = 0; k < kValues; ++k) {
        state = state * 1103515245u + 12345u;
        // The cast comes before the division so that the upper half of the range turns negative
        // where LONG is 32 bits; -2147483648 / 7 gives -306783378, so a text has at most nine
        // digits and a sign.
        values.push_back(static_cast<LONG>(state) / 7);
    }
    return values;
}

std::vector<double> Doubles() {
    std::vector<double> values;
    // Runs from about -17636.68 at k = 0 through exactly 0 at k = 100 to about 27336.86 at k =
    // 255; dividing by 7 tends to leave long fractions, which gives the conversions many digits to
    // handle.
    for (std::size_t k = 0; k < kValues; ++k) values.push_back((static_cast<double>(k) - 100.0) * 1234.56789 / 7.0);
    return values;
}

// The text forms of the values, as BSTRs and as narrow strings.
template <typename T>
std::pair<std::vector<BSTR>, std::vector<std::string>> TextsOf(const std::vector<T>& values, bool general) {
    // The BSTRs collected here pass to the caller, who must release them with FreeAll; the vectors
    // hold bare pointers and free nothing themselves.
    std::vector<BSTR> wide;
    std::vector<std::string> narrow;
    for (T v : values) {
        char buffer[64];
        std::to_chars_result r;
        if constexpr (std::is_floating_point_v<T>) {
            r = general ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15)
                        : std::to_chars(buffer, buffer + sizeof buffer, v);
        } else {
            r = std::to_chars(buffer, buffer + sizeof buffer, v);
        }
        // std::to_chars writes no terminator, so r.ptr marks the end of the text.
        narrow.emplace_back(buffer, r.ptr);
        std::u16string w(narrow.back().begin(), narrow.back().end());
        wide.push_back(SysAllocStringLen(w.data(), static_cast<UINT>(w.size())));
    }
    return {wide, narrow};
}

void FreeAll(std::vector<BSTR>& strings) {
    for (BSTR b : strings) SysFreeString(b);
}

// ---- Copies ----------------------------------------------------------------

void U16StringCopy(benchmark::State& state) {
    const std::u16string source = Sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Copy and destruction both fall inside the timing, matching the allocation and free in
        // BstrCopy.
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}

void BstrCopy(benchmark::State& state) {
    const std::u16string text = Sample(static_cast<std::size_t>(state.range(0)));
    BSTR source = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    for (auto _ : state) {
        BSTR copy = SysAllocStringLen(source, SysStringLen(source));
        benchmark::DoNotOptimize(copy);
        SysFreeString(copy);
    }
    SysFreeString(source);
}

void VariantCopyOfBstr(benchmark::State& state) {
    const std::u16string text = Sample(static_cast<std::size_t>(state.range(0)));
    VARIANT source;
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    VARIANT copy;
    // VariantCopy clears its destination first, so copy must hold a valid type before the first
    // iteration.
    VariantInit(&copy);
    for (auto _ : state) {
        VariantCopy(&copy, &source);
        benchmark::DoNotOptimize(copy.bstrVal);
        // Clearing here makes each iteration one BSTR copy and one release, and leaves copy empty
        // for the next.
        VariantClear(&copy);
    }
    VariantClear(&source);
}

// ---- Numbers to text -------------------------------------------------------

void ToCharsI4(benchmark::State& state) {
    const std::vector<LONG> values = Integers();
    char buffer[32];
    std::size_t k = 0;
    for (auto _ : state) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, values[k++ % kValues]);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    }
}

void ChangeTypeI4ToBstr(benchmark::State& state) {
    const std::vector<LONG> values = Integers();
    VARIANT source, text;
    source.vt = VT_I4;
    VariantInit(&text);
    std::size_t k = 0;
    for (auto _ : state) {
        source.lVal = values[k++ % kValues];
        // Replacing the destination releases the BSTR of the previous iteration, so the free is
        // timed without a clear in the loop; only the last text is left for the VariantClear
        // below.
        VariantChangeType(&text, &source, 0, VT_BSTR);
        benchmark::DoNotOptimize(text.bstrVal);
    }
    VariantClear(&text);
}

void ToCharsR8(benchmark::State& state) {
    const std::vector<double> values = Doubles();
    char buffer[64];
    std::size_t k = 0;
    for (auto _ : state) {
        // Fifteen significant digits in general form, the same as TextsOf uses for doubles: the
        // first value becomes -17636.6841428571.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, values[k++ % kValues], std::chars_format::general, 15);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    }
}

void ChangeTypeR8ToBstr(benchmark::State& state) {
    const std::vector<double> values = Doubles();
    VARIANT source, text;
    source.vt = VT_R8;
    VariantInit(&text);
    std::size_t k = 0;
    for (auto _ : state) {
        source.dblVal = values[k++ % kValues];
        VariantChangeType(&text, &source, 0, VT_BSTR);
        benchmark::DoNotOptimize(text.bstrVal);
    }
    VariantClear(&text);
}

// ---- Text to numbers -------------------------------------------------------

void FromCharsI4(benchmark::State& state) {
    // TextsOf builds both forms before the loop, so preparing the inputs is not timed; the BSTRs
    // go unused here but still have to be freed.
    auto [wide, narrow] = TextsOf(Integers(), false);
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string& s = narrow[k++ % kValues];
        LONG value = 0;
        std::from_chars(s.data(), s.data() + s.size(), value);
        benchmark::DoNotOptimize(value);
    }
    FreeAll(wide);
}

void ChangeTypeBstrToI4(benchmark::State& state) {
    auto [wide, narrow] = TextsOf(Integers(), false);
    VARIANT source, number;
    source.vt = VT_BSTR;
    VariantInit(&number);
    std::size_t k = 0;
    for (auto _ : state) {
        // source only borrows the BSTR, which wide still owns; a VariantClear on source would free
        // it, and FreeAll would then free it again.
        source.bstrVal = wide[k++ % kValues];
        VariantChangeType(&number, &source, 0, VT_I4);
        benchmark::DoNotOptimize(number.lVal);
    }
    FreeAll(wide);
}

void FromCharsR8(benchmark::State& state) {
    auto [wide, narrow] = TextsOf(Doubles(), true);
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string& s = narrow[k++ % kValues];
        double value = 0;
        std::from_chars(s.data(), s.data() + s.size(), value);
        benchmark::DoNotOptimize(value);
    }
    FreeAll(wide);
}

void ChangeTypeBstrToR8(benchmark::State& state) {
    auto [wide, narrow] = TextsOf(Doubles(), true);
    VARIANT source, number;
    source.vt = VT_BSTR;
    // The destination is cleared before each result is stored, so it has to start out initialised;
    // afterwards it holds a double and needs no final clear.
    VariantInit(&number);
    std::size_t k = 0;
    for (auto _ : state) {
        source.bstrVal = wide[k++ % kValues];
        VariantChangeType(&number, &source, 0, VT_R8);
        benchmark::DoNotOptimize(number.dblVal);
    }
    FreeAll(wide);
}

// Each Arg is appended to the name, giving U16StringCopy/16 and U16StringCopy/1024, the exact keys
// kPairs looks up; changing one means changing the other.
BENCHMARK(U16StringCopy)->Arg(16)->Arg(1024);
BENCHMARK(BstrCopy)->Arg(16)->Arg(1024);
BENCHMARK(VariantCopyOfBstr)->Arg(16)->Arg(1024);
BENCHMARK(ToCharsI4);
BENCHMARK(ChangeTypeI4ToBstr);
BENCHMARK(ToCharsR8);
BENCHMARK(ChangeTypeR8ToBstr);
BENCHMARK(FromCharsI4);
BENCHMARK(ChangeTypeBstrToI4);
BENCHMARK(FromCharsR8);
BENCHMARK(ChangeTypeBstrToR8);

// Each runtime benchmark and the standard-library peer it is measured against.
const std::pair<const char*, const char*> kPairs[] = {
    {"BstrCopy/16", "U16StringCopy/16"},
    {"BstrCopy/1024", "U16StringCopy/1024"},
    {"VariantCopyOfBstr/16", "U16StringCopy/16"},
    {"VariantCopyOfBstr/1024", "U16StringCopy/1024"},
    {"ChangeTypeI4ToBstr", "ToCharsI4"},
    {"ChangeTypeR8ToBstr", "ToCharsR8"},
    {"ChangeTypeBstrToI4", "FromCharsI4"},
    {"ChangeTypeBstrToR8", "FromCharsR8"},
};

// Prints the usual table, then each runtime benchmark's CPU time per
// operation as a multiple of its peer's (CPU time, as the machine is shared).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates are left out; when a benchmark is repeated under one name, the last
            // iteration run overwrites the earlier ones.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                per_operation_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nTime per operation relative to the standard-library peer:\n");
        for (const auto& [runtime, peer] : kPairs) {
            const auto r = per_operation_.find(runtime);
            const auto p = per_operation_.find(peer);
            // A filter on the command line can leave out either side, so incomplete pairs are
            // skipped, as is a peer time of zero, which would be the divisor. With 60 ns against
            // 20 ns the line ends in 3.00x.
            if (r == per_operation_.end() || p == per_operation_.end() || p->second <= 0) continue;
            std::printf("  %-24s vs %-20s %6.2fx\n", runtime, peer, r->second / p->second);
        }
    }

private:
    std::map<std::string, double> per_operation_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    // The reporter has to outlive the run, since PrintRatios reads the times ReportRuns collected
    // during it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
