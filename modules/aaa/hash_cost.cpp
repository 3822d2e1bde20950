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

// The leading bytes that fix a hash's kind and cost, so that another hash that begins with
// them costs the same; 0 when its cost is not fixed by a prefix (DES crypt, plain text). A
// SHA crypt hash without rounds has the setting "$5$" or "$6$", which one with rounds
// also begins with: consider_hash tells them apart.
std::size_t setting_length(std::string_view hash)
{
    int cost = 0;
    if (bcrypt_cost(hash, cost)) {
        return 7;
    }
    if (starts_with(hash, "$5$") || starts_with(hash, "$6$")) {
        if (!starts_with(hash.substr(3), "rounds=")) {
            return 3;
        }
        const std::size_t end = hash.find('$', 3);
        return end == std::string_view::npos ? 0 : end + 1;
    }
    if (starts_with(hash, "$apr1$")) {
        return 6;
    }
    if (starts_with(hash, "{SHA}")) {
        return 5;
    }
    if (hash[0] == '$') {
        // "$1$" (MD5) and the kinds not weighed, all of one cost each: the id between the
        // first two dollars.
        const std::size_t end = hash.find('$', 1);
        return end == std::string_view::npos ? 0 : end + 1;
    }
    return 0;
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

void movari::consider_hash(costliest_hash &costliest, const char *hash)
{
    if (costliest.setting != 0 && std::strncmp(hash, costliest.hash, costliest.setting) == 0 &&
        !(costliest.setting == 3 && std::strncmp(hash + 3, "rounds=", 7) == 0)) {
        return;
    }
    const std::string_view text(hash, std::strcspn(hash, ":"));
    if (text.size() >= stand_in_room) {
        return;
    }
    const double cost = hash_check_cost(text);
    if (cost > costliest.cost) {
        costliest.cost = cost;
        costliest.setting = setting_length(text);
        std::memcpy(costliest.hash, text.data(), text.size());
        costliest.hash[text.size()] = '\0';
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
