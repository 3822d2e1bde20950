// The readings kept of account files: used while one stat says the file is unchanged, never
// for a file too young to trust, within the memory limits, and safe to replace while other
// threads use them. Each test runs in a process of its own (gtest_discover_tests), so each
// starts with nothing kept. Times are given, never waited for.
#include "account_file_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using movari::account_file_kind;

constexpr std::int64_t one_second = 1'000'000'000;

TEST(FileStamp, ATimeWithinATickOfTheReadingIsNotTrusted)
{
    const std::int64_t t = 1'800'000'000 * one_second + 123'456'789;  // a time of a fine clock
    const std::int64_t whole = 1'800'000'000 * one_second;            // one of a coarse one
    struct trust_case {
        std::int64_t modified, changed, read_started;
        bool trusted;
    } cases[] = {
        {t, t, t + movari::fine_tick_ns + 1, true},
        {t, t, t + movari::fine_tick_ns, false},
        {t, t, t, false},
        {t - one_second, t, t + 1, false},  // both times count
        {t, t - one_second, t + 1, false},
        {whole, t - one_second, whole + movari::fine_tick_ns + 1, false},  // two seconds for it
        {whole, t - one_second, whole + movari::coarse_tick_ns + 1, true},
        {t - 10 * one_second, whole, whole + movari::coarse_tick_ns, false},
    };
    for (const trust_case &c : cases) {
        SCOPED_TRACE(c.read_started - c.changed);
        const movari::file_stamp stamp{1, 2, 3, c.modified, c.changed};
        EXPECT_EQ(movari::old_enough(stamp, c.read_started), c.trusted);
    }
}

// A file of the test's own, in a folder that the test removes.
class KeptReadings : public ::testing::Test {
  public:  // the changes below act on the fixture
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("movari-kept-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "users").string();
        write("alice:hash\n");
    }
    void TearDown() override
    {
        movari::forget_all_readings();
        std::filesystem::remove_all(folder_);
    }

    void write(const std::string &text, const std::string &path = {})
    {
        std::ofstream(path.empty() ? path_ : path, std::ios::binary | std::ios::trunc) << text;
    }

    movari::file_stamp stamp_now(bool *seen_by_stat = nullptr)
    {
        const int fd = open(path_.c_str(), O_RDONLY);
        movari::file_stamp stamp{};
        bool seen = false;
        EXPECT_TRUE(movari::stamp_of_descriptor(fd, stamp, seen));
        close(fd);
        if (seen_by_stat != nullptr) {
            *seen_by_stat = seen;
        }
        return stamp;
    }

    // A reading of the file as it is now, of the given size in memory.
    std::shared_ptr<movari::account_file_reading> reading_of(const movari::file_stamp &stamp,
                                                             std::size_t bytes = 100)
    {
        auto reading = std::make_shared<movari::account_file_reading>();
        reading->stamp = stamp;
        reading->stat_path = movari::path_copy(path_.c_str());
        reading->bytes = bytes;
        return reading;
    }

    // Read long after the file was written: trusted.
    static std::int64_t later(const movari::file_stamp &stamp)
    {
        return std::max(stamp.modified_ns, stamp.changed_ns) + 10 * one_second;
    }

    // Keeps a reading of the file as it is now; whether the turn was granted.
    bool keep(std::size_t bytes = 100, account_file_kind kind = account_file_kind::user)
    {
        const movari::file_stamp stamp = stamp_now();
        movari::reading_turn turn;
        movari::take_reading_turn(turn, kind, path_.c_str(), stamp, true, later(stamp));
        if (turn.granted) {
            movari::keep_reading(turn, reading_of(stamp, bytes));
        }
        return turn.granted;
    }

