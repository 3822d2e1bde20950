// The event log writer on real files: line format, repeat suppression, failed opens,
// errno, and many threads writing at once.
#include <gtest/gtest.h>

#include <errno.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"

namespace fs = std::filesystem;

namespace {

// The clock the tests drive; set before any thread that writes is started.
std::tm fake_now{};

// Installed through event_log_set_clock. It takes no lock, so set_time must not run while other
// threads are logging; calls that only read fake_now may overlap.
void fake_clock(std::tm *now)
{
    *now = fake_now;
}

// The fields follow the rules of std::tm: weekdays count from Sunday as 0 and months from January
// as 0. {1, 0, 5, 9, 4, 1} is therefore Monday 5 January, 09:04:01.
struct moment {
    int wday, mon, mday, hour, min, sec;
};

// Nothing checks that the weekday fits the date, so a case can name any pair. The year stays at
// its zero value, which the log prefix does not show.
void set_time(const moment &m)
{
    fake_now = std::tm{};
    fake_now.tm_wday = m.wday;
    fake_now.tm_mon = m.mon;
    fake_now.tm_mday = m.mday;
    fake_now.tm_hour = m.hour;
    fake_now.tm_min = m.min;
    fake_now.tm_sec = m.sec;
}

// Monday 5 January, a minute apart each.
const moment t1{1, 0, 5, 9, 4, 1};
const moment t2{1, 0, 5, 9, 5, 1};
const moment t3{1, 0, 5, 9, 6, 1};
const moment t4{1, 0, 5, 9, 7, 1};
const char *const p1 = "[Mon Jan 05 09:04:01]";
const char *const p2 = "[Mon Jan 05 09:05:01]";
const char *const p3 = "[Mon Jan 05 09:06:01]";
const char *const p4 = "[Mon Jan 05 09:07:01]";

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an exception. Binary mode keeps line ends as they were written.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message goes through "%s" so that a percent sign in it is plain text and not a conversion.
int log_message(const std::string &message)
{
    return event_log_printf("%s", message.c_str());
}

// Each test runs in a fresh current directory holding Admin, with the fake clock and the
// writer's memory cleared.
class EventLog : public testing::Test {
  protected:
    // The current directory is saved before it changes, because TearDown has to go back there.
    // With no root folder set, the log path is relative, so the move into dir_ must come before
    // the first write.
    void SetUp() override
    {
        saved_directory_ = fs::current_path();
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        // The random number keeps repeated or parallel runs of one test apart. create_directories
        // returns true only when it made something new, so a leftover folder stops the test here.
        dir_ = fs::temp_directory_path() / (std::string("event_log_") + test->name() + "_" +
                                            std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directories(dir_ / "Admin"));
        fs::current_path(dir_);
        event_log_forget();
        event_log_set_clock(fake_clock);
        set_time(t1);
    }

