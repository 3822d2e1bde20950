// What checking a password against a user-file hash costs (see hash_cost.hpp). The figures
// are apr_password_validate's on this project's benchmark machine.
#include "hash_cost.hpp"

#include <cmath>
#include <cstring>

#include "apr_strings.h"

namespace {

constexpr double unweighed_cost = 1e12;  // above any cost the weighed kinds can reach

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// "$2a$", "$2b$", "$2x$", "$2y$" and a two-digit cost: 2^cost rounds of key setup.
bool bcrypt_cost(std::string_view hash, int &cost)
{
    if (hash.size() < 7 || !starts_with(hash, "$2") ||
        std::string_view("abxy").find(hash[2]) == std::string_view::npos || hash[3] != '$' ||
        !is_digit(hash[4]) || !is_digit(hash[5]) || hash[6] != '$') {
        return false;
    }
    cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    return true;
}

// SHA-256/512 crypt: "rounds=N$" after the prefix, 5,000 without it, as crypt clamps it.
double sha_crypt_rounds(std::string_view rest)
{
    double rounds = 5000;
    if (starts_with(rest, "rounds=")) {
        rounds = 0;
        for (std::size_t i = 7; i < rest.size() && is_digit(rest[i]) && rounds < 1e9; ++i) {
            rounds = rounds * 10 + (rest[i] - '0');
        }
        rounds = rounds < 1000 ? 1000 : rounds > 999999999 ? 999999999 : rounds;
    }
    return rounds;
}

}  // namespace

double movari::hash_check_cost(std::string_view hash)
{
    if (hash.empty()) {
        return 0;
    }
    int cost = 0;
    if (bcrypt_cost(hash, cost)) {
        return 60.0 * std::ldexp(1.0, cost < 4 ? 4 : cost > 31 ? 31 : cost);  // cost 5: 1.9 ms
    }
    if (starts_with(hash, "$5$")) {
        return 0.4 * sha_crypt_rounds(hash.substr(3));  // 5,000 rounds: 2.0 ms
    }
    if (starts_with(hash, "$6$")) {
        return 0.32 * sha_crypt_rounds(hash.substr(3));  // 5,000 rounds: 1.6 ms
    }
    if (starts_with(hash, "$apr1$") || starts_with(hash, "$1$")) {
        return 150;  // 1,000 rounds of MD5
    }
    if (hash[0] == '$') {
        return unweighed_cost;
    }
    if (starts_with(hash, "{SHA}")) {
        return 1;
    }
    return hash.size() == 13 ? 5 : 1;  // DES crypt; else plain text, compared as such
}

void movari::consider_hash(costliest_hash &costliest, std::string_view hash)
{
    if (hash.size() >= stand_in_room) {
        return;
    }
    const double cost = hash_check_cost(hash);
    if (cost > costliest.cost) {
        costliest.cost = cost;
        std::memcpy(costliest.hash, hash.data(), hash.size());
        costliest.hash[hash.size()] = '\0';
    }
}

char *movari::stand_in_hash(apr_pool_t *pool, const costliest_hash &costliest)
{
    if (costliest.cost <= 0) {
        return nullptr;
    }
    char *stand_in = apr_pstrdup(pool, costliest.hash);
    char &last = stand_in[std::strlen(stand_in) - 1];
    last = last == '.' ? '/' : '.';
    return stand_in;
}
