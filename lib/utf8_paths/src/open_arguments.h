// Checks shared by the platforms' opens.
#pragma once

#include "utf8_paths.h"

namespace utf8_paths_detail {

inline bool known_sharing_mode(int share)
{
    return share == UTF8_SHARE_DENY_NONE || share == UTF8_SHARE_DENY_READ_WRITE ||
           share == UTF8_SHARE_DENY_WRITE || share == UTF8_SHARE_DENY_READ;
}

// The whole name "nul", in any ASCII letter case, is the null device, not a file.
inline bool is_null_device_name(const char *name)
{
    const char *nul = "nul";
    for (; *nul != 0; ++name, ++nul) {
        if ((*name | 0x20) != *nul) {
            return false;
        }
    }
    return *name == 0;
}

}  // namespace utf8_paths_detail