    // The root and the clock are state of the whole process and would reach the next test if they
    // stayed set. The current directory is left before it is deleted, since some platforms refuse
    // to remove a directory in use, and the error_code overloads keep a failed cleanup from
    // throwing.
    void TearDown() override
    {
        event_log_set_root(nullptr);
        event_log_set_clock(nullptr);
        event_log_forget();
        std::error_code ignored;
        fs::current_path(saved_directory_, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string log_file() const
    {
        return read_file(dir_ / "Admin" / "at_log.wri");
    }

    fs::path dir_;

  private:
    fs::path saved_directory_;
};

// The first copy of a message is written at once and later copies are only counted. When a
// different message arrives, the count is written first, with the time of the last copy: A at t1,
// t2 and t3, then B at t4, gives A at p1, "A (repeated 2 times)" at p3 and B at p4.
TEST_F(EventLog, RepeatsAreCountedAndWrittenWhenAnotherMessageArrives)
{
    struct step {
        moment at;
        std::string message;
    };
    struct sequence_case {
        const char *what;
        std::vector<step> steps;
        std::string file;
    };
    // 480 bytes plus the 10 of " (repeated" make 490, the most a message may fill. The rest of the
    // note and its line feed are lost, so the prefix of B follows on the same line.
    const std::string cut_short(480, 'x');
    const sequence_case cases[] = {
        {"three times, then another",
         {{t1, "A\n"}, {t2, "A\n"}, {t3, "A\n"}, {t4, "B\n"}},
         std::string(p1) + "A\n" + p3 + "A (repeated 2 times)\n" + p4 + "B\n"},
        {"twice, then another: a plain copy with the second time",
         {{t1, "A\n"}, {t2, "A\n"}, {t3, "B\n"}},
         std::string(p1) + "A\n" + p2 + "A\n" + p3 + "B\n"},
        {"pending repeats wait for a different message",
         {{t1, "A\n"}, {t2, "A\n"}, {t3, "A\n"}},
         std::string(p1) + "A\n"},
        {"a repeated two-line message comes back as its first line and the note",
         {{t1, "X\nY\n"}, {t2, "X\nY\n"}, {t3, "X\nY\n"}, {t4, "B\n"}},
         std::string(p1) + "X\nY\n" + p3 + "X (repeated 2 times)\n" + p4 + "B\n"},
        {"without a line feed the next line follows on the same line",
         {{t1, "A"}, {t2, "B\n"}},
         std::string(p1) + "A" + p2 + "B\n"},
        {"without a line feed the note goes at the end",
         {{t1, "A"}, {t2, "A"}, {t3, "A"}, {t4, "B"}},
         std::string(p1) + "A" + p3 + "A (repeated 2 times)\n" + p4 + "B"},
        {"only the message counts, not the time",
         {{t1, "A\n"}, {t4, "A\n"}, {t1, "B\n"}, {t1, "A\n"}},
         std::string(p1) + "A\n" + p4 + "A\n" + p1 + "B\n" + p1 + "A\n"},
        {"an empty first message is a line of its own",
         {{t1, ""}, {t2, ""}, {t3, "B\n"}},
         std::string(p1) + p2 + p3 + "B\n"},
        {"the note is cut where the line is full",
         {{t1, cut_short + "\n"}, {t2, cut_short + "\n"}, {t3, cut_short + "\n"}, {t4, "B\n"}},
         std::string(p1) + cut_short + "\n" + p3 + cut_short + " (repeated" + p4 + "B\n"},
    };
    for (const sequence_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one writer. Without this call, repeats still pending at the end of one
        // case, as in the third, would be written into the file of the next.
        event_log_forget();
        fs::remove(dir_ / "Admin" / "at_log.wri");
        for (const step &s : c.steps) {
            set_time(s.at);
            // A call returns 1 when its message is only counted too, so the result does not tell
            // whether anything reached the file.
            EXPECT_EQ(log_message(s.message), 1);
        }
        EXPECT_EQ(log_file(), c.file);
    }
}

TEST_F(EventLog, PrefixIsTheCtimeTextWithoutTheYear)
{
    struct prefix_case {
        moment at;
        const char *prefix;
    };
    // The first two rows take the month, hour, minute and second to their ends. The first and
    // third show that one-digit days and times are padded with a zero.
    const prefix_case cases[] = {
        {{0, 0, 1, 0, 0, 0}, "[Sun Jan 01 00:00:00]"},
        {{6, 11, 31, 23, 59, 59}, "[Sat Dec 31 23:59:59]"},
        {{3, 5, 9, 7, 8, 9}, "[Wed Jun 09 07:08:09]"},
    };
    for (const prefix_case &c : cases) {
        SCOPED_TRACE(c.prefix);
        event_log_forget();
        fs::remove(dir_ / "Admin" / "at_log.wri");
        set_time(c.at);
        EXPECT_EQ(event_log_printf("%s has %d users\n", "host", 3), 1);
        EXPECT_EQ(log_file(), std::string(c.prefix) + "host has 3 users\n");
    }
}

TEST_F(EventLog, SystemClockGivesTheSameShape)
{
    event_log_set_clock(nullptr);
    EXPECT_EQ(log_message("hello\n"), 1);
    // The real time is unknown to the test, so only the shape can be compared. Seconds may start
    // with 6 because std::tm allows 60 for a leap second.
    const std::regex shape(
        R"(\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
        R"([0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\]hello\n)");
    EXPECT_TRUE(std::regex_match(log_file(), shape)) << log_file();
}

TEST_F(EventLog, LongMessagesAreCutAt490Bytes)
{
    // The limit counts the message without its 21-byte prefix. The line feed sits behind the 600
    // letters and is cut off with the last 110 of them, yet the call still reports 1.
    EXPECT_EQ(log_message(std::string(600, 'y') + "\n"), 1);
    EXPECT_EQ(log_file(), std::string(p1) + std::string(490, 'y'));
}

TEST_F(EventLog, FileIsCreatedByTheFirstWriteAndAppendedToAfter)
{
    ASSERT_FALSE(fs::exists(dir_ / "Admin" / "at_log.wri"));
    EXPECT_EQ(log_message("first\n"), 1);
    EXPECT_EQ(log_file(), std::string(p1) + "first\n");

    // The temporary stream is closed at the end of this statement, so its bytes are in the file
    // before the writer opens it again. The next message must land behind them and not at a
    // position remembered from the first write.
    std::ofstream(dir_ / "Admin" / "at_log.wri", std::ios::app | std::ios::binary)
        << "someone else\n";
    set_time(t2);
    EXPECT_EQ(log_message("second\n"), 1);
    EXPECT_EQ(log_file(), std::string(p1) + "first\nsomeone else\n" + p2 + "second\n");
}

TEST_F(EventLog, MissingDirectoryFailsAndCreatesNothing)
{
    fs::remove(dir_ / "Admin");
    // The second "A\n" has to fail like the first. Had the writer remembered a message it could
    // not write, this one would be counted as a repeat and return 1.
    for (const char *message : {"A\n", "A\n", "B\n"}) {
        EXPECT_EQ(log_message(message), -ENOENT);
    }
    EXPECT_FALSE(fs::exists(dir_ / "Admin"));
}

// A server's workers run in "/": the root folder, not the current directory, holds Admin.
TEST_F(EventLog, RootFolderHoldsTheFileWhenOneIsSet)
{
    const fs::path root = dir_ / "server root";
    ASSERT_TRUE(fs::create_directories(root / "Admin"));
    ASSERT_EQ(event_log_set_root(root.string().c_str()), 1);
    EXPECT_EQ(log_message("A\n"), 1);
    EXPECT_EQ(read_file(root / "Admin" / "at_log.wri"), std::string(p1) + "A\n");
    EXPECT_FALSE(fs::exists(dir_ / "Admin" / "at_log.wri"));

    // A root without Admin: the message is dropped, as without Admin in the current directory.
    ASSERT_EQ(event_log_set_root((dir_ / "elsewhere").string().c_str()), 1);
    set_time(t2);
    EXPECT_EQ(log_message("B\n"), -ENOENT);

    for (const char *current : {static_cast<const char *>(nullptr), ""}) {
        ASSERT_EQ(event_log_set_root(current), 1);
        set_time(t3);
        // The two messages differ so that the second is written too and not held back as a repeat.
        EXPECT_EQ(log_message(current == nullptr ? "C\n" : "D\n"), 1);
    }
    EXPECT_EQ(log_file(), std::string(p3) + "C\n" + p3 + "D\n");
}

TEST_F(EventLog, TooLongARootIsRefusedAndTheOldOneKept)
{
    const fs::path root = dir_ / "root";
    ASSERT_TRUE(fs::create_directories(root / "Admin"));
    ASSERT_EQ(event_log_set_root(root.string().c_str()), 1);
    // One byte more than this is refused, and the write that follows still lands in the root set
    // before, so a refusal leaves no half-copied path behind.
    const std::string longest(EVENT_LOG_ROOT_MAX, 'r');
    EXPECT_EQ(event_log_set_root((longest + "r").c_str()), -ENAMETOOLONG);
    EXPECT_EQ(log_message("A\n"), 1);
    EXPECT_EQ(read_file(root / "Admin" / "at_log.wri"), std::string(p1) + "A\n");
    EXPECT_EQ(event_log_set_root(longest.c_str()), 1);  // the limit itself is taken
}

// The second A is pending when B meets the missing folder. B is lost, but the count survives, so C
// at t4 first brings out A with its own time t2.
TEST_F(EventLog, FailedOpenKeepsTheRepeatsAndDropsTheNewLine)
{
    EXPECT_EQ(log_message("A\n"), 1);
    set_time(t2);
    EXPECT_EQ(log_message("A\n"), 1);
    // Renaming keeps the log already written, so the last check can see the lines from before and
    // after the failure in one file.
    fs::rename(dir_ / "Admin", dir_ / "Admin.away");
    set_time(t3);
    EXPECT_EQ(log_message("B\n"), -ENOENT);
    fs::rename(dir_ / "Admin.away", dir_ / "Admin");
    set_time(t4);
    EXPECT_EQ(log_message("C\n"), 1);
    EXPECT_EQ(log_file(), std::string(p1) + "A\n" + p2 + "A\n" + p4 + "C\n");
}

TEST_F(EventLog, ErrnoIsLeftAsItWas)
{
    struct errno_case {
        const char *what;
        bool directory;
        const char *message;
    };
    // The order matters: the second row repeats the message of the first to reach the counting
    // path, and the third removes the folder that the first two need.
    const errno_case cases[] = {
        {"written", true, "A\n"},
        {"counted as a repeat", true, "A\n"},
        {"failed open", false, "B\n"},
    };
    for (const errno_case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.directory) {
            fs::remove_all(dir_ / "Admin");
        }
        // EDOM is a math error that file calls do not normally set, so a changed errno would show.
        errno = EDOM;
        log_message(c.message);
        EXPECT_EQ(errno, EDOM);
    }
}

// Many threads at once: every line in the file is whole, no message is lost or doubled,
// and the repeats of the shared message add up.
TEST_F(EventLog, ManyThreadsLeaveOnlyWholeLines)
{
    const int threads = 8;
    const int unique_per_thread = 100;
    const int shared_per_thread = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < unique_per_thread; ++i) {
                event_log_printf("thread %d line %d\n", t, i);
                // 100 / 20 is 5, so each thread sends the shared message at i = 0, 5, 10 and so on
                // up to 95, which is 20 times.
                if (i % (unique_per_thread / shared_per_thread) == 0) {
                    event_log_printf("same\n");
                }
            }
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    // If the last messages were copies of "same", they are still only counted. A different message
    // brings them into the file; without it the sum below could fall short.
    log_message("end\n");

    const std::regex line_shape(
        R"(\[Mon Jan 05 09:04:01\](thread (\d+) line (\d+)|same|end)( \(repeated (\d+) times\))?)");
    std::map<std::string, int> unique_seen;
    int shared_seen = 0;
    std::istringstream lines(log_file());
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_shape)) << line;
        if (m[1] == "same") {
            // A line with the note stands for as many messages as it names, a plain line for one.
            // However the threads interleave, the sum must be 8 * 20 = 160.
            shared_seen += m[4].matched ? std::stoi(m[5]) : 1;
        } else if (m[2].matched) {
            EXPECT_FALSE(m[4].matched) << line;
            ++unique_seen[m[1]];
        }
    }
    EXPECT_EQ(shared_seen, threads * shared_per_thread);
    EXPECT_EQ(unique_seen.size(), static_cast<std::size_t>(threads * unique_per_thread));
    // The size check above finds lost messages, 800 being expected; this loop finds any that were
    // written twice.
    for (const auto &[message, times] : unique_seen) {
        EXPECT_EQ(times, 1) << message;
    }
}

}  // namespace
