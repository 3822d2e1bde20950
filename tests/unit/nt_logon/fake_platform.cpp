// The recording fake of the platform operations (see fake_platform.h).
#include "fake_platform.h"

#include <cstring>

#include "blocks.h"
#include "utf16_text.h"
#include "module_lock.h"

namespace {

// Stands in for the Windows network, logon and text conversion calls, so that tests can script the
// answers and check what was asked and released. While a fake_platform lives, its table is
// installed through nt_use_platform, and the functions in the table pass their calls to the object
// current_fake points at, so one fake can be active at a time. Lookups and logons are logged and
// answered from the scripts; blocks and tokens handed out stay registered until they come back.
// mutex_ guards these records against the tests' threads.
fake_platform *current_fake = nullptr;

// A call under the module-wide lock would take it a second time here: the error-checking
// lock then stops the test at once.
void check_lock_is_free()
{
    module_lock_acquire();
    module_lock_release();
}

nt_status t_wksta(const char16_t *s, uint32_t l, void **b) noexcept
{
    return current_fake->wksta_get_info(s, l, b);
}
nt_status t_any_dc(const char16_t *s, const char16_t *d, char16_t **n) noexcept
{
    return current_fake->get_any_dc_name(s, d, n);
}
nt_status t_dc(const char16_t *s, const char16_t *d, char16_t **n) noexcept
{
    return current_fake->get_dc_name(s, d, n);
}
nt_status t_user(const char16_t *s, const char16_t *u, uint32_t l, void **b) noexcept
{
    return current_fake->user_get_info(s, u, l, b);
}
nt_status t_enum(const char16_t *s, uint32_t l, uint32_t f, void **b, uint32_t p, uint32_t *r,
                 uint32_t *t, uint32_t *h) noexcept
{
    return current_fake->user_enum(s, l, f, b, p, r, t, h);
}
nt_status t_free(void *b) noexcept
{
    return current_fake->buffer_free(b);
}
int t_logon(const char16_t *u, const char16_t *d, const char16_t *p, uint32_t t, uint32_t v,
            const char *c, void **k, nt_logon_refusal *r) noexcept
{
    return current_fake->logon_user(u, d, p, t, v, c, k, r);
}
int t_close(void *k) noexcept
{
    return current_fake->close_handle(k);
}
int t_wide(uint32_t c, uint32_t f, const char *t, int b, char16_t *w, int u) noexcept
{
    return current_fake->to_wide(c, f, t, b, w, u);
}
int t_narrow(uint32_t c, uint32_t f, const char16_t *w, int u, char *t, int b, const char *d,
             int *used) noexcept
{
    return current_fake->to_narrow(c, f, w, u, t, b, d, used);
}

int t_same(const char16_t *a, const char16_t *b) noexcept
{
    return current_fake->same_account(a, b);
}

int t_account(void *k, const char16_t *u, const char16_t *d, char16_t *a, uint32_t n,
              nt_logon_refusal *r) noexcept
{
    return current_fake->account_of_logon(k, u, d, a, n, r);
}

const nt_platform fake_table = {
    t_wksta, t_any_dc, t_dc,   t_user,   t_enum, t_free,
    t_logon, t_close,  t_wide, t_narrow, t_same, t_account,
};

bool decode_utf8(const std::string &bytes, std::u16string &out)
{
    return nt_detail::utf8_to_utf16(bytes.data(), bytes.size(), out);
}

bool encode_utf8(const std::u16string &units, std::string &out)
{
    return nt_detail::utf16_to_utf8(units.data(), units.size(), out);
}

// Null is written as "-" in the log and in the script keys, so a null server and a server named
// "-" look alike to a test.
std::string text_of(const char16_t *text)
{
    return text == nullptr ? "-" : utf8_of(text);
}

// Must build the same form as add_user and the keys that tests write by hand: a null server and
// the user denied give "-|denied".
std::string key_of(const char16_t *server, const char16_t *user)
{
    return text_of(server) + "|" + text_of(user);
}

}  // namespace

// Reads up to the first zero unit. Text that cannot be converted becomes a visible marker, so a
// comparison in a test fails with something readable.
std::string utf8_of(const char16_t *text)
{
    if (text == nullptr) {
        return "-";
    }
    std::string out;
    if (!encode_utf8(std::u16string(text), out)) {
        return "<not UTF-16>";
    }
    return out;
}

std::u16string wide_of(const std::string &utf8)
{
    std::u16string out;
    decode_utf8(utf8, out);
    return out;
}

