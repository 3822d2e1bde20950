// The user file's costliest hash and its stand-in: the order of the kinds and costs that
// htpasswd and crypt write, and stand-ins that no password matches.
#include "hash_cost.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apr_md5.h"
#include "pool_test.hpp"

namespace {

// Hashes of "Pa55word" as htpasswd and crypt write them (the rounds' and yescrypt's only
// for their cost).
const char bcrypt_4[] = "$2y$04$M9RLr2Dpr9zQRmOxE0yPPe4hHrq41kKSArehXG.FN8YWZRpKmIbH2";
const char bcrypt_5[] = "$2y$05$hRFpQdzkPV6808qFkdIGhOGCVknl31lRK2j8oo.ed/jl9DlDodupu";
const char bcrypt_10[] = "$2b$10$1sSkXmJYBvdkh0BkoyA0QuPN7yKI358c1zqgoASZkskl.HlSXhp3K";
const char sha512[] = "$6$8zmkzNsmTnRGtRVj$4Inwyrh0JiWPIiwJlJf7CHJgwydNayCgqr2jMYv4A3U6LJufR6"
                      "WrCDNEbNbNGw28nd0VAMApHbMqJbrh5qpES.";
const char sha512_rounds[] = "$6$rounds=50000$8zmkzNsmTnRGtRVj$4Inwyrh0JiWPIiwJlJf7CHJgwydNa";
const char sha256[] = "$5$RDNb4sAAbwRAP9Sy$8Gej0.CORZctkfDt72tDgMLWB0kcswKlXWjm13yJ924";
const char md5[] = "$apr1$3gEklbAY$iI04Ehr13cXGdJqdbK/uV1";
const char sha1[] = "{SHA}eMh7DtTeZPgXdqKJ+Mzv4dR37gE=";
const char des[] = "Lpxh8yCc2ajWE";
const char yescrypt[] = "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$U4SOHmDd8SvW5vCUKSMR6N835VPwFAtgYNhQ9mFFeL5";

TEST(HashCost, KindsAndCostsInOrder)
{
    // From the cheapest to the costliest, as apr_password_validate takes them.
    const std::vector<const char *> ascending = {
        "", sha1, des, md5, bcrypt_4, sha512, bcrypt_5, sha256, sha512_rounds, bcrypt_10, yescrypt};
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        SCOPED_TRACE(std::string(ascending[i - 1]) + " < " + ascending[i]);
        EXPECT_LT(movari::hash_check_cost(ascending[i - 1]), movari::hash_check_cost(ascending[i]));
    }
    EXPECT_EQ(movari::hash_check_cost("plain text"), movari::hash_check_cost(sha1));
    EXPECT_EQ(movari::hash_check_cost("$2y$05$"), movari::hash_check_cost(bcrypt_5));
    EXPECT_EQ(movari::hash_check_cost("$2x$05$..."), movari::hash_check_cost(bcrypt_5));
    EXPECT_EQ(movari::hash_check_cost("$6$rounds=5000$salt$"), movari::hash_check_cost(sha512));
    // crypt clamps the rounds it is given
    EXPECT_EQ(movari::hash_check_cost("$6$rounds=10$salt$"),
              movari::hash_check_cost("$6$rounds=1000$salt$"));
    EXPECT_EQ(movari::hash_check_cost("$6$rounds=99999999999999999999$salt$"),
              movari::hash_check_cost("$6$rounds=999999999$salt$"));
    // Not bcrypt's form: no two-digit cost.
    EXPECT_GT(movari::hash_check_cost("$2y$5$"), movari::hash_check_cost(bcrypt_10));
}

class StandIn : public PoolTest {};

TEST_F(StandIn, IsTheCostliestHashThatNoPasswordMatches)
{
    const char *const hashes[] = {bcrypt_5, bcrypt_10, sha512, sha256, md5, sha1, des};
    for (const char *hash : hashes) {
        SCOPED_TRACE(hash);
        ASSERT_EQ(apr_password_validate("Pa55word", hash), APR_SUCCESS);
        movari::costliest_hash costliest;
        movari::consider_hash(costliest, sha1);
        movari::consider_hash(costliest, hash);
        movari::consider_hash(costliest, "");
        const char *stand_in = movari::stand_in_hash(pool_, costliest);
        ASSERT_NE(stand_in, nullptr);
        const std::string original(hash);
        EXPECT_EQ(std::string(stand_in).substr(0, original.size() - 1),
                  original.substr(0, original.size() - 1));
        EXPECT_NE(stand_in, original);
        EXPECT_NE(apr_password_validate("Pa55word", stand_in), APR_SUCCESS);
    }
}

TEST_F(StandIn, OfTheFirstOfEqualCostsAndOfNothingWithoutAHash)
{
    movari::costliest_hash costliest;
    EXPECT_EQ(movari::stand_in_hash(pool_, costliest), nullptr);
    movari::consider_hash(costliest, "");
    EXPECT_EQ(movari::stand_in_hash(pool_, costliest), nullptr);
    movari::consider_hash(costliest, "$apr1$aaaaaaaa$zzzzzzzzzzzzzzzzzzzzz.");
    movari::consider_hash(costliest, "$apr1$bbbbbbbb$zzzzzzzzzzzzzzzzzzzzzz");
    movari::consider_hash(costliest, std::string(300, '$').c_str());  // too long to be any kind
    EXPECT_STREQ(movari::stand_in_hash(pool_, costliest), "$apr1$aaaaaaaa$zzzzzzzzzzzzzzzzzzzzz/");
}

// A file of one kind at one cost passes over the lines like the costliest one's by their
// setting: a later line of the same kind at a higher cost still counts, and a hash ends at
// its line's next colon.
TEST_F(StandIn, CostlierHashesOfTheSameKindCount)
{
    const char *const files[][3] = {
        {sha512, "$6$rounds=50000$salt$hash", "$6$rounds=50000$salt$hash"},
        {"$6$rounds=6000$salt$hash", "$6$rounds=60000$salt$hash", "$6$rounds=60000$salt$hash"},
        {bcrypt_5, bcrypt_10, bcrypt_10},
        {bcrypt_10, bcrypt_5, bcrypt_10},
        {md5, "$apr1$zzzzzzzz$zzzzzzzzzzzzzzzzzzzzz.", md5},
        {sha1, "{SHA}b2wR9tiHgfm3SN0vAVPg/y3xhEc=:Sha User", sha1},
        {sha1, "$5$salt$hash:rest", "$5$salt$hash"},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(std::string(file[0]) + " then " + file[1]);
        movari::costliest_hash costliest;
        movari::consider_hash(costliest, file[0]);
        movari::consider_hash(costliest, file[1]);
        movari::consider_hash(costliest, file[0]);
        EXPECT_STREQ(costliest.hash, file[2]);
    }
}

}  // namespace
