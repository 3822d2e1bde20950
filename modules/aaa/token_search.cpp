// The search for the time at which the sign-on server made a token digest.
//
// The digest input is the secret, the time in unsigned decimal and the agreed suffix. The
// secret's part of the MD5 state is computed once and copied for every candidate, so no
// memory is needed however long the secret is. The server's ap_md5 is this same APR MD5
// written in hexadecimal; comparing the raw 16 bytes instead saves a pool allocation for
// each of up to 2t + 1 candidates.
#include "token_search.hpp"

#include <cstdint>
#include <cstring>

#include "apr_md5.h"

#ifndef MOVARI_MLSO_SUFFIX
#error "MOVARI_MLSO_SUFFIX, the digest suffix agreed with the sign-on server, comes from the build"
#endif

namespace {

constexpr char digest_suffix[] = MOVARI_MLSO_SUFFIX;
static_assert(sizeof digest_suffix == 6, "the agreed suffix is five digits");

using raw_digest = movari::mlso_raw_digest;
static_assert(sizeof(raw_digest) == APR_MD5_DIGESTSIZE, "a token digest is MD5's");

// Each byte's value as a hexadecimal digit, or -1: one look-up a character.
struct hex_table {
    signed char value[256];
    constexpr hex_table() : value{}
    {
        for (int c = 0; c < 256; ++c) {
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                       : -1);
        }
    }
};
constexpr hex_table hex{};

int hex_value(char c)
{
    return hex.value[static_cast<unsigned char>(c)];
}

// Decimal without sign, padding or leading zeros; returns the number of digits.
std::size_t write_decimal(std::uint32_t value, char out[10])
{
    char reversed[10];
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = reversed[n - 1 - i];
    }
    return n;
}

struct search {
    apr_md5_ctx_t after_secret;
    raw_digest wanted;
    long long now;
    movari::mlso_candidate_observer observe;
    void *context;

    bool matches(long long offset) const
    {
        if (observe != nullptr) {
            observe(context, offset);
        }
        // Times are 32-bit values on both servers: the sum wraps, it never overflows.
        const std::uint32_t time =
            static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(offset);
        char digits[10];
        const std::size_t length = write_decimal(time, digits);
        apr_md5_ctx_t md5 = after_secret;
        apr_md5_update(&md5, digits, length);
        apr_md5_update(&md5, digest_suffix, sizeof digest_suffix - 1);
        raw_digest computed;
        apr_md5_final(computed, &md5);
        return movari::mlso_same_digest(computed, wanted);
    }
};

}  // namespace

// Letter case does not matter: both spellings decode to the same bytes.
void movari::mlso_decode_digest(const char *digest, mlso_raw_digest out)
{
    for (int i = 0; i < APR_MD5_DIGESTSIZE; ++i) {
        out[i] = static_cast<unsigned char>(hex_value(digest[2 * i]) * 16 +
                                            hex_value(digest[2 * i + 1]));
    }
}

// Constant time: how long a comparison takes tells nothing about how much of a guessed
// digest was right.
bool movari::mlso_same_digest(const mlso_raw_digest a, const mlso_raw_digest b)
{
    unsigned char difference = 0;
    for (int i = 0; i < APR_MD5_DIGESTSIZE; ++i) {
        difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

bool movari::mlso_digest_well_formed(const char *digest)
{
    if (digest == nullptr) {
        return false;
    }
    for (int i = 0; i < mlso_digest_length; ++i) {
        if (hex_value(digest[i]) < 0) {
            return false;  // also the end of a shorter digest
        }
    }
    return digest[mlso_digest_length] == '\0';
}

bool movari::mlso_token_search(const char *secret, const char *digest, long long now,
                               int start_offset, int tolerance, int *matched_offset,
                               mlso_candidate_observer observe, void *context)
{
    if (secret == nullptr || !mlso_digest_well_formed(digest) || tolerance < 0) {
        return false;
    }
    search s{};
    apr_md5_init(&s.after_secret);
    apr_md5_update(&s.after_secret, secret, std::strlen(secret));
    mlso_decode_digest(digest, s.wanted);
    s.now = now;
    s.observe = observe;
    s.context = context;

    // Wide enough for every offset and distance that an int start and tolerance give.
    const long long o = start_offset;
    const long long t = tolerance;
    const auto in_window = [t](long long d) { return d >= -t && d <= t; };

    // From a start outside the window, the distances that reach no offset of it are skipped.
    long long i = 0;
    if (o > t) {
        i = o - t;
    } else if (o < -t) {
        i = -t - o;
    }
    for (;; ++i) {
        if (in_window(o + i) && s.matches(o + i)) {
            *matched_offset = static_cast<int>(o + i);
            return true;
        }
        if (i != 0 && in_window(o - i) && s.matches(o - i)) {
            *matched_offset = static_cast<int>(o - i);
            return true;
        }
        if (o + i > t && o - i < -t) {
            return false;
        }
    }
}
