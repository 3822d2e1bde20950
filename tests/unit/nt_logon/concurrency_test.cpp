// The library's caches under many threads at once (also run under ThreadSanitizer): every
// answer is the one for what its thread asked, and nothing is leaked or released twice.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "nt_domain.h"
#include "nt_logon.h"
#include "nt_user_info.h"
#include "test_support.h"

namespace {

TEST(Concurrency, ManyThreadsShareTheCaches)
{
    scratch_directory here;
    // Every reading is a retry interval on: a failed lookup is asked again at once.
    test_clock clock(std::chrono::seconds(5));
    fake_platform fake;
    fake.workstation = {{0, "CORP"}};
    fake.any_dc = {{2453, ""}, {0, "\\\\pdc"}};
    fake.dc_names = {{"A", {{0, "\\\\dc-a"}}}, {"B", {{0, "\\\\dc-b"}}}};
    const int users = 4;
    for (int u = 0; u < users; ++u) {
        const std::string name = "user" + std::to_string(u);
        fake.add_user("-", name,
                      {"Full " + std::to_string(u), true, "", "", static_cast<uint32_t>(u), 513});
        fake.passwords.insert(name + "|.|pw");
    }
    fake.add_user("\\\\pdc", "remote");
    fake.user_statuses["-|denied"] = 5;

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                const int u = (t + i) % users;
                const std::string name = "user" + std::to_string(u);
                owned<nt_user> found = own(nt_user_info(name.c_str()));
                if (!found || name != found->name || found->user_id != static_cast<uint32_t>(u) ||
                    std::string(found->full_name) != "Full " + std::to_string(u)) {
                    ++wrong;
                }
                const bool a = (i % 2) == 0;
                if (take_text(nt_dc_name(a ? u"A" : u"B")) != (a ? "\\\\dc-a" : "\\\\dc-b")) {
                    ++wrong;
                }
                if (take_text(nt_workstation_domain()) != "CORP") {
                    ++wrong;
                }
                const std::string any = take_text(nt_any_dc_name());
                if (any != "-" && any != "\\\\pdc") {
                    ++wrong;
                }
                char *account = nullptr;
                if (nt_logon_user(name.c_str(), "pw", &account) != 0 || account == nullptr ||
                    name != account) {
                    ++wrong;
                }
                nt_free(account);
                if (i % 50 == 0) {
                    nt_free(nt_user_info("denied"));
                    nt_free(nt_user_info("remote"));
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(fake.faults().empty());
    EXPECT_EQ(fake.open_tokens(), 0);
    // What stays is what the caches hold: the computer's domain, one primary controller
    // and one domain's controller.
    EXPECT_EQ(fake.outstanding().size(), 3u);
    nt_forget_state();
    EXPECT_TRUE(fake.outstanding().empty());
    // The refusals wrote the security message once.
    const std::string log = here.event_log();
    EXPECT_EQ(log.find("Windows Security Error"), 21u);
    EXPECT_EQ(log.find("Windows Security Error", 22), std::string::npos);
}

}  // namespace
