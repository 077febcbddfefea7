// SPDX-License-Identifier: Apache-2.0
// The cost of logging switched off and switched on, beside spdlog's
// synchronous file logger in the same run.
//
// Disabled rows: the check a host makes before formatting, as hosts write it
// (LogManager::instance().isEnabled(index)), against spdlog's call below its
// level, from 1 to 16 threads at once; the rate column is the aggregate over
// all threads. FunctionLogger on a disabled channel against the same spdlog
// call. Enabled rows: 40-character lines to a file through the whole calling
// order (isEnabled, getLogStream, LogStreamLocker, one insertion), without
// prefixes against spdlog's pattern "%v", and with both prefixes (thread and
// date) against spdlog's default pattern, and without prefixes with
// _FLUSH=line, each line a write call of its own.
//
// Trace rows: a FunctionLogger made and destroyed per iteration, one level
// inside another, so that each iteration writes an "Enter " and an "Exit  "
// line at indentation 2; the spdlog rows write the same two texts, the
// indentation spaces included, so that with pattern "%v" both files get the
// same bytes. The rate column counts lines.

#include <tev_core.h>

#include <benchmark/benchmark.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace TEV::Logging;

namespace {

const char* const message = "frame 0042 filtered in 1.25 ms, 8 tiles."; // 40 characters
static_assert(sizeof("frame 0042 filtered in 1.25 ms, 8 tiles.") == 41, "a 40-character line");

std::filesystem::path outputDir;

const LogManager::LogIndex disabledChannel{1, "TEVBENCH_OFF"};
const LogManager::LogIndex plainChannel{2, "TEVBENCH_PLAIN"};
const LogManager::LogIndex prefixedChannel{3, "TEVBENCH_PREFIXED"};
const LogManager::LogIndex lineModeChannel{4, "TEVBENCH_LINES"};

std::shared_ptr<spdlog::logger> spdlogFile(const char* name, const char* pattern) {
    auto logger = spdlog::basic_logger_mt(name, (outputDir / (std::string(name) + ".log")).string(), true);
    if (pattern != nullptr) logger->set_pattern(pattern);
    return logger;
}

spdlog::logger& spdlogDisabled() {
    static auto logger = [] {
        auto l = spdlogFile("spdlog_disabled", nullptr);
        l->set_level(spdlog::level::info);
        return l;
    }();
    return *logger;
}

// ---------------------------------------------------------------- disabled

void BM_Disabled_IsEnabled(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LogManager::instance().isEnabled(disabledChannel));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Disabled_IsEnabled)->ThreadRange(1, 16)->UseRealTime();

void BM_Disabled_IsEnabledLevelled(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LogManager::instance().isEnabled(3, plainChannel));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Disabled_IsEnabledLevelled);