// The table is swapped in by the initializer. current_fake must be set before nt_forget_state,
// because releasing a cached block goes through the table and dereferences it. Forgetting gives
// each test empty caches, whatever ran before.
fake_platform::fake_platform() : previous_(nt_use_platform(&fake_table))
{
    current_fake = this;
    nt_forget_state();
}

fake_platform::~fake_platform()
{
    nt_forget_state();  // the caches' blocks go back to this fake
    // Comes after the caches are emptied, since their blocks are registered here and another
    // platform's release would not know them. The system table is given back as null, any other by
    // its pointer.
    nt_use_platform(previous_ == nt_system_platform() ? nullptr : previous_);
    current_fake = nullptr;
}

// Holds one action: a second one set before the next recorded call replaces the first.
void fake_platform::during_next_call(std::function<void()> action)
{
    std::lock_guard<std::mutex> hold(mutex_);
    during_next_call_ = std::move(action);
}

// Takes no lock, so it belongs in the setup, before other threads use the fake. The server is
// given as text_of writes it, "-" for null; adding the same pair again replaces the record.
void fake_platform::add_user(const std::string &server, const std::string &user, fake_user record)
{
    users[server + "|" + user] = std::move(record);
}

std::vector<std::string> fake_platform::calls() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
}

std::vector<std::string> fake_platform::calls_to(const std::string &operation) const
{
    std::vector<std::string> matching;
    // calls() takes mutex_ itself and returns a copy, so this method must not hold the mutex,
    // which cannot be taken twice by one thread.
    for (const std::string &call : calls()) {
        // The added parenthesis makes the whole operation name match, not just a beginning of it.
        if (call.compare(0, operation.size() + 1, operation + "(") == 0) {
            matching.push_back(call);
        }
    }
    return matching;
}

void fake_platform::clear_calls()
{
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.clear();
    logon_clients_.clear();
}

std::vector<std::string> fake_platform::logon_clients() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return logon_clients_;
}

// A multiset, so two unreleased blocks with the same label count as two leaks rather than one.
std::multiset<std::string> fake_platform::outstanding() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    std::multiset<std::string> texts;
    for (const auto &block : blocks_) {
        texts.insert(block.second);
    }
    return texts;
}

std::vector<std::string> fake_platform::released() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return released_;
}

int fake_platform::open_tokens() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(tokens_.size());
}

std::vector<std::string> fake_platform::faults() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return faults_;
}

// Logs the call and hands the pending action to the caller, which keeps the result in a local
// until it returns. The action therefore runs when that local is destroyed, after the answer has
// been chosen: in a test with the answers OUTER and INNER, the outer call already has OUTER when
// the inner one asks.
fake_platform::after_call fake_platform::record(const std::string &call)
{
    check_lock_is_free();
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(call);
    std::function<void()> action;
    // The swap leaves the member empty, so the action runs once and the calls it makes itself do
    // not start it again.
    action.swap(during_next_call_);
    return after_call{std::move(action)};
}

// The last answer repeats once the sequence is used up: with a failure followed by a name, index 0
// fails and index 1 and later give the name. With nothing scripted the lookup fails with 2453.
fake_answer fake_platform::answer(const std::vector<fake_answer> &sequence, std::size_t index) const
{
    if (sequence.empty()) {
        return {2453, ""};
    }
    return sequence[index < sequence.size() ? index : sequence.size() - 1];
}

void *fake_platform::new_block(std::size_t bytes, const std::string &what)
{
    char16_t *unused = nullptr;
    void *block = nt_detail::new_block(bytes, 0, unused);
    std::lock_guard<std::mutex> hold(mutex_);
    blocks_[block] = what;
    return block;
}

char16_t *fake_platform::new_text(const std::string &text)
{
    const std::u16string wide = wide_of(text);
    char16_t *texts = nullptr;
    // No record, only text with room for its closing zero, so the text begins where the block
    // begins. That is why the block pointer can be returned as the text, and why it is also the
    // pointer to release.
    void *block = nt_detail::new_block(0, wide.size() + 1, texts);
    nt_detail::put_text(texts, wide);
    std::lock_guard<std::mutex> hold(mutex_);
    blocks_[block] = text;
    return static_cast<char16_t *>(block);
}

