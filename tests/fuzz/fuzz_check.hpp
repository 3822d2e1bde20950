// The fuzz targets' check: it stops the run with a message naming the property that
// failed, and libFuzzer then saves the input as a crash file.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void check(bool condition, const char *property)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}

}  // namespace fuzz
