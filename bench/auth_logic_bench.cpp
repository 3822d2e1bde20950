// The module's shared-state and digest costs outside the server: the login cache's lookup
// and insert (alone and with threads contending for the module-wide lock) and the sign-on
// token search (a refused token against one that matches at the first candidate, and the
// worst case: a refused token at the largest tolerance the configuration accepts).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "apr_general.h"
#include "apr_md5.h"
#include "apr_pools.h"

#include "login_cache.hpp"
#include "time_tolerance.h"
#include "token_search.hpp"

namespace {

// ---- login cache --------------------------------------------------------------------

// The cache keeps entries by the times it is given. Every benchmark takes a clock reading
// past every entry stored before (entries live 60 seconds), so it starts on an empty table
// whatever ran earlier, and can fill it without touching the wall clock.
std::atomic<int64_t> clock_now{1'800'000'000};

int64_t fresh_second()
{
    return clock_now.fetch_add(movari::login_cache_lifetime + 1) + movari::login_cache_lifetime + 1;
}

std::string cached_user(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "user%03d", i);
    return name;
}

constexpr const char *password = "correct horse battery staple";
constexpr const char *client = "192.0.2.1";

// Fills all 100 entries, live at the returned second; the last one holds the wanted user.
int64_t fill_cache()
{
    const int64_t now = fresh_second();
    for (int i = 0; i < movari::login_cache_entries; ++i) {
        const std::string user = cached_user(i);
        movari::login_cache_insert(user.c_str(), password, client, ("DOMAIN\\" + user).c_str(),
                                   now);
    }
    return now;
}

const std::string last_user = cached_user(movari::login_cache_entries - 1);

// Thread 0 prepares the table; the other threads wait at the loop's start barrier, so they
// read the second only inside the loop.
std::atomic<int64_t> lookup_second{0};

// Each thread copies results into its own pool, cleared now and then as a request's would be.
struct thread_pool {
    apr_pool_t *pool = nullptr;
    thread_pool()
    {
        apr_pool_create(&pool, nullptr);
    }
    ~thread_pool()
    {
        apr_pool_destroy(pool);
    }
    thread_pool(const thread_pool &) = delete;
    thread_pool &operator=(const thread_pool &) = delete;
};

void lookup(benchmark::State &state, const char *user, bool expect_hit)
{
    if (state.thread_index() == 0) {
        lookup_second.store(fill_cache());
    }
    thread_pool scratch;
    unsigned uses = 0;
    for (auto _ : state) {
        char *account = movari::login_cache_lookup(
            user, password, client, lookup_second.load(std::memory_order_relaxed), scratch.pool);
        if ((account != nullptr) != expect_hit) {
            state.SkipWithError("the cache did not answer as prepared");
            break;
        }
        benchmark::DoNotOptimize(account);
        if (++uses % 256 == 0) {
            apr_pool_clear(scratch.pool);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void login_cache_lookup_hit(benchmark::State &state)
{
    lookup(state, last_user.c_str(), true);  // the 100th of 100 live entries: the longest scan
}

void login_cache_lookup_miss(benchmark::State &state)
{
    lookup(state, "nobody", false);
}

// Every insert comes a lifetime after the one before, so it finds an expired entry at the
// front and writes it: the cost of a real store, not of the "table full" scan.
void login_cache_insert_new(benchmark::State &state)
{
    for (auto _ : state) {
        movari::login_cache_insert("alice", password, client, "DOMAIN\\alice", fresh_second());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(login_cache_lookup_hit)->Threads(1)->Threads(2)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(login_cache_lookup_miss)->Threads(1)->Threads(2)->Threads(8)->Threads(64)->UseRealTime();
BENCHMARK(login_cache_insert_new)->Threads(1)->Threads(2)->Threads(8)->Threads(64)->UseRealTime();

// ---- sign-on token search -------------------------------------------------------------

constexpr const char *secret = "a secret shared with the sign-on server";
constexpr long long token_now = 1'800'000'000;

// The digest the sign-on server sends when its clock reads `time`.
std::string token_digest(long long time)
{
    const std::string input = secret + std::to_string(time) + MOVARI_MLSO_SUFFIX;
    unsigned char raw[APR_MD5_DIGESTSIZE];
    apr_md5(raw, input.data(), input.size());
    std::string hex;
    for (unsigned char byte : raw) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

void token_search(benchmark::State &state, const std::string &digest, int tolerance,
                  bool expect_match)
{
    for (auto _ : state) {
        int matched = 0;
        const int found = movari::mlso_token_search(secret, digest.c_str(), token_now, 0, tolerance,
                                                    &matched, nullptr, nullptr);
        if ((found != 0) != expect_match) {
            state.SkipWithError("the search did not answer as prepared");
            break;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations());
}

// A time outside every window searched here.
constexpr long long token_outside = token_now + 2 * MOVARI_TIME_TOLERANCE_LIMIT + 1;

// Clocks in step: the remembered offset's candidate matches, one digest.
void token_search_first_candidate(benchmark::State &state)
{
    token_search(state, token_digest(token_now), 5, true);
}

// A token that no time of the window gives: all 2 * 5 + 1 = 11 digests.
void token_search_refused_tolerance_5(benchmark::State &state)
{
    token_search(state, token_digest(token_outside), 5, false);
}

// The most a refused token can cost: 2 * 3600 + 1 = 7,201 digests at the largest tolerance.
void token_search_refused_at_the_limit(benchmark::State &state)
{
    token_search(state, token_digest(token_outside), MOVARI_TIME_TOLERANCE_LIMIT, false);
}

BENCHMARK(token_search_first_candidate);
BENCHMARK(token_search_refused_tolerance_5);
BENCHMARK(token_search_refused_at_the_limit);

}  // namespace

int main(int argc, char **argv)
{
    apr_initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    apr_terminate();
    return 0;
}
