// The search of this computer's accounts by full name for a name that no account has (each
// login name that is not an account starts one), over the Linux operations, with 100 and
// with 16,000 accounts in an nss_wrapper passwd file; alone and in threads at once.
//
// Run without arguments of its own: the program writes the passwd files and runs itself once
// per list with nss_wrapper preloaded (a sanitizer build would need its runtime first).
#include <benchmark/benchmark.h>

#include <glob.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nt_logon.h"
#include "nt_user_info.h"

namespace {

constexpr const char *accounts_variable = "MOVARI_BENCH_ACCOUNTS";

void unknown_full_name(benchmark::State &state)
{
    for (auto _ : state) {
        nt_user *found = nt_find_user_by_full_name("Nobody Of That Name");
        benchmark::DoNotOptimize(found);
        nt_free(found);
    }
}

// The last account's full name: the search reads the whole list too, and then looks it up.
void last_full_name(benchmark::State &state)
{
    const std::string text = "User " + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        nt_user *found = nt_find_user_by_full_name(text.c_str());
        if (found == nullptr) {
            state.SkipWithError("the last account was not found");
            break;
        }
        nt_free(found);
    }
}

std::string wrapper_library()
{
    glob_t found{};
    std::string path;
    if (glob("/usr/lib/*-linux-gnu/libnss_wrapper.so", 0, nullptr, &found) == 0 &&
        found.gl_pathc > 0) {
        path = found.gl_pathv[0];
    }
    globfree(&found);
    return path;
}

// A passwd file of count accounts "userN" named "User N", and a group file for them.
void write_accounts(const std::filesystem::path &directory, int count)
{
    std::filesystem::create_directories(directory);
    std::ofstream passwd(directory / "passwd");
    passwd << "root:x:0:0:root:/root:/bin/sh\n";
    for (int i = 0; i < count; ++i) {
        passwd << "user" << i << ":x:" << 20000 + i << ":20000:User " << i << ",,,:/home/user" << i
               << ":/bin/false\n";
    }
    std::ofstream(directory / "group") << "root:x:0:\nmovari-accounts:x:20000:\n";
}

// Runs this program again over each list, with the wrapper preloaded.
int run_each_list(char **argv)
{
    const std::string wrapper = wrapper_library();
    if (wrapper.empty()) {
        std::fprintf(stderr, "libnss_wrapper.so is missing: install libnss-wrapper\n");
        return 1;
    }
    char pattern[] = "/tmp/user_search_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path base(pattern);
    int status = 0;
    for (int count : {100, 16000}) {
        const std::filesystem::path directory = base / std::to_string(count);
        write_accounts(directory, count);
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            setenv("LD_PRELOAD", wrapper.c_str(), 1);
            setenv("NSS_WRAPPER_PASSWD", (directory / "passwd").c_str(), 1);
            setenv("NSS_WRAPPER_GROUP", (directory / "group").c_str(), 1);
            setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
            setenv(accounts_variable, std::to_string(count).c_str(), 1);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int child_status = 0;
        if (child < 0 || waitpid(child, &child_status, 0) != child || !WIFEXITED(child_status) ||
            WEXITSTATUS(child_status) != 0) {
            status = 1;
        }
    }
    std::filesystem::remove_all(base);
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *accounts = getenv(accounts_variable);
    if (accounts == nullptr) {
        return run_each_list(argv);
    }
    const int count = std::atoi(accounts);
    const std::string suffix = "/accounts:" + std::string(accounts);
    benchmark::RegisterBenchmark(("UnknownFullName" + suffix).c_str(), unknown_full_name)
        ->Unit(benchmark::kMillisecond)
        ->Threads(1)
        ->Threads(4)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("LastFullName" + suffix).c_str(), last_full_name)
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
