// SPDX-License-Identifier: Apache-2.0
// Loads a module that uses the library, and unloads it again: the library
// comes and goes with it, and its registry is created on first use and shut
// down at unload, closing its files. This test does not link the library.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef TEV_TRACE_PLUGIN
#error "TEV_TRACE_PLUGIN must name the module"
#endif

namespace {

// The dynamic loader's four calls, by their role.
#if defined(_WIN32)
using Module = HMODULE;
// The library's file name; on Windows both modules sit beside this program.
constexpr const char* kLibrary = "libtev_core.dll";
Module loadModule(const char* path) { return LoadLibraryA(path); }
void unloadModule(Module module) { FreeLibrary(module); }
void* findSymbol(Module module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
bool libraryLoaded() { return GetModuleHandleA(kLibrary) != nullptr; }
std::string loaderError() { return "error " + std::to_string(GetLastError()); }
#else
using Module = void*;
Module loadModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void unloadModule(Module module) { dlclose(module); }
void* findSymbol(Module module, const char* name) { return dlsym(module, name); }
bool libraryLoaded() {
    void* handle = dlopen("libtev_core.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}
std::string loaderError() { return dlerror(); }
#endif

} // namespace

TEST(LibraryUnload, RegistryLivesFromFirstUseUntilUnload) {
    ASSERT_FALSE(libraryLoaded());
    logtest::TempDir dir;
    const std::string file = dir.file("plugin.log");
    testsystem::setVariable("TEVPLUGIN_LOG", file.c_str());
    constexpr int threads = 8;
    for (const std::string tag : {"first load", "second load"}) {
        const Module plugin = loadModule(TEV_TRACE_PLUGIN);
        ASSERT_NE(plugin, nullptr) << loaderError();
        ASSERT_TRUE(libraryLoaded());
        auto trace = reinterpret_cast<int (*)(int, const char*)>(findSymbol(plugin, "tevPluginTrace"));
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(trace(threads, tag.c_str()), 1) << tag;
        // Still in the file stream's buffer.
        EXPECT_EQ(logtest::readFile(file), "") << tag;
        unloadModule(plugin);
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
#if !defined(_WIN32)
        // The library's fork handlers went with it: a fork now runs none.
        std::cout.flush();
        const pid_t child = fork();
        if (child == 0) _exit(0);
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child) << tag;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tag;
#endif
    }
}