nt_status fake_platform::wksta_get_info(const char16_t *server, uint32_t level, void **block)
{
    const after_call finish =
        record("NetWkstaGetInfo(" + text_of(server) + ", " + std::to_string(level) + ")");
    fake_answer a;
    {
        // The lock covers only the choice of the answer, since registering the block below takes
        // it again. The counter moves under the lock, so two threads get successive answers.
        std::lock_guard<std::mutex> hold(mutex_);
        a = answer(workstation, workstation_calls_++);
    }
    *block = nullptr;
    if (a.status != 0) {
        return a.status;
    }
    // The block and its texts, released together, as Windows hands them out.
    const std::u16string langroup = wide_of(a.text);
    const std::u16string computer = wide_of(computer_name);
    char16_t *texts = nullptr;
    // Two extra units for the closing zeros: a langroup of CORP needs 5 units besides the computer
    // name and its zero.
    void *info = nt_detail::new_block(sizeof(nt_wksta_info_100),
                                      computer.size() + langroup.size() + 2, texts);
    auto *record = static_cast<nt_wksta_info_100 *>(info);
    record->wki100_computername = nt_detail::put_text(texts, computer);
    record->wki100_langroup = nt_detail::put_text(texts, langroup);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The label is the langroup text, which is what outstanding() and released() show for this
        // block.
        blocks_[info] = a.text;
    }
    *block = info;
    return 0;
}

nt_status fake_platform::get_any_dc_name(const char16_t *server, const char16_t *domain,
                                         char16_t **name)
{
    const after_call finish =
        record("NetGetAnyDCName(" + text_of(server) + ", " + text_of(domain) + ")");
    fake_answer a;
    {
        // Must end before new_text, which locks mutex_ itself.
        std::lock_guard<std::mutex> hold(mutex_);
        a = answer(any_dc, any_dc_calls_++);
    }
    *name = a.status == 0 ? new_text(a.text) : nullptr;
    return a.status;
}

nt_status fake_platform::get_dc_name(const char16_t *server, const char16_t *domain,
                                     char16_t **name)
{
    const after_call finish =
        record("NetGetDCName(" + text_of(server) + ", " + text_of(domain) + ")");
    // The answer for a domain that has no script.
    fake_answer a{2453, ""};
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = dc_names.find(text_of(domain));
        if (found != dc_names.end()) {
            // Counted per domain: asking A, B, A gives A's first answer, B's first, then A's
            // second.
            a = answer(found->second, dc_calls_[found->first]++);
        }
    }
    *name = a.status == 0 ? new_text(a.text) : nullptr;
    return a.status;
}

nt_status fake_platform::user_get_info(const char16_t *server, const char16_t *user, uint32_t level,
                                       void **block)
{
    const after_call finish = record("NetUserGetInfo(" + text_of(server) + ", " + text_of(user) +
                                     ", " + std::to_string(level) + ")");
    *block = nullptr;
    const std::string key = key_of(server, user);
    fake_user found;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto status = user_statuses.find(key);
        // Looked up before the users, so a scripted status wins even when the same user was added.
        // The block stays null on this path and for an unknown user.
        if (status != user_statuses.end()) {
            return status->second;
        }
        const auto u = users.find(key);
        if (u == users.end()) {
            return 2221;
        }
        // A copy, because the record is built after the lock is released.
        found = u->second;
    }
    const std::u16string name = wide_of(text_of(user));
    const std::u16string full = wide_of(found.full_name);
    const std::u16string home = wide_of(found.home_dir);
    const std::u16string drive = wide_of(found.home_dir_drive);
    char16_t *texts = nullptr;
    // Four texts, four closing zeros: user0 with the full name "Full 0" and empty home and drive
    // needs 5 + 6 + 0 + 0 + 4 = 15 units.
    const std::size_t units = name.size() + full.size() + home.size() + drive.size() + 4;
    void *info = nt_detail::new_block(sizeof(nt_user_info_3), units, texts);
    auto *record3 = static_cast<nt_user_info_3 *>(info);
    record3->usri3_name = nt_detail::put_text(texts, name);
    // Tells a missing full name, a null pointer, from an empty one. The space for it is reserved
    // in both cases.
    record3->usri3_full_name = found.has_full_name ? nt_detail::put_text(texts, full) : nullptr;
    record3->usri3_home_dir = nt_detail::put_text(texts, home);
    record3->usri3_home_dir_drive = nt_detail::put_text(texts, drive);
    record3->usri3_user_id = found.user_id;
    record3->usri3_primary_group_id = found.primary_group_id;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        blocks_[info] = "user " + key;
    }
    *block = info;
    return 0;
}

