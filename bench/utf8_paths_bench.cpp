// Throughput of the UTF-8 name conversions against a plain UTF-8 to UTF-16 conversion of
// the same names by iconv, in bytes of name per second.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstring>
#include <string>

#include "utf8_paths.h"

namespace {

const std::u16string server_root = uR"(C:\Program Files\Apache Group\Apache2)";

// Stands in for a current-directory query, so the result does not depend on where the benchmark
// runs. The root has 37 units: a length of 38 or more gets the text, its terminator and the return
// value 37, while a shorter one gets 38, the room needed, and an untouched buffer.
std::uint32_t fixed_directory(std::uint32_t length, char16_t *buffer) noexcept
{
    const auto size = static_cast<std::uint32_t>(server_root.size());
    if (size + 1 > length) {
        return size + 1;
    }
    std::memcpy(buffer, server_root.data(), size * sizeof(char16_t));
    buffer[size] = 0;
    return size;
}

// Each round adds 31 bytes to the first 3, so the loop stops after 36 rounds at 1,119 bytes, and
// the file name makes 1,127.
std::string long_name()
{
    std::string name = "C:/";
    while (name.size() < 1100) {
        // The literal is split because the "e" after \xA9 would otherwise be read as another hex
        // digit of the escape.
        name += "Donn\xC3\xA9"
                "es_\xCE\xB1\xCC\x81rchive_0123456789/";
    }
    return name + "last.txt";
}

const std::string typical = "C:/Program Files/Apache Group/Apache2/conf/public_users.txt";
const std::string relative = "Admin\\at_log.wri";
// Mixes precomposed letters (C3 A9) with a plain "e" followed by a combining accent (CC 81).
const std::string accented = "C:/Donn\xC3\xA9"
                             "es/\xC3\x89quipe/cafe\xCC\x81 r\xC3\xA9sum\xC3\xA9.txt";
const std::string long_path = long_name();

// Counts UTF-8 input bytes, not UTF-16 output, so the rates of all three conversions compare
// directly. Call it after the timing loop, when the iteration count is final.
void report_bytes(benchmark::State &state, const std::string &name)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(name.size()));
}

void path_conversion(benchmark::State &state, const std::string &name)
{
    char16_t output[UTF8_PATH_UNITS];
    for (auto _ : state) {
        benchmark::DoNotOptimize(utf8_to_wide_path_in(output, name.c_str(), fixed_directory));
        benchmark::ClobberMemory();
    }
    report_bytes(state, name);
}

void plain_conversion(benchmark::State &state, const std::string &name)
{
    char16_t output[UTF8_PATH_UNITS];
    for (auto _ : state) {
        benchmark::DoNotOptimize(utf8_to_wide(output, name.c_str(), UTF8_PATH_UNITS - 1));
        benchmark::ClobberMemory();
    }
    report_bytes(state, name);
}

void iconv_conversion(benchmark::State &state, const std::string &name)
{
    // Opened once, outside the timed loop. Naming the byte order keeps iconv from writing a byte
    // order mark.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    char16_t output[UTF8_PATH_UNITS];
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so they are set again each time;
        // otherwise later iterations would convert nothing.
        char *in = const_cast<char *>(name.data());
        std::size_t in_left = name.size();
        char *out = reinterpret_cast<char *>(output);
        std::size_t out_left = sizeof output;
        benchmark::DoNotOptimize(iconv(cd, &in, &in_left, &out, &out_left));
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    report_bytes(state, name);
}

// The last line has no semicolon because each use supplies it.
#define CONVERSIONS(label, name)                                                                   \
    BENCHMARK_CAPTURE(path_conversion, label, name);                                               \
    BENCHMARK_CAPTURE(plain_conversion, label, name);                                              \
    BENCHMARK_CAPTURE(iconv_conversion, label, name)

CONVERSIONS(typical, typical);
CONVERSIONS(relative, relative);
CONVERSIONS(accented, accented);
CONVERSIONS(long_name, long_path);

}  // namespace

BENCHMARK_MAIN();