    bool kept(account_file_kind kind = account_file_kind::user)
    {
        return movari::find_reading(kind, path_.c_str()) != nullptr;
    }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(KeptReadings, AKeptReadingServesUntilTheFileChanges)
{
    EXPECT_FALSE(kept());
    ASSERT_TRUE(keep());
    EXPECT_TRUE(kept());
    EXPECT_FALSE(kept(account_file_kind::group));  // by kind and path
    EXPECT_EQ(movari::kept_reading_bytes(), 100u);

    const struct {
        const char *what;
        void (*change)(KeptReadings &);
    } changes[] = {
        {"rewritten in place, same size",
         [](KeptReadings &t) {
             // Another modification time whatever the clock's tick (the trust rule's part).
             const movari::file_stamp before = t.stamp_now();
             t.write("alice:HASH\n");
             const timespec times[2] = {
                 {0, UTIME_OMIT},
                 {before.modified_ns / one_second + 1, before.modified_ns % one_second}};
             utimensat(AT_FDCWD, t.path_.c_str(), times, 0);
         }},
        {"replaced by rename",
         [](KeptReadings &t) {
             const std::string other = t.path_ + ".new";
             t.write("alice:hash\n", other);
             std::rename(other.c_str(), t.path_.c_str());
         }},
        {"truncated", [](KeptReadings &t) { ASSERT_EQ(truncate(t.path_.c_str(), 0), 0); }},
        {"removed", [](KeptReadings &t) { std::remove(t.path_.c_str()); }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        write("alice:hash\n");
        ASSERT_TRUE(keep());
        ASSERT_TRUE(kept());
        c.change(*this);
        EXPECT_FALSE(kept());
    }
}

TEST_F(KeptReadings, NoTurnForAFileTooYoungToTrustOrOnANetworkFileSystem)
{
    bool seen_by_stat = false;
    const movari::file_stamp stamp = stamp_now(&seen_by_stat);
    EXPECT_TRUE(seen_by_stat);  // the test's temporary folder is local
    movari::reading_turn young;
    movari::take_reading_turn(young, account_file_kind::user, path_.c_str(), stamp, true,
                              stamp.changed_ns + 1);
    EXPECT_FALSE(young.granted);
    movari::reading_turn remote;
    movari::take_reading_turn(remote, account_file_kind::user, path_.c_str(), stamp, false,
                              later(stamp));
    EXPECT_FALSE(remote.granted);
}

TEST_F(KeptReadings, OneRequestAtATimeReadsAFileToKeepIt)
{
    const movari::file_stamp stamp = stamp_now();
    {
        movari::reading_turn first;
        movari::take_reading_turn(first, account_file_kind::user, path_.c_str(), stamp, true,
                                  later(stamp));
        ASSERT_TRUE(first.granted);
        movari::reading_turn again;
        movari::take_reading_turn(again, account_file_kind::user, path_.c_str(), stamp, true,
                                  later(stamp));
        EXPECT_FALSE(again.granted);
    }
    EXPECT_TRUE(keep());  // the first turn's end gave it back, even without a reading
}

TEST_F(KeptReadings, AReadingAboveTwiceTheFileIsNotKeptNorReadAgainForThatVersion)
{
    const std::size_t size = stamp_now().size;
    ASSERT_TRUE(keep(2 * size + movari::reading_room_beside_file + 1));
    EXPECT_FALSE(kept());
    EXPECT_FALSE(keep());  // this version is read per request from now on
    write("alice:hash2\n");
    EXPECT_TRUE(keep());  // a new version gets a new try
    EXPECT_TRUE(kept());
}

TEST_F(KeptReadings, TheTotalStaysWithinTheLimit)
{
    // The file's stamp claims a size whose reading could pass the limit: no turn.
    movari::file_stamp stamp = stamp_now();
    stamp.size = movari::account_file_cache_limit / 2;
    movari::reading_turn turn;
    movari::take_reading_turn(turn, account_file_kind::user, path_.c_str(), stamp, true,
                              later(stamp));
    EXPECT_FALSE(turn.granted);

    // Readings that together would pass it: the last one is not kept.
    const std::size_t third = movari::account_file_cache_limit / 3;
    stamp = stamp_now();
    stamp.size = third;  // so that each fits beside its file
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(path_ + std::to_string(i));
        movari::reading_turn t;
        movari::take_reading_turn(t, account_file_kind::group, paths.back().c_str(), stamp, true,
                                  later(stamp));
        if (t.granted) {
            auto reading = reading_of(stamp, third);
            movari::keep_reading(t, reading);
        }
    }
    EXPECT_LE(movari::kept_reading_bytes(), movari::account_file_cache_limit);
    EXPECT_GT(movari::kept_reading_bytes(), 0u);
    movari::forget_all_readings();
    EXPECT_EQ(movari::kept_reading_bytes(), 0u);
}

TEST_F(KeptReadings, AFileThatCannotBeOpenedIsForgotten)
{
    ASSERT_TRUE(keep());
    movari::forget_reading(account_file_kind::user, path_.c_str());
    EXPECT_FALSE(kept());
    EXPECT_EQ(movari::kept_reading_bytes(), 0u);
}

// Requests read kept readings while others replace them: no reading is freed while in use
// (ASan) and no access races (ThreadSanitizer runs this test too).
TEST_F(KeptReadings, ReadingsAreReplacedWhileOtherThreadsUseThem)
{
    ASSERT_TRUE(keep());
    std::atomic<bool> stop{false};
    std::atomic<long> found{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (const auto reading =
                        movari::find_reading(account_file_kind::user, path_.c_str())) {
                    found += static_cast<long>(reading->bytes > 0);
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        write(round % 2 == 0 ? "alice:hash\n" : "alice:HASH\n");
        keep(100 + static_cast<std::size_t>(round));
    }
    stop = true;
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(movari::kept_reading_bytes(), 100u + 199u);
}

}  // namespace
