// libFuzzer target for the group file's pre-check, which passes over lines before the
// server's word reader cuts them into words. Input: the user name, a NUL byte, the line
// (up to any further NUL byte: the server's line reader ends a line there).
//
// The word reader is the server's (ap_getword_conf, ap_get_token), which cannot be linked
// here. The oracle is the account-file checker's model of it, ported from
// programs/movari_check_files/movari_check_files.py (_getword_conf, _get_token,
// word_members, group_line), whose tests hold it against Apache 2.2 and 2.4. Property: the
// pre-check passes over a line only when that reading would not list the user.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "group_line_probe.hpp"

namespace {

// The server's apr_isspace() in the C locale.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t i)
{
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    return i;
}

// ap_getword_conf(): the next white-space separated word, its quotes taken off; a
// backslash is dropped before a backslash or, in a quoted word, before its quote.
std::string getword_conf(std::string_view &rest)
{
    std::size_t i = skip_space(rest, 0);
    if (i == rest.size()) {
        rest = {};
        return {};
    }
    const char quote = rest[i];
    std::string_view body;
    std::size_t end = 0;
    bool quoted = false;
    if (quote == '"' || quote == '\'') {
        quoted = true;
        end = i + 1;
        while (end < rest.size() && rest[end] != quote) {
            const bool escape = rest[end] == '\\' && end + 1 < rest.size() &&
                                (rest[end + 1] == quote || rest[end + 1] == '\\');
            end += escape ? 2 : 1;
        }
        body = rest.substr(i + 1, end - i - 1);
        if (end < rest.size()) {
            ++end;
        }
    } else {
        end = i;
        while (end < rest.size() && !is_space(rest[end])) {
            ++end;
        }
        body = rest.substr(i, end - i);
    }
    std::string word;
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (body[k] == '\\' && k + 1 < body.size() &&
            (body[k + 1] == '\\' || (quoted && body[k + 1] == quote))) {
            ++k;
        }
        word += body[k];
    }
    rest = rest.substr(skip_space(rest, end));
    return word;
}

// ap_get_token() as the module calls it: a name ends at white space, a comma or a
// semicolon, and a double-quoted stretch stays inside it, quotes included.
std::string_view get_token(std::string_view &rest)
{
    std::size_t i = skip_space(rest, 0);
    const std::size_t start = i;
    while (i < rest.size() && !is_space(rest[i]) && rest[i] != ',' && rest[i] != ';') {
        if (rest[i++] == '"') {
            while (i < rest.size()) {
                if (rest[i++] == '"') {
                    break;
                }
            }
        }
    }
    const std::string_view token = rest.substr(start, i - start);
    rest = rest.substr(skip_space(rest, i));
    return token;
}

// Whether one member word names the user: names in order until an empty one (after a
// separator at the start of what is left, or two in a row).
bool word_lists(std::string_view word, std::string_view user)
{
    for (;;) {
        const std::string_view name = get_token(word);
        if (name.empty()) {
            return false;
        }
        if (name == user) {
            return true;
        }
        if (!word.empty() && (word[0] == ',' || word[0] == ';')) {
            word.remove_prefix(1);
        }
    }
}

// The group name runs to the first colon; the member words follow the run of colons.
bool line_lists(std::string_view line, std::string_view user)
{
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    while (colon < line.size() && line[colon] == ':') {
        ++colon;
    }
    std::string_view rest = line.substr(colon);
    while (!rest.empty()) {
        if (word_lists(getword_conf(rest), user)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const std::string user(text, strnlen(text, size));
    const std::size_t line_start = std::min(size, user.size() + 1);
    const std::string line(text + line_start, strnlen(text + line_start, size - line_start));

    const movari::name_probe probe = movari::probe_for(user.c_str());
    fuzz::check(probe.length <= user.size() && probe.text >= user.c_str() &&
                    probe.text + probe.length <= user.c_str() + user.size(),
                "the probe is a stretch of the name");
    fuzz::check(std::string_view(probe.text, probe.length).find_first_of("\\\"'") ==
                    std::string_view::npos,
                "the probe holds no backslash and no quote");
    if (!movari::may_list(line.c_str(), probe)) {
        fuzz::check(!line_lists(line, user), "a line passed over does not list the user");
    }
    return 0;
}