void BM_Disabled_Spdlog(benchmark::State& state) {
    spdlog::logger& logger = spdlogDisabled();
    for (auto _ : state) {
        logger.debug(message);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Disabled_Spdlog)->ThreadRange(1, 16)->UseRealTime();

void BM_Disabled_FunctionLogger(benchmark::State& state) {
    for (auto _ : state) {
        FunctionLogger trace("Bench", "disabled", disabledChannel);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Disabled_FunctionLogger);

// ---------------------------------------------------------------- enabled

void BM_Enabled_IsEnabled(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LogManager::instance().isEnabled(plainChannel));
}
BENCHMARK(BM_Enabled_IsEnabled);

void traceLines(benchmark::State& state, const LogManager::LogIndex& index) {
    for (auto _ : state) {
        if (LogManager::instance().isEnabled(index)) {
            LogStream& stream = LogManager::instance().getLogStream(index);
            LogStreamLocker lock(&stream);
            stream.ostr() << message << '\n';
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Line_NoPrefix(benchmark::State& state) { traceLines(state, plainChannel); }
BENCHMARK(BM_Line_NoPrefix);

// The same lines with TEVBENCH_LINES_FLUSH=line: one write call per line.
void BM_Line_NoPrefix_FlushLine(benchmark::State& state) { traceLines(state, lineModeChannel); }
BENCHMARK(BM_Line_NoPrefix_FlushLine);

void BM_Line_NoPrefix_SpdlogPlainPattern(benchmark::State& state) {
    static auto logger = spdlogFile("spdlog_plain", "%v");
    for (auto _ : state)
        logger->info(message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Line_NoPrefix_SpdlogPlainPattern);

void BM_Line_BothPrefixes(benchmark::State& state) { traceLines(state, prefixedChannel); }
BENCHMARK(BM_Line_BothPrefixes);

void BM_Line_BothPrefixes_SpdlogDefaultPattern(benchmark::State& state) {
    static auto logger = spdlogFile("spdlog_default", nullptr);
    for (auto _ : state)
        logger->info(message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Line_BothPrefixes_SpdlogDefaultPattern);

// ---------------------------------------------------------------- tracing

const char* const traceClass = "TileFilter";
const char* const traceFunction = "applyKernel";
// What the traced lines hold after the prefix items: the indentation of the
// outer logger (2) plus one space, then the text.
const char* const enterText = "   Enter TileFilter::applyKernel";
const char* const exitText = "   Exit  TileFilter::applyKernel";

void traceFunctions(benchmark::State& state, const LogManager::LogIndex& index) {
    FunctionLogger outer(traceClass, "run", index);
    for (auto _ : state) {
        FunctionLogger trace(traceClass, traceFunction, index);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void spdlogTrace(benchmark::State& state, spdlog::logger& logger) {
    for (auto _ : state) {
        logger.info(enterText);
        benchmark::ClobberMemory();
        logger.info(exitText);
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void BM_Trace_NoPrefix(benchmark::State& state) { traceFunctions(state, plainChannel); }
BENCHMARK(BM_Trace_NoPrefix);

void BM_Trace_NoPrefix_SpdlogPlainPattern(benchmark::State& state) {
    static auto logger = spdlogFile("spdlog_trace_plain", "%v");
    spdlogTrace(state, *logger);
}
BENCHMARK(BM_Trace_NoPrefix_SpdlogPlainPattern);

void BM_Trace_BothPrefixes(benchmark::State& state) { traceFunctions(state, prefixedChannel); }
BENCHMARK(BM_Trace_BothPrefixes);

void BM_Trace_BothPrefixes_SpdlogDefaultPattern(benchmark::State& state) {
    static auto logger = spdlogFile("spdlog_trace_default", nullptr);
    spdlogTrace(state, *logger);
}
BENCHMARK(BM_Trace_BothPrefixes_SpdlogDefaultPattern);

// Several threads tracing into one file: every thread's FunctionLogger on one
// channel, against one spdlog logger whose multi-threaded file sink they all
// share. The rate column is the aggregate over the threads.
void BM_Trace_SharedFile(benchmark::State& state) { traceFunctions(state, plainChannel); }
BENCHMARK(BM_Trace_SharedFile)->Threads(1)->Threads(8)->UseRealTime();

void BM_Trace_SharedFile_SpdlogSharedSink(benchmark::State& state) {
    static auto logger = spdlogFile("spdlog_trace_shared", "%v");
    spdlogTrace(state, *logger);
}
BENCHMARK(BM_Trace_SharedFile_SpdlogSharedSink)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    outputDir = std::filesystem::temp_directory_path() / "tev_logging_bench";
    std::filesystem::create_directories(outputDir);
    unsetenv("TEVBENCH_OFF_LOG");
    setenv("TEVBENCH_PLAIN_LOG", (outputDir / "plain.log").c_str(), 1);
    setenv("TEVBENCH_PLAIN_LEVEL", "2", 1);
    setenv("TEVBENCH_PREFIXED_LOG", (outputDir / "prefixed.log").c_str(), 1);
    setenv("TEVBENCH_PREFIXED_PREFIX", "threadid;datetime", 1);
    setenv("TEVBENCH_LINES_LOG", (outputDir / "lines.log").c_str(), 1);
    setenv("TEVBENCH_LINES_FLUSH", "line", 1);
    // Configured before any timing, as a running host's channels are.
    for (const LogManager::LogIndex& index : {disabledChannel, plainChannel, prefixedChannel, lineModeChannel})
        (void)LogManager::instance().isEnabled(index);
    (void)spdlogDisabled();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    spdlog::shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(outputDir, ignored);
    return 0;
}
