// SPDX-License-Identifier: Apache-2.0
// A framework module that traces its work: loaded and unloaded by the unload
// test, which itself does not link the library.

#include <tev_core.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace TEV::Logging;

// Starts threads that make their first registry call together and trace one
// call each on the channel TEVPLUGIN. Returns 1 when every thread saw the
// same registry.
#if defined(_WIN32)
#define TEV_PLUGIN_ENTRY __declspec(dllexport)
#else
#define TEV_PLUGIN_ENTRY __attribute__((visibility("default")))
#endif

extern "C" TEV_PLUGIN_ENTRY int tevPluginTrace(int threads, const char* tag) {
    std::vector<LogManager*> seen(std::size_t(threads), nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            seen[std::size_t(t)] = &LogManager::instance();
            const LogManager::LogIndex index{0, "TEVPLUGIN"};
            FunctionLogger trace("Plugin", "work", index);
            if (LogManager::instance().isEnabled(index)) {
                LogStream& stream = LogManager::instance().getLogStream(index);
                LogStreamLocker lock(&stream);
                stream.ostr() << tag << '\n';
            }
        });
    for (std::thread& w : workers)
        w.join();
    for (LogManager* registry : seen)
        if (registry != seen.front()) return 0;
    return 1;
}
