// SPDX-License-Identifier: Apache-2.0
// A plugin host whose static TLS block is used up before it loads a module
// linked against the library, as a framework loading its modules one by
// one meets it: copies of modules with initial-exec thread-locals are loaded
// until the loader refuses one, in large then small pieces, and then the
// plugin must still load and trace. This test does not link the library.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#if !defined(TEV_TRACE_PLUGIN) || !defined(TEV_HOG_LARGE) || !defined(TEV_HOG_SMALL)
#error "TEV_TRACE_PLUGIN, TEV_HOG_LARGE and TEV_HOG_SMALL must name the modules"
#endif

namespace {

// Loads copies of the module (each copy is another file, so another module
// to the loader) until one is refused; returns how many loaded.
int loadUntilRefused(const logtest::TempDir& dir, const char* module, const std::string& stem,
                     std::vector<void*>& handles) {
    for (int n = 0; n < 10000; ++n) {
        const std::string copy = dir.file(stem + std::to_string(n) + ".so");
        std::filesystem::copy_file(module, copy);
        void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return n;
        handles.push_back(handle);
    }
    return -1;
}

} // namespace

TEST(StaticTls, LibraryLoadsAfterTheStaticTlsBlockIsUsedUp) {
    logtest::TempDir dir;
    std::vector<void*> hogs;
    const int large = loadUntilRefused(dir, TEV_HOG_LARGE, "large", hogs);
    const int small = loadUntilRefused(dir, TEV_HOG_SMALL, "small", hogs);
    ASSERT_GE(large, 0);
    ASSERT_GE(small, 0) << "the small module never ran out of room";
    std::cout << large << " large and " << small << " small modules used up the static TLS block\n";
    // The block is full now: one more small module is refused.
    ASSERT_EQ(dlopen(TEV_HOG_SMALL, RTLD_NOW | RTLD_LOCAL), nullptr);

    const std::string file = dir.file("plugin.log");
    testsystem::setVariable("TEVPLUGIN_LOG", file.c_str());
    void* plugin = dlopen(TEV_TRACE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    auto trace = reinterpret_cast<int (*)(int, const char*)>(dlsym(plugin, "tevPluginTrace"));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace(4, "traced"), 1);
    dlclose(plugin);
    EXPECT_EQ(logtest::lines(logtest::readFile(file)).size(), 12u);
}
