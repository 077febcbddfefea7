// SPDX-License-Identifier: Apache-2.0
// The version macros and the run-time query: a host compares them to find
// headers and library of different versions.

#include <tev_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef TEV_EXPECTED_VERSION
#error "TEV_EXPECTED_VERSION must give the project version"
#endif

// Hosts test the version in the preprocessor.
#if !defined(TEV_CORE_VERSION) || TEV_CORE_VERSION < 10000
#error "TEV_CORE_VERSION must be a number usable in #if"
#endif

static_assert(TEV_CORE_VERSION ==
                  TEV_CORE_VERSION_MAJOR * 10000 + TEV_CORE_VERSION_MINOR * 100 + TEV_CORE_VERSION_PATCH,
              "the combined number is made of the three parts");

TEST(Version, MacrosGiveTheProjectVersion) {
    const std::string parts = std::to_string(TEV_CORE_VERSION_MAJOR) + "." + std::to_string(TEV_CORE_VERSION_MINOR) +
                              "." + std::to_string(TEV_CORE_VERSION_PATCH);
    EXPECT_EQ(parts, TEV_EXPECTED_VERSION);
    EXPECT_EQ(std::string(TEV_CORE_VERSION_STRING), TEV_EXPECTED_VERSION);
}

TEST(Version, TheLibraryReportsTheVersionOfItsHeaders) {
    ASSERT_NE(TEV::versionString(), nullptr);
    EXPECT_STREQ(TEV::versionString(), TEV_CORE_VERSION_STRING);
    EXPECT_EQ(TEV::versionNumber(), TEV_CORE_VERSION);
    // The same static text on every call.
    EXPECT_EQ(TEV::versionString(), TEV::versionString());
}
