// Shared by the account library's tests: owned answers as text, and a current directory
// of its own with an Admin folder for the event log.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "nt_logon.h"

// A wide answer of the library as UTF-8 (released here); "-" for none.
std::string take_text(char16_t *answer);

// What nt_logon_user answered: its status and account name ("<none>" for no name).
struct logon_result {
    int status;
    std::string account;
};

logon_result log_on(const char *user, const char *password);
// The same through nt_logon_user_from, on behalf of client.
logon_result log_on_from(const char *user, const char *password, const char *client);

// One logon through the library and the answer it should give.
struct logon_expectation {
    const char *user;
    const char *password;
    int status;
    const char *account;
};

// Logs each user on in turn and checks the answer (a failure names the user).
void expect_logons(std::initializer_list<logon_expectation> logons);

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

// The clock of the domain lookups' retry interval for its lifetime: it stands still but
// when advanced, or, with a step, moves on by the step at every reading.
class test_clock {
  public:
    explicit test_clock(std::chrono::milliseconds step = std::chrono::milliseconds(0));
    ~test_clock();
    test_clock(const test_clock &) = delete;
    test_clock &operator=(const test_clock &) = delete;

    void advance(std::chrono::milliseconds by);
};
