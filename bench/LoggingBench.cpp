// The cost of logging switched off and switched on, beside spdlog's
// synchronous file logger writing the same lines.
//
// Lines are 40 characters. "Trace line" runs the whole calling order of a
// caller's log line: isEnabled, getLogStream, LogStreamLocker, one insertion.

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

void BM_IsEnabled_Disabled(benchmark::State& state) {
    LogManager& registry = LogManager::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.isEnabled(disabledChannel));
}
BENCHMARK(BM_IsEnabled_Disabled)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_IsEnabled_Enabled(benchmark::State& state) {
    LogManager& registry = LogManager::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.isEnabled(plainChannel));
}
BENCHMARK(BM_IsEnabled_Enabled);

void BM_FunctionLogger_Disabled(benchmark::State& state) {
    for (auto _ : state) {
        FunctionLogger trace("Bench", "disabled", disabledChannel);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FunctionLogger_Disabled);

void traceLines(benchmark::State& state, const LogManager::LogIndex& index) {
    LogManager& registry = LogManager::instance();
    for (auto _ : state) {
        if (registry.isEnabled(index)) {
            LogStream& stream = registry.getLogStream(index);
            LogStreamLocker lock(&stream);
            stream.ostr() << message << '\n';
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TraceLine_File_NoPrefix(benchmark::State& state) { traceLines(state, plainChannel); }
BENCHMARK(BM_TraceLine_File_NoPrefix);

void BM_TraceLine_File_BothPrefixes(benchmark::State& state) { traceLines(state, prefixedChannel); }
BENCHMARK(BM_TraceLine_File_BothPrefixes);

std::shared_ptr<spdlog::logger> spdlogFile(const char* name, const char* pattern) {
    auto logger = spdlog::basic_logger_mt(name, (outputDir / (std::string(name) + ".log")).string(), true);
    if (pattern != nullptr)
        logger->set_pattern(pattern);
    return logger;
}

void BM_Spdlog_File_PlainPattern(benchmark::State& state) {
    static auto logger = spdlogFile("spdlog_plain", "%v");
    for (auto _ : state)
        logger->info(message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_File_PlainPattern);

void BM_Spdlog_File_DefaultPattern(benchmark::State& state) {
    static auto logger = spdlogFile("spdlog_default", nullptr);
    for (auto _ : state)
        logger->info(message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_File_DefaultPattern);

void BM_Spdlog_DisabledLevel(benchmark::State& state) {
    static auto logger = [] {
        auto l = spdlogFile("spdlog_disabled", nullptr);
        l->set_level(spdlog::level::info);
        return l;
    }();
    for (auto _ : state)
        logger->debug(message);
}
BENCHMARK(BM_Spdlog_DisabledLevel);

} // namespace

int main(int argc, char** argv) {
    outputDir = std::filesystem::temp_directory_path() / "tev_logging_bench";
    std::filesystem::create_directories(outputDir);
    unsetenv("TEVBENCH_OFF_LOG");
    setenv("TEVBENCH_PLAIN_LOG", (outputDir / "plain.log").c_str(), 1);
    setenv("TEVBENCH_PREFIXED_LOG", (outputDir / "prefixed.log").c_str(), 1);
    setenv("TEVBENCH_PREFIXED_PREFIX", "threadid;datetime", 1);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    spdlog::shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(outputDir, ignored);
    return 0;
}
