// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The export macro of the library's interface.

/// \def TEV_API
/// Marks the exported interface: default visibility on ELF targets, and
/// dllexport while building or dllimport while using the library on Windows.
/// Hosts never need to write it themselves.

// TEV_API marks the exported interface. The library is built with hidden
// visibility, so anything without it stays internal to the shared object.
// The rule, the same for ELF and PE:
// - free functions, and the public and protected out-of-line members of
//   classes without virtual functions, carry TEV_API one by one; their
//   private members stay internal;
// - classes with virtual functions are exported whole, so that their type
//   information and virtual tables are shared and hosts can catch and cast
//   them across the boundary. They therefore declare no private member
//   functions or static data: private helpers live in the .cpp files;
// - a private member that inline code in a header calls is exported too.
// debian/libtev-core1.symbols lists every exported symbol, and the package
// build fails on any other.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TEV_BUILDING_LIBRARY)
#define TEV_API __declspec(dllexport)
#else
#define TEV_API __declspec(dllimport)
#endif
#else
#define TEV_API __attribute__((visibility("default")))
#endif
