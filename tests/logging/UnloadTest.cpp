// Loads a module that uses the library, and unloads it again: the library
// comes and goes with it, and its registry is created on first use and shut
// down at unload, closing its files. This test does not link the library.

#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#ifndef TEV_TRACE_PLUGIN
#error "TEV_TRACE_PLUGIN must name the module"
#endif

namespace {

bool libraryLoaded() {
    void* handle = dlopen("libtev_core.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(LibraryUnload, RegistryLivesFromFirstUseUntilUnload) {
    ASSERT_FALSE(libraryLoaded());
    logtest::TempDir dir;
    const std::string file = dir.file("plugin.log");
    setenv("TEVPLUGIN_LOG", file.c_str(), 1);
    constexpr int threads = 8;
    for (const std::string tag : {"first load", "second load"}) {
        void* plugin = dlopen(TEV_TRACE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr) << dlerror();
        ASSERT_TRUE(libraryLoaded());
        auto trace = reinterpret_cast<int (*)(int, const char*)>(dlsym(plugin, "tevPluginTrace"));
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(trace(threads, tag.c_str()), 1) << tag;
        // Still in the file stream's buffer.
        EXPECT_EQ(logtest::readFile(file), "") << tag;
        dlclose(plugin);
        EXPECT_FALSE(libraryLoaded()) << tag;

        // Closed at unload with every line; a new load opened it afresh.
        int enter = 0, body = 0, exit = 0;
        for (const std::string& line : logtest::lines(logtest::readFile(file))) {
            enter += line == " Enter Plugin::work";
            body += line == "   " + tag;
            exit += line == " Exit  Plugin::work";
        }
        EXPECT_EQ(enter, threads) << tag;
        EXPECT_EQ(body, threads) << tag;
        EXPECT_EQ(exit, threads) << tag;
        EXPECT_EQ(logtest::lines(logtest::readFile(file)).size(), std::size_t(3 * threads)) << tag;
    }
}
