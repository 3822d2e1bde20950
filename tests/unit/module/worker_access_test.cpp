// The start-up check of an account file as the workers' account.
#include "worker_access.hpp"

#include "account_file_open.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a directory of its own holding one regular file, so a test may change modes and
// sizes without touching another's.
class WorkerAccess : public testing::Test {
  protected:
    void SetUp() override
    {
        dir_ =
            fs::temp_directory_path() / ("worker_access_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        // Mode 0711 whatever the umask: another account can pass through to a file whose name it
        // knows, so in the tests below the file's own mode decides.
        fs::permissions(dir_,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        std::ofstream(dir_ / "file") << "staff: alice\n";
    }

    void TearDown() override
    {
        // With an error_code remove_all reports failure instead of throwing, so a failed clean-up
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string path(const char *name) const
    {
        return (dir_ / name).string();
    }

    fs::path dir_;
};

TEST_F(WorkerAccess, ThisProcessesOwnAccount)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    fs::create_directory(dir_ / "folder");
    // No process holds the FIFO's writing end, so a plain blocking open for reading would hang
    // here instead of returning an error.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    EXPECT_EQ(movari::open_error_as(path("file").c_str(), uid, gid), 0);
    EXPECT_EQ(movari::open_error_as(path("missing").c_str(), uid, gid), ENOENT);
    EXPECT_EQ(movari::open_error_as(path("folder").c_str(), uid, gid), EISDIR);
    EXPECT_EQ(movari::open_error_as(path("fifo").c_str(), uid, gid), EBADF);
    // The kernel's files say nothing true of their size: /proc/self/pagemap is empty to stat.
    EXPECT_EQ(movari::open_error_as("/proc/self/pagemap", uid, gid), EBADF);
    EXPECT_EQ(movari::open_error_as("/sys/devices/system/cpu/online", uid, gid), EBADF);
    // The limit itself is still accepted; one byte more gives EFBIG. Growing the 13-byte file this
    // way fills it with zeros, so only its size matters.
    fs::resize_file(dir_ / "file", movari::account_file_size_limit);
    EXPECT_EQ(movari::open_error_as(path("file").c_str(), uid, gid), 0);
    fs::resize_file(dir_ / "file", movari::account_file_size_limit + 1);
    EXPECT_EQ(movari::open_error_as(path("file").c_str(), uid, gid), EFBIG);
}

// As root the check takes the other account, whose rights decide.
TEST_F(WorkerAccess, AnotherAccountsRights)
{
    const passwd *nobody = getpwnam("nobody");
    // Only root can take on another account, and the null check keeps the lines below from
    // dereferencing a missing entry.
    if (geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root and the account nobody";
    }
    const std::string file = path("file");
    // Mode 0600, owned by root: nobody falls under "others", who have no rights.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(movari::open_error_as(file.c_str(), nobody->pw_uid, nobody->pw_gid), EACCES);
    EXPECT_EQ(movari::open_error_as(file.c_str(), 0, 0), 0);  // root itself: as this process
    fs::permissions(file, fs::perms::owner_read | fs::perms::others_read);
    EXPECT_EQ(movari::open_error_as(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // A folder above it that the account cannot enter.
    fs::permissions(dir_, fs::perms::owner_all);
    // The file is still 0604, so this refusal comes from the directory's 0700 alone.
    EXPECT_EQ(movari::open_error_as(file.c_str(), nobody->pw_uid, nobody->pw_gid), EACCES);
}

}  // namespace
