// The byte-only opens by UTF-8 name, on real files: the public-access file's read, the
// event log's append-or-create, dispositions, sharing and the null device.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "utf8_paths.h"

#ifdef _WIN32
#include <io.h>
// The two runtimes spell the byte calls on a descriptor differently; these names let one test body
// run on both.
#define fd_read _read
#define fd_write _write
#define fd_close _close
#else
#include <unistd.h>
#define fd_read read
#define fd_write write
#define fd_close close
#endif

namespace fs = std::filesystem;

namespace {

// Prepares a file and checks that it is there with its bytes, so that a failure here reads
// as a failed preparation rather than as a failed open later (wine, for one, creates no
// non-ASCII name without a UTF-8 locale).
testing::AssertionResult write_file(const fs::path &path, const std::string &bytes)
{
    {
        // The inner block closes the stream before the size is checked, so no open handle of the
        // preparation is left to meet the open under test.
        std::ofstream out(path, std::ios::binary);
        if (!out) {
            return testing::AssertionFailure() << "cannot create " << path;
        }
        out << bytes;
        if (!out.flush()) {
            return testing::AssertionFailure() << "cannot write " << path;
        }
    }
    // With an error_code the queries report a missing file instead of throwing, which would end
    // the test without the message below.
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != bytes.size()) {
        return testing::AssertionFailure()
               << path << " is not there with its " << bytes.size() << " bytes";
    }
    return testing::AssertionSuccess();
}

// Binary mode keeps "\r\n" and 0x1A as stored. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a single write call and counts a short write as a failure, just like -1.
bool write_all(int fd, const std::string &bytes)
{
    return fd_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
           static_cast<int>(bytes.size());
}

// Lines as the public-access file reads them: fgets into 1,024 bytes.
std::vector<std::string> read_lines(std::FILE *stream)
{
    std::vector<std::string> lines;
    char line[1024];
    while (std::fgets(line, sizeof line, stream) != nullptr) {
        lines.emplace_back(line);
    }
    return lines;
}

