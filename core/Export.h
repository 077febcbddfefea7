#pragma once

// TEV_API marks the exported interface. The library is built with hidden
// visibility, so anything without it stays internal to the shared object.
// Classes with virtual functions are exported whole so that their type
// information is shared and hosts can catch and cast them across the boundary.
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(TEV_BUILDING_LIBRARY)
#    define TEV_API __declspec(dllexport)
#  else
#    define TEV_API __declspec(dllimport)
#  endif
#else
#  define TEV_API __attribute__((visibility("default")))
#endif
