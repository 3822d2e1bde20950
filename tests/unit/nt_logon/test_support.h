// Shared by the account library's tests: owned answers as text, and a current directory
// of its own with an Admin folder for the event log.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "nt_logon.h"

// A wide answer of the library as UTF-8 (released here); "-" for none.
std::string take_text(char16_t *answer);

// A block of the library, released with nt_free when it goes out of scope.
template <typename T>
using owned = std::unique_ptr<T, void (*)(void *)>;

template <typename T>
owned<T> own(T *block)
{
    return owned<T>(block, nt_free);
}

// Makes a fresh directory the current one for its lifetime, with Admin in it, so that the
// event log writes to Admin/at_log.wri there.
class scratch_directory {
  public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory &) = delete;
    scratch_directory &operator=(const scratch_directory &) = delete;

    std::filesystem::path path() const
    {
        return dir_;
    }
    std::string event_log() const;

  private:
    std::filesystem::path dir_;
    std::filesystem::path saved_;
};