// Looks at the owner's write bit alone; on Windows that bit follows the read-only attribute.
bool is_read_only(const fs::path &path)
{
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Without O_CREAT a missing file has to fail with ENOENT, and the mode argument has no effect.
const int append_only = O_WRONLY | O_APPEND;
const int append_or_create = O_WRONLY | O_APPEND | O_CREAT;

// Each test runs in a fresh directory of its own, which is also the current directory.
class Utf8Open : public testing::Test {
  protected:
    void SetUp() override
    {
        // Must be saved before the change below, since TearDown returns here.
        saved_directory_ = fs::current_path();
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        // The random number keeps repeated or parallel runs of the same test out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / (std::string("utf8_paths_") + test->name() + "_" +
                                            std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }

    void TearDown() override
    {
        // Errors are ignored so that a failed cleanup does not fail the test. The directory is
        // left first because Windows does not remove a process's current directory.
        std::error_code ignored;
        fs::current_path(saved_directory_, ignored);
        fs::remove_all(dir_, ignored);
    }

    // A name under the test's directory, absolute, in UTF-8 with "/" after the directory.
    std::string absolute(const std::string &name) const
    {
        // The name is appended byte for byte, so doubled separators, dot segments and bytes that
        // are not UTF-8 reach the function under test untouched.
        return dir_.u8string() + "/" + name;
    }

    fs::path named(const std::string &utf8_name) const
    {
        // Goes through std::filesystem alone, which gives the tests a view of the disk that does
        // not depend on the functions they check.
        return dir_ / fs::u8path(utf8_name);
    }

    fs::path dir_;

  private:
    fs::path saved_directory_;
};

TEST_F(Utf8Open, StreamReadsBytesAsStored)
{
    const std::string long_line(2000, 'x');
    // A text-mode stream of the Windows runtime would turn "\r\n" into "\n" and stop at 0x1A; both
    // have to survive. The long line is 2,001 bytes with its newline, so fgets returns it as 1,023
    // bytes and then 977 plus the newline.
    ASSERT_TRUE(write_file(named("public.txt"), "one\r\ntwo\x1A\r\n" + long_line + "\nlast"));
    const std::vector<std::string> expected = {"one\r\n", "two\x1A\r\n", std::string(1023, 'x'),
                                               std::string(977, 'x') + "\n", "last"};
    for (const char *mode : {"r", "rt", "rb"}) {
        SCOPED_TRACE(mode);
        std::FILE *stream = utf8_fopen(absolute("public.txt").c_str(), mode);
        ASSERT_NE(stream, nullptr) << errno;
        EXPECT_EQ(read_lines(stream), expected);
        std::fclose(stream);
    }
#ifdef O_TEXT
    // Even an explicit O_TEXT must not translate: five bytes read are "one" and both line-end
    // characters. The sixth byte of head stays zero and ends the string for the comparison.
    const int fd =
        utf8_open(absolute("public.txt").c_str(), O_RDONLY | O_TEXT, UTF8_SHARE_DENY_NONE, 0);
    ASSERT_GE(fd, 0);
    char head[6] = {};
    EXPECT_EQ(fd_read(fd, head, 5), 5);
    EXPECT_STREQ(head, "one\r\n");
    fd_close(fd);
#endif
}

TEST_F(Utf8Open, EventLogIsAppendedToAndCreatedWhenMissing)
{
    // The open creates at most the file, so its directory has to be there already.
    fs::create_directory(named("Admin"));
    const char *name = "Admin\\at_log.wri";
    // Cleared so that the value checked afterwards can only come from this call.
    errno = 0;
    EXPECT_EQ(utf8_open(name, append_only, UTF8_SHARE_DENY_NONE, 0), -1);
    EXPECT_EQ(errno, ENOENT);

    int fd = utf8_open(name, append_or_create, UTF8_SHARE_DENY_NONE, 0666);
    ASSERT_GE(fd, 0) << errno;
    EXPECT_TRUE(write_all(fd, "first\n"));
    fd_close(fd);

    // Mode 0 is harmless here because a mode counts only when a file is created; the last check
    // confirms that the log is still writable.
    fd = utf8_open(name, append_only, UTF8_SHARE_DENY_NONE, 0);
    ASSERT_GE(fd, 0) << errno;
    EXPECT_TRUE(write_all(fd, "second\n"));
    fd_close(fd);

    EXPECT_EQ(read_file(named("Admin") / "at_log.wri"), "first\nsecond\n");
    EXPECT_FALSE(is_read_only(named("Admin") / "at_log.wri"));
}

TEST_F(Utf8Open, MissingDirectoryGivesEnoentAndCreatesNothing)
{
    // O_CREAT does not supply missing directories, so even append_or_create ends in ENOENT.
    for (int flags : {append_only, append_or_create, O_RDONLY}) {
        errno = 0;
        EXPECT_EQ(utf8_open("Admin\\at_log.wri", flags, UTF8_SHARE_DENY_NONE, 0666), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    errno = 0;
    EXPECT_EQ(utf8_fopen("Admin/at_log.wri", "a"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(named("Admin")));
}

TEST_F(Utf8Open, EveryAppendGoesToTheEnd)
{
    const std::string name = absolute("log.txt");
    // Both descriptors stay open together, which needs sharing that denies nothing.
    const int first = utf8_open(name.c_str(), append_or_create, UTF8_SHARE_DENY_NONE, 0666);
    const int second = utf8_open(name.c_str(), append_only, UTF8_SHARE_DENY_NONE, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Each descriptor has its own position. If the end were sought only at open, the second would
    // write at 0, over "a\n"; the order a, b, c shows that the end is found anew for every write.
    EXPECT_TRUE(write_all(first, "a\n"));
    EXPECT_TRUE(write_all(second, "b\n"));
    EXPECT_TRUE(write_all(first, "c\n"));
    fd_close(first);
    fd_close(second);

    std::FILE *stream = utf8_fopen(name.c_str(), "a");
    ASSERT_NE(stream, nullptr);
    std::fputs("d\n", stream);
    // The stream is buffered, so "d\n" is sure to be in the file only after the close.
    std::fclose(stream);
    EXPECT_EQ(read_file(named("log.txt")), "a\nb\nc\nd\n");
}

TEST_F(Utf8Open, Dispositions)
{
    struct disposition_case {
        const char *what;
        int flags;
        bool exists_before;
        int expected_errno;         // 0: opens
        const char *content_after;  // null: no file
    };
    // O_EXCL matters only together with O_CREAT: with it an existing file gives EEXIST before
    // O_TRUNC can empty it, so "old" survives; without it the file simply opens.
    const disposition_case cases[] = {
        {"open existing", O_WRONLY, true, 0, "old"},
        {"open missing", O_WRONLY, false, ENOENT, nullptr},
        {"truncate existing", O_WRONLY | O_TRUNC, true, 0, ""},
        {"truncate missing", O_WRONLY | O_TRUNC, false, ENOENT, nullptr},
        {"create over existing keeps it", O_WRONLY | O_CREAT, true, 0, "old"},
        {"create missing", O_WRONLY | O_CREAT, false, 0, ""},
        {"create and truncate", O_WRONLY | O_CREAT | O_TRUNC, true, 0, ""},
        {"exclusive create of existing", O_WRONLY | O_CREAT | O_EXCL, true, EEXIST, "old"},
        {"exclusive create of missing", O_WRONLY | O_CREAT | O_EXCL, false, 0, ""},
        {"exclusive truncate of existing", O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, true, EEXIST,
         "old"},
        {"exclusive without create", O_WRONLY | O_EXCL, true, 0, "old"},
    };
    for (const disposition_case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = named("file.txt");
        // Clears what the previous case left, so that exists_before alone decides the starting
        // state.
        fs::remove(file);
        if (c.exists_before) {
            ASSERT_TRUE(write_file(file, "old"));
        }
        errno = 0;
        const int fd = utf8_open(absolute("file.txt").c_str(), c.flags, UTF8_SHARE_DENY_NONE, 0666);
        if (c.expected_errno == 0) {
            EXPECT_GE(fd, 0) << errno;
            fd_close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.expected_errno);
        }
        if (c.content_after != nullptr) {
            EXPECT_EQ(read_file(file), c.content_after);
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

TEST_F(Utf8Open, CreatedWithoutWritePermissionIsReadOnly)
{
    // The mode binds later opens, not this one: the descriptor is opened for writing although 0444
    // grants no write permission.
    const int fd = utf8_open("locked.txt", O_WRONLY | O_CREAT, UTF8_SHARE_DENY_NONE, 0444);
    ASSERT_GE(fd, 0) << errno;
    fd_close(fd);
    EXPECT_TRUE(is_read_only(named("locked.txt")));
    // Windows can refuse to delete a read-only file, and TearDown would leave it behind without a
    // word.
    fs::permissions(named("locked.txt"), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(Utf8Open, DecomposedNameOpensThePrecomposedFile)
{
    ASSERT_TRUE(write_file(named("caf\xC3\xA9.txt"), "stored precomposed\n"));
    // "e" followed by CC 81 (U+0301) composes to U+00E9, the stored character. The third name
    // passes through "sub", which does not exist, so ".." has to be resolved in the text. In the
    // last, a lone E9 is no UTF-8 sequence and stands for U+00E9 itself.
    const std::string names[] = {
        absolute("cafe\xCC\x81.txt"),
        "cafe\xCC\x81.txt",
        "./sub/../cafe\xCC\x81.txt",
        absolute("caf\xE9.txt"),
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        std::FILE *stream = utf8_fopen(name.c_str(), "r");
        ASSERT_NE(stream, nullptr) << errno;
        EXPECT_EQ(read_lines(stream), std::vector<std::string>{"stored precomposed\n"});
        std::fclose(stream);
    }
    EXPECT_FALSE(fs::exists(named("cafe\xCC\x81.txt")));
}

TEST_F(Utf8Open, NamesResolveLikePaths)
{
    fs::create_directory(named("sub"));
    ASSERT_TRUE(write_file(named("sub") / "file.txt", "x"));
    // In the first name the doubled separators collapse, "." vanishes and ".." takes back the
    // first "sub", leaving sub/file.txt under the test's directory.
    const std::string names[] = {
        absolute("/sub/./../sub\\\\file.txt"),
        "sub/../sub/file.txt",
        "sub\\file.txt",
        "./sub//file.txt",
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const int fd = utf8_open(name.c_str(), O_RDONLY, UTF8_SHARE_DENY_NONE, 0);
        EXPECT_GE(fd, 0) << errno;
        fd_close(fd);
    }
}

TEST_F(Utf8Open, NullDevice)
{
    for (const char *name : {"nul", "NUL", "nUl"}) {
        SCOPED_TRACE(name);
        // There is no O_CREAT and no file of this name, so the open succeeds only if the device is
        // recognised, in whatever case it is spelled.
        const int fd = utf8_open(name, O_WRONLY, UTF8_SHARE_DENY_NONE, 0);
        ASSERT_GE(fd, 0) << errno;
        EXPECT_TRUE(write_all(fd, "gone"));
        fd_close(fd);
        std::FILE *stream = utf8_fopen(name, "r");
        ASSERT_NE(stream, nullptr) << errno;
        EXPECT_EQ(std::fgetc(stream), EOF);
        std::fclose(stream);
    }
#ifndef _WIN32
    // Elsewhere these are ordinary file names, so a name passed through unrecognised could leave a
    // real file.
    EXPECT_FALSE(fs::exists(named("nul")));
    EXPECT_FALSE(fs::exists(named("NUL")));
#endif
}

TEST_F(Utf8Open, InvalidArgumentsOpenNothing)
{
    const std::string name = absolute("file.txt");
    // Two access modes at once are contradictory. O_CREAT is added so that a check made too late
    // would leave a file for the last expectation to find.
    const int bad_access = O_WRONLY | O_RDWR | O_CREAT;
    const int bad_shares[] = {0, 0x50, UTF8_SHARE_DENY_NONE | 1};
    errno = 0;
    EXPECT_EQ(utf8_open(name.c_str(), bad_access, UTF8_SHARE_DENY_NONE, 0666), -1);
    EXPECT_EQ(errno, EINVAL);
    for (int share : bad_shares) {
        errno = 0;
        EXPECT_EQ(utf8_open(name.c_str(), O_WRONLY | O_CREAT, share, 0666), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    // In turn: no letter, an unknown first letter, a second access letter, an unknown letter after
    // a valid start, and "+" with nothing to extend.
    for (const char *mode : {"", "x", "rw", "a+q", "+"}) {
        SCOPED_TRACE(mode);
        errno = 0;
        EXPECT_EQ(utf8_fopen(name.c_str(), mode), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_FALSE(fs::exists(named("file.txt")));
}

TEST_F(Utf8Open, CurrentDirectoryIsTheProcesss)
{
    char16_t buffer[UTF8_PATH_ROOM];
    const std::uint32_t length = utf8_current_directory(UTF8_PATH_ROOM, buffer);
    std::u16string expected = fs::current_path().u16string();
    // The function reports "\" on every platform, so a POSIX directory /tmp/t is expected as
    // \tmp\t.
    for (char16_t &unit : expected) {
        if (unit == u'/') {
            unit = u'\\';
        }
    }
    EXPECT_EQ(std::u16string(buffer, length), expected);
    // The length excludes the terminator. Room for exactly that many units is one short, so the
    // result is the size needed: a directory of 10 units with room 10 gives 11.
    EXPECT_EQ(utf8_current_directory(length, buffer), length + 1);
}

#ifdef _WIN32

TEST_F(Utf8Open, SharingModes)
{
    struct sharing_case {
        int share;
        bool others_read;
        bool others_write;
    };
    const sharing_case cases[] = {
        {UTF8_SHARE_DENY_NONE, true, true},
        {UTF8_SHARE_DENY_WRITE, true, false},
        {UTF8_SHARE_DENY_READ, false, true},
        {UTF8_SHARE_DENY_READ_WRITE, false, false},
    };
    ASSERT_TRUE(write_file(named("shared.txt"), "x"));
    const std::string name = absolute("shared.txt");
    for (const sharing_case &c : cases) {
        SCOPED_TRACE(c.share);
        const int holder = utf8_open(name.c_str(), O_RDWR, c.share, 0);
        ASSERT_GE(holder, 0) << errno;
        for (const auto &[flags, allowed] :
             {std::pair{O_RDONLY, c.others_read}, std::pair{O_WRONLY, c.others_write}}) {
            errno = 0;
            // Windows checks sharing both ways. This open denies nothing and so tolerates the
            // holder's access, which leaves the holder's mode to decide the outcome.
            const int other = utf8_open(name.c_str(), flags, UTF8_SHARE_DENY_NONE, 0);
            if (allowed) {
                EXPECT_GE(other, 0) << errno;
                fd_close(other);
            } else {
                EXPECT_EQ(other, -1);
                EXPECT_EQ(errno, EACCES);
            }
        }
        // A holder left open would still refuse the opens of the next case.
        fd_close(holder);
    }
}

TEST_F(Utf8Open, SharingWithDeleteLetsOthersRemoveTheFile)
{
    ASSERT_TRUE(write_file(named("doomed.txt"), "x"));
    const int fd = utf8_open(absolute("doomed.txt").c_str(), O_RDONLY, UTF8_SHARE_DENY_NONE, 0);
    ASSERT_GE(fd, 0) << errno;
    std::error_code error;
    // Windows allows this while the descriptor is open only if its handle was opened with delete
    // sharing.
    EXPECT_TRUE(fs::remove(named("doomed.txt"), error)) << error.message();
    fd_close(fd);
}

TEST_F(Utf8Open, DirectoryGivesEacces)
{
    fs::create_directory(named("dir"));
    errno = 0;
    EXPECT_EQ(utf8_open(absolute("dir").c_str(), O_RDONLY, UTF8_SHARE_DENY_NONE, 0), -1);
    EXPECT_EQ(errno, EACCES);
}

#else

// A directory whose name would not read back the same (a "\" in it, or bytes that are not
// UTF-8), or that is too long for the wide path, is not used for relative names: they stay
// relative and the system resolves them.
TEST_F(Utf8Open, PosixDirectoriesLeftToTheSystem)
{
    fs::path deep = dir_ / "deep";
    // Grows in segments of 200 because file systems limit a single name, commonly to 255 bytes.
    while (deep.native().size() <= UTF8_PATH_ROOM) {
        deep /= std::string(200, 'd');
    }
    for (const fs::path &path : {dir_ / "back\\slash", dir_ / "latin\xE9", deep}) {
        SCOPED_TRACE(path.native());
        fs::create_directories(path);
        fs::current_path(path);
        char16_t buffer[UTF8_PATH_ROOM];
        const std::uint32_t length = utf8_current_directory(UTF8_PATH_ROOM, buffer);
        // Either answer means that the buffer holds no usable directory: nothing at all, or a size
        // beyond the room.
        EXPECT_TRUE(length == 0 || length > UTF8_PATH_ROOM) << length;
        // "sub" does not exist, so the system would fail on "sub/.."; the dot segments have to be
        // removed even though the name stays relative.
        std::FILE *stream = utf8_fopen("sub/../file.txt", "w");
        ASSERT_NE(stream, nullptr) << errno;
        std::fclose(stream);
        EXPECT_TRUE(fs::exists(path / "file.txt"));
        fs::current_path(dir_);
    }
}

TEST_F(Utf8Open, PosixDotDotStopsAtTheRoot)
{
    ASSERT_TRUE(write_file(named("file.txt"), "x"));
    // Both ".." stand at the root and have nothing to remove, so "/../../tmp/t" means "/tmp/t".
    const int fd = utf8_open(("/../.." + dir_.u8string() + "/file.txt").c_str(), O_RDONLY,
                             UTF8_SHARE_DENY_NONE, 0);
    EXPECT_GE(fd, 0) << errno;
    fd_close(fd);
}

#endif

}  // namespace
