// What every cached reading of an account file holds besides its lookups: the stamp of the
// file it was read from, where to stat it, and the memory it takes.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "account_file_stamp.hpp"

namespace movari {

// (No std::string in these headers: 2.2's httpd.h, included before them, poisons strtoul.)
struct account_file_reading {
    file_stamp stamp;             // the file as it was when the reading began
    std::vector<char> stat_path;  // zero-terminated: the path a stat checks it by
    std::size_t bytes = 0;        // what the reading holds, filled in when it is complete
};

// Gives back what a vector holds beyond its size when that is more than an eighth of it: a
// copy of megabytes of text to save a few bytes would only grow the process meanwhile.
template <typename T>
void trim(std::vector<T> &v)
{
    if (v.capacity() - v.size() > v.capacity() / 8) {
        v.shrink_to_fit();
    }
}

inline std::vector<char> path_copy(const char *path)
{
    return std::vector<char>(path, path + std::strlen(path) + 1);
}

// A line of the user or group file that was too long for the reader: the server's reader
// logs it (with its number) whenever a scan passes over it, so a cached reading keeps where
// it stood among the lines it kept (at offset, the size of the kept text at that time).
struct long_line {
    unsigned number;
    std::size_t offset;
};

}  // namespace movari