nt_status fake_platform::user_enum(const char16_t *server, uint32_t level, uint32_t filter,
                                   void **block, uint32_t preferred, uint32_t *read,
                                   uint32_t *total, uint32_t *resume)
{
    const after_call finish =
        record("NetUserEnum(" + text_of(server) + ", " + std::to_string(level) + ", " +
               std::to_string(filter) + ", " + std::to_string(preferred) + ", " +
               std::to_string(*resume) + ")");
    fake_page page;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The resume handle is the page index, and a handle past the end gets the last page again.
        // At least one page must be scripted before an enumeration.
        page = pages[*resume < pages.size() ? *resume : pages.size() - 1];
    }
    std::size_t units = 0;
    for (const fake_entry &e : page.entries) {
        // Sized as if each entry had a full name, since an empty text is written below even for a
        // missing one: "bob" without a full name takes 3 + 0 + 2 = 5 units.
        units += wide_of(e.name).size() + wide_of(e.full_name.value_or("")).size() + 2;
    }
    char16_t *texts = nullptr;
    void *entries =
        nt_detail::new_block(page.entries.size() * sizeof(nt_user_info_10), units, texts);
    auto *records = static_cast<nt_user_info_10 *>(entries);
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        records[i].usri10_name = nt_detail::put_text(texts, wide_of(page.entries[i].name));
        const std::u16string full = wide_of(page.entries[i].full_name.value_or(""));
        char16_t *full_text = nt_detail::put_text(texts, full);
        // The text was written anyway to keep to the reserved layout; a missing name differs only
        // in its null pointer.
        records[i].usri10_full_name = page.entries[i].full_name ? full_text : nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Labelled with the handle the caller passed in, so this must come before the handle is
        // moved on.
        blocks_[entries] = "page " + std::to_string(*resume);
    }
    *block = entries;
    *read = static_cast<uint32_t>(page.entries.size());
    *total = *read;
    // A page that says more follow but brings nothing stands for a platform that is stuck:
    // its resume handle does not move either.
    if (page.status != 234) {
        *resume = 0;
    } else if (!page.entries.empty()) {
        *resume += 1;
    }
    return page.status;
}

// Not logged in calls() and not checked against the module-wide lock, unlike the lookups. An
// unknown block, or one already released, is noted as a fault and not freed, so the test can go on
// and report it.
nt_status fake_platform::buffer_free(void *block)
{
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = blocks_.find(block);
    if (found == blocks_.end()) {
        faults_.push_back("NetApiBufferFree of a block not handed out");
        return 87;
    }
    // The label is copied before erase, which ends the life of the map entry.
    released_.push_back(found->second);
    blocks_.erase(found);
    std::free(block);
    return 0;
}

int fake_platform::logon_user(const char16_t *user, const char16_t *domain,
                              const char16_t *password, uint32_t type, uint32_t provider,
                              const char *client, void **token, nt_logon_refusal *refusal)
{
    const std::string attempt = text_of(user) + "|" + text_of(domain) + "|" + text_of(password);
    const after_call finish =
        record("LogonUserW(" + text_of(user) + ", " + text_of(domain) + ", " + text_of(password) +
               ", " + std::to_string(type) + ", " + std::to_string(provider) + ")");
    std::lock_guard<std::mutex> hold(mutex_);
    logon_clients_.push_back(client != nullptr ? client : "-");
    // A scripted refusal holds even for the right password, as a broken service refuses it.
    const auto scripted = refusals.find(text_of(user) + "|" + text_of(domain));
    if (scripted != refusals.end() || passwords.count(attempt) == 0) {
        *token = nullptr;
        *refusal = nt_logon_refusal{};
        if (scripted != refusals.end()) {
            *refusal = scripted->second;
        } else {
            refusal->kind = NT_REFUSAL_WRONG_PASSWORD;
            refusal->code = NT_STATUS_LOGON_FAILURE;
        }
        return 0;
    }
    const std::intptr_t handle = next_token_++;
    tokens_.insert(handle);
    token_attempts_[handle] = text_of(user) + "|" + text_of(domain);
    *token = reinterpret_cast<void *>(handle);
    return 1;
}

int fake_platform::close_handle(void *token)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (tokens_.erase(reinterpret_cast<std::intptr_t>(token)) == 0) {
        faults_.push_back("CloseHandle of a token not handed out");
        return 0;
    }
    token_attempts_.erase(reinterpret_cast<std::intptr_t>(token));
    return 1;
}

