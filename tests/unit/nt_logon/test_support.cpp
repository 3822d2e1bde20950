// Shared by the account library's tests (see test_support.h).
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>

#include "event_log.h"
#include "fake_platform.h"
#include "domain_lookups.h"

namespace fs = std::filesystem;

// Turns the library's answers into plain strings, releasing its blocks on the way, and gives tests
// a private current directory and a clock they control. The log_on helpers feed expect_logons,
// which compares status and account. The directory and the clock are process-wide, so two
// scratch_directory or test_clock objects must not overlap carelessly: the later one replaces what
// the earlier one set.
std::string take_text(char16_t *answer)
{
    const std::string text = utf8_of(answer);
    nt_free(answer);
    return text;
}

logon_result log_on(const char *user, const char *password)
{
    char *account = nullptr;
    const int status = nt_logon_user(user, password, &account);
    logon_result result{status, account != nullptr ? account : "<none>"};
    nt_free(account);
    return result;
}

logon_result log_on_from(const char *user, const char *password, const char *client)
{
    char *account = nullptr;
    const int status = nt_logon_user_from(user, password, client, &account, nullptr);
    // Copies the name into a std::string before the block is freed.
    logon_result result{status, account != nullptr ? account : "<none>"};
    nt_free(account);
    return result;
}

void expect_logons(std::initializer_list<logon_expectation> logons)
{
    for (const logon_expectation &l : logons) {
        SCOPED_TRACE(l.user);
        const logon_result result = log_on(l.user, l.password);
        EXPECT_EQ(result.status, l.status);
        EXPECT_EQ(result.account, l.account);
    }
}

scratch_directory::scratch_directory() : saved_(fs::current_path())
{
    dir_ = fs::temp_directory_path() / ("nt_logon_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "Admin");
    fs::current_path(dir_);
    event_log_forget();
}

scratch_directory::~scratch_directory()
{
    event_log_forget();
    std::error_code ignored;
    // Goes back first, so that the directory being removed is no longer the current one; the
    // error_code keeps the destructor from throwing.
    fs::current_path(saved_, ignored);
    fs::remove_all(dir_, ignored);
}

std::string scratch_directory::event_log() const
{
    // A log that was never written reads as an empty string.
    std::ifstream in(dir_ / "Admin" / "at_log.wri", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::atomic<std::int64_t> clock_ms{0};
std::atomic<std::int64_t> clock_step_ms{0};

nt_detail::clock_reading read_test_clock()
{
    const std::int64_t step = clock_step_ms.load();
    // fetch_add returns the old value, so the step is added again: with a step of 5, readings give
    // 5, then 10.
    return nt_detail::clock_reading(std::chrono::milliseconds(clock_ms.fetch_add(step) + step));
}

}  // namespace

test_clock::test_clock(std::chrono::milliseconds step)
{
    // Time and step are set before the clock is installed, so its first reading starts from zero.
    clock_ms.store(0);
    clock_step_ms.store(step.count());
    nt_detail::use_clock(read_test_clock);
}

test_clock::~test_clock()
{
    nt_detail::use_clock(nullptr);
}

void test_clock::advance(std::chrono::milliseconds by)
{
    clock_ms.fetch_add(by.count());
}
