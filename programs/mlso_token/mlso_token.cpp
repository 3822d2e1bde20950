// movari-mlso-token: prints the MLSO authorization header that the sign-on server would send
// for a user, so that administrators can check a deployment and tests have a peer of the
// module. The secret is read from a file or standard input, never from the command line,
// which other users of the machine can see.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "apr_base64.h"
#include "apr_md5.h"

#ifndef MOVARI_VERSION
#error "MOVARI_VERSION, the project's version, comes from the build"
#endif
#ifndef MOVARI_MLSO_SUFFIX
#error "MOVARI_MLSO_SUFFIX, the digest suffix agreed with the sign-on server, comes from the build"
#endif

// Opens the secret file by its UTF-8 name for reading bytes (mlso_token_main_*.cpp).
std::FILE *mlso_token_open(const char *path);

namespace {

constexpr const char *program = "movari-mlso-token";

// httpd.conf holds the secret on one line; longer input is a mistake (a wrong file).
constexpr std::size_t longest_secret = 1 << 20;

void usage(std::FILE *to)
{
    std::fprintf(
        to,
        "usage: %s [-f FILE] [-o SECONDS] [-t TIME] [-H] USER\n"
        "Prints the MLSO authorization header value for USER, as the sign-on server computes it.\n"
        "  -f, --secret-file FILE  read the shared secret from FILE (default, or \"-\": standard "
        "input)\n"
        "  -o, --offset SECONDS    the sign-on server's clock minus this machine's (default 0)\n"
        "  -t, --time SECONDS      use this time (seconds since 1970, UTC) instead of the clock\n"
        "  -H, --header            print the whole \"Authorization: ...\" line\n"
        "  -h, --help              show this help\n"
        "      --version           show the version and exit\n"
        "The digest suffix agreed with the sign-on server is %s (set when the tool was built).\n",
        program, MOVARI_MLSO_SUFFIX);
}

[[noreturn]] void fail(const char *what, const char *detail = nullptr)
{
    if (detail != nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", program, what, detail);
    } else {
        std::fprintf(stderr, "%s: %s\n", program, what);
    }
    std::exit(1);
}

[[noreturn]] void bad_usage(const char *what, const char *detail)
{
    std::fprintf(stderr, "%s: %s: %s\n", program, what, detail);
    usage(stderr);
    std::exit(2);
}

// The sign-on server's clock is an unsigned 32-bit number of seconds; an offset further
// than that from zero cannot be meant.
constexpr long long latest_time = 4294967295LL;

long long parse_seconds(const char *option, const char *text, long long lowest, long long highest)
{
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno == ERANGE) {
        bad_usage(option, "expected a whole number of seconds");
    }
    if (value < lowest || value > highest) {
        std::fprintf(stderr, "%s: %s: %s is out of range: from %lld to %lld seconds\n", program,
                     option, text, lowest, highest);
        std::exit(2);
    }
    return value;
}

// The file's bytes as they are, less one line ending: a secret written with echo or an
// editor ends with one, the one in httpd.conf does not.
std::string read_secret(const char *path)
{
    const bool from_stdin = path == nullptr || std::strcmp(path, "-") == 0;
    std::FILE *in = from_stdin ? stdin : mlso_token_open(path);
    const char *name = from_stdin ? "standard input" : path;
    if (in == nullptr) {
        fail(name, std::strerror(errno));
    }
    std::string secret;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        secret.append(buffer, n);
        if (secret.size() > longest_secret) {
            fail(name, "longer than any secret httpd.conf can hold");
        }
    }
    const bool failed = std::ferror(in) != 0;
    if (!from_stdin) {
        std::fclose(in);
    }
    if (failed) {
        fail(name, "read error");
    }
    if (!secret.empty() && secret.back() == '\n') {
        secret.pop_back();
        if (!secret.empty() && secret.back() == '\r') {
            secret.pop_back();
        }
    }
    if (secret.empty()) {
        fail(name, "the secret is empty");
    }
    if (secret.find('\0') != std::string::npos) {
        fail(name, "the secret holds a NUL byte, which httpd.conf cannot hold");
    }
    return secret;
}

// MD5 of the secret, the time as an unsigned 32-bit decimal number and the agreed suffix,
// in lower-case hexadecimal.
std::string token_digest(const std::string &secret, std::uint32_t time)
{
    const std::string input = secret + std::to_string(time) + MOVARI_MLSO_SUFFIX;
    unsigned char raw[APR_MD5_DIGESTSIZE];
    apr_md5(raw, input.data(), input.size());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : raw) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

std::string base64(const std::string &text)
{
    if (text.size() > INT_MAX / 2) {
        fail("user name too long");
    }
    const int length = static_cast<int>(text.size());
    std::string out(static_cast<std::size_t>(apr_base64_encode_len(length)), '\0');
    const int written = apr_base64_encode(&out[0], text.data(), length);
    out.resize(static_cast<std::size_t>(written > 0 ? written - 1 : 0));  // less its NUL
    return out;
}

}  // namespace

// The program proper, with its arguments in UTF-8 (mlso_token_main_*.cpp supply them).
int mlso_token_run(int argc, char **argv)
{
    const char *secret_file = nullptr;
    long long offset = 0;
    long long at = 0;
    bool at_given = false;
    bool whole_line = false;

    static const option options[] = {
        {"secret-file", required_argument, nullptr, 'f'},
        {"offset", required_argument, nullptr, 'o'},
        {"time", required_argument, nullptr, 't'},
        {"header", no_argument, nullptr, 'H'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    int c = 0;
    while ((c = getopt_long(argc, argv, "f:o:t:Hh", options, nullptr)) != -1) {
        switch (c) {
        case 'f':
            secret_file = optarg;
            break;
        case 'o':
            offset = parse_seconds("--offset", optarg, -latest_time, latest_time);
            break;
        case 't':
            at = parse_seconds("--time", optarg, 0, latest_time);
            at_given = true;
            break;
        case 'H':
            whole_line = true;
            break;
        case 'h':
            usage(stdout);
            return 0;
        case 'V':
            std::printf("%s %s\n", program, MOVARI_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        default:
            usage(stderr);
            return 2;
        }
    }
    if (argc - optind != 1) {
        bad_usage("arguments", "exactly one user name is needed");
    }
    const std::string user = argv[optind];
    if (user.empty()) {
        bad_usage("user name", "empty");
    }
    const std::string secret = read_secret(secret_file);
    if (!at_given) {
        at = static_cast<long long>(std::time(nullptr));
    }
    // The sign-on server writes its clock as a 32-bit value.
    const auto time =
        static_cast<std::uint32_t>(static_cast<unsigned long long>(at + offset) & 0xffffffffULL);
    const std::string value = "MLSO " + base64(user) + ":" + token_digest(secret, time);
    std::printf("%s%s\n", whole_line ? "Authorization: " : "", value.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