int fake_platform::account_of_logon(void *token, const char16_t *user, const char16_t *domain,
                                    char16_t *account, uint32_t units, nt_logon_refusal *refusal)
{
    const after_call finish =
        record("AccountOfLogonW(" + text_of(user) + ", " + text_of(domain) + ")");
    std::lock_guard<std::mutex> hold(mutex_);
    const auto attempt = token_attempts_.find(reinterpret_cast<std::intptr_t>(token));
    const std::string key = text_of(user) + "|" + text_of(domain);
    if (attempt == token_attempts_.end() || attempt->second != key) {
        faults_.push_back("AccountOfLogonW of a token not handed out for " + key);
        return 0;
    }
    std::optional<std::string> name =
        text_of(domain) == "." ? text_of(user) : text_of(domain) + "\\" + text_of(user);
    const auto scripted = logged_on_names.find(key);
    if (scripted != logged_on_names.end()) {
        name = scripted->second;
    }
    const std::u16string wide = name ? wide_of(*name) : std::u16string();
    if (!name || wide.size() >= units) {
        *refusal = nt_logon_refusal{};
        refusal->kind = NT_REFUSAL_OTHER;
        refusal->code = name ? 122 : 1332;  // ERROR_INSUFFICIENT_BUFFER, ERROR_NONE_MAPPED
        return 0;
    }
    std::memcpy(account, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return 1;
}

int fake_platform::to_wide(uint32_t page, uint32_t flags, const char *text, int bytes,
                           char16_t *wide, int units)
{
    // Only the argument pattern the library is expected to use is accepted; anything else is
    // recorded as a fault for the test to find. Conversions are not logged in calls().
    if (page != NT_CP_ACP || flags != 0 || text == nullptr) {
        std::lock_guard<std::mutex> hold(mutex_);
        faults_.push_back("MultiByteToWideChar with other arguments than the logic's");
        return 0;
    }
    // A length of -1 means zero-terminated text, and the zero is converted and counted too: "pw"
    // gives 3 units, or 2 when the length is passed as 2.
    const std::string input =
        bytes == -1 ? std::string(text, std::strlen(text) + 1) : std::string(text, bytes);
    std::u16string out;
    if (narrow == charset::utf8) {
        if (!decode_utf8(input, out)) {
            return 0;
        }
    } else {
        for (char c : input) {
            // Each byte becomes the unit of the same value. Going through unsigned char matters
            // where char is signed: byte 0xE9 would otherwise become 0xFFE9.
            out += static_cast<char16_t>(static_cast<unsigned char>(c));
        }
    }
    // Room for 0 units asks for the size needed, and wide is not touched. A buffer that is too
    // small gets 0 and no partial text.
    if (units == 0) {
        return static_cast<int>(out.size());
    }
    if (static_cast<int>(out.size()) > units) {
        return 0;
    }
    std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int fake_platform::to_narrow(uint32_t page, uint32_t flags, const char16_t *wide, int units,
                             char *text, int bytes, const char *default_char, int *used_default)
{
    if (page != NT_CP_ACP || flags != 0 || default_char != nullptr || wide == nullptr) {
        std::lock_guard<std::mutex> hold(mutex_);
        faults_.push_back("WideCharToMultiByte with other arguments than the logic's");
        return 0;
    }
    const std::u16string input =
        units == -1 ? std::u16string(wide, std::char_traits<char16_t>::length(wide) + 1)
                    : std::u16string(wide, static_cast<std::size_t>(units));
    std::string out;
    bool replaced = false;
    if (narrow == charset::utf8) {
        // Invalid UTF-16 makes the whole conversion fail instead of being replaced.
        if (!encode_utf8(input, out)) {
            return 0;
        }
    } else {
        for (char16_t c : input) {
            // Units up to 0xFF keep their value; a higher one becomes a question mark and sets the
            // flag. 0xE9 stays a single byte, while 0x20AC is replaced.
            replaced = replaced || c > 0xFF;
            out += c > 0xFF ? '?' : static_cast<char>(c);
        }
    }
    // Set before the size query returns, so a caller learns of a replacement already when it asks
    // for the length. In UTF-8 mode it stays 0.
    if (used_default != nullptr) {
        *used_default = replaced ? 1 : 0;
    }
    if (bytes == 0) {
        return static_cast<int>(out.size());
    }
    if (static_cast<int>(out.size()) > bytes) {
        return 0;
    }
    std::memcpy(text, out.data(), out.size());
    return static_cast<int>(out.size());
}

int fake_platform::same_account(const char16_t *a, const char16_t *b)
{
    const after_call finish = record("SameAccountW(" + text_of(a) + ", " + text_of(b) + ")");
    std::lock_guard<std::mutex> hold(mutex_);
    const auto first = account_of.find(text_of(a));
    const auto second = account_of.find(text_of(b));
    // Both names must be in account_of and lead to equal values. An unknown name matches nothing,
    // not even itself.
    return first != account_of.end() && second != account_of.end() &&
                   first->second == second->second
               ? 1
               : 0;
}
