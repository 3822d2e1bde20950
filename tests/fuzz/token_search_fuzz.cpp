// libFuzzer target for the sign-on token search. Input: a tolerance byte (-1 to 7, so each
// input costs at most 15 digests), a digest mode byte, an offset byte, "now" (8 bytes),
// the start offset (4 bytes), then the secret up to a NUL byte and, in mode 0, the digest
// text after it. Modes 1 to 3 make the digest that the sign-on server would send at a
// fuzzer-chosen offset (inside the window or up to three seconds outside it), in lower,
// upper or mixed case, so that matches are found and not only refusals.
//
// Oracle: a plain loop over the window computing APR's MD5 of the secret, the time as an
// unsigned 32-bit decimal number (wrapping) and the agreed suffix, which accepts exactly
// when some second matches; the search must try the window's seconds in the header's order
// (distance from the start, the later time first at equal distance), stop at the first
// match and report it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "token_search.hpp"

#include "apr_md5.h"

namespace {

std::string md5_hex(const std::string &input)
{
    unsigned char raw[APR_MD5_DIGESTSIZE];
    apr_md5(raw, input.data(), input.size());
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : raw) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string token_at(const std::string &secret, long long now, long long offset)
{
    const auto time = static_cast<std::uint32_t>(static_cast<unsigned long long>(now) +
                                                 static_cast<unsigned long long>(offset));
    return md5_hex(secret + std::to_string(time) + MOVARI_MLSO_SUFFIX);
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool well_formed(const std::string &digest)
{
    return digest.size() == 32 && std::all_of(digest.begin(), digest.end(), is_hex);
}

bool same_digest(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

template <typename T>
T take(const std::uint8_t *&data, std::size_t &size)
{
    T value{};
    const std::size_t n = std::min(sizeof value, size);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void record(void *context, long long offset)
{
    static_cast<std::vector<long long> *>(context)->push_back(offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int tolerance = take<std::uint8_t>(data, size) % 9 - 1;
    const int mode = take<std::uint8_t>(data, size) % 4;
    const int made_at =
        take<std::uint8_t>(data, size) % (2 * (tolerance + 3) + 1) - (tolerance + 3);
    const long long now = take<std::int64_t>(data, size);
    const int start = take<std::int32_t>(data, size);
    const char *text = reinterpret_cast<const char *>(data);
    const std::string secret(text, strnlen(text, size));
    std::string digest;
    if (mode == 0) {
        const std::size_t rest = size - std::min(size, secret.size() + 1);
        digest.assign(text + (size - rest), strnlen(text + (size - rest), rest));
    } else {
        digest = token_at(secret, now, made_at);
        for (std::size_t i = 0; i < digest.size(); ++i) {
            const bool upper = mode == 2 || (mode == 3 && ((now >> (i % 64)) & 1) != 0);
            if (upper && digest[i] >= 'a' && digest[i] <= 'f') {
                digest[i] = static_cast<char>(digest[i] - 'a' + 'A');
            }
        }
    }

    // The window in the order the header gives.
    std::vector<long long> order;
    for (long long d = -tolerance; d <= tolerance; ++d) {
        order.push_back(d);
    }
    std::sort(order.begin(), order.end(), [start](long long a, long long b) {
        const long long da = a > start ? a - start : start - a;
        const long long db = b > start ? b - start : start - b;
        return da != db ? da < db : a > b;
    });
    std::vector<long long> expected_tries;
    bool expected_match = false;
    if (well_formed(digest)) {
        for (const long long d : order) {
            expected_tries.push_back(d);
            if (same_digest(token_at(secret, now, d), digest)) {
                expected_match = true;
                break;
            }
        }
    }

    int matched = 12345;
    std::vector<long long> tried;
    const bool accepted = movari::mlso_token_search(secret.c_str(), digest.c_str(), now, start,
                                                    tolerance, &matched, record, &tried);
    fuzz::check(movari::mlso_digest_well_formed(digest.c_str()) == well_formed(digest),
                "a digest is well formed when it is 32 hexadecimal digits");
    fuzz::check(accepted == expected_match,
                "accepted exactly when some second of the window gives the digest");
    fuzz::check(tried == expected_tries,
                "the seconds tried, in order, up to the first that matches");
    if (accepted) {
        fuzz::check(matched == expected_tries.back(),
                    "the offset reported is the one that matched");
    } else {
        fuzz::check(matched == 12345, "a refusal leaves the offset alone");
    }
    if (mode != 0 && made_at >= -tolerance && made_at <= tolerance) {
        fuzz::check(accepted, "a digest made inside the window is accepted");
    }
    return 0;
}
