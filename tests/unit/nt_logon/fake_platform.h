// A recording fake of the account library's platform operations: a scripted small world
// (the computer's domain, domain controllers, users, the account list, passwords) that
// records every call with its arguments and keeps count of the blocks and tokens it hands
// out. It installs itself for its lifetime and checks, on every call, that the caller does
// not hold the module-wide lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nt_platform.h"

// UTF-8 text of wide text, for comparisons and messages; "-" for none.
std::string utf8_of(const char16_t *text);
std::u16string wide_of(const std::string &utf8);

struct fake_answer {
    nt_status status;
    std::string text;  // the name or langroup handed out when status is 0
};

struct fake_user {
    std::string full_name;  // as stored; absent when has_full_name is false
    bool has_full_name = true;
    std::string home_dir;
    std::string home_dir_drive;
    uint32_t user_id = 1000;
    uint32_t primary_group_id = 513;
};

struct fake_entry {
    std::string name;
    std::optional<std::string> full_name;
};

// The enumeration answers page after page, the resume handle counting the pages; a page
// with 234 and no entries leaves the handle where it was.
struct fake_page {
    nt_status status;  // 0 for the last page, 234 when more follow
    std::vector<fake_entry> entries;
};

class fake_platform {
  public:
    // How narrow text is read: UTF-8 (the Linux build), or a single-byte code page where
    // the first 256 characters are the bytes and the others have no narrow form (replaced
    // by "?", as a Windows ANSI code page does).
    enum class charset { utf8, single_byte };

    fake_platform();
    ~fake_platform();
    fake_platform(const fake_platform &) = delete;
    fake_platform &operator=(const fake_platform &) = delete;

    // The script. Sequences answer call by call; the last answer repeats.
    std::vector<fake_answer> workstation{{0, "CORP"}};
    std::string computer_name = "WEB01";  // in every workstation block handed out
    std::vector<fake_answer> any_dc{{2453, ""}};
    std::map<std::string, std::vector<fake_answer>> dc_names;  // by domain; others: 2453
    // Users by "server|user" (server "-" for this computer); a status of its own instead
    // of a record by the same key in user_statuses. Others: 2221.
    std::map<std::string, fake_user> users;
    std::map<std::string, nt_status> user_statuses;
    std::vector<fake_page> pages{{0, {}}};
    std::set<std::string> passwords;  // "user|domain|password" that LogonUserW accepts
    // Why LogonUserW refuses, by "user|domain", whatever the password; an attempt neither
    // here nor in passwords: a wrong password (1326).
    std::map<std::string, nt_logon_refusal> refusals;
    // The account each name names, for SameAccountW: names with the same number are one
    // account; a name not listed names none.
    std::map<std::string, uint32_t> account_of;
    // How AccountOfLogonW names the account an accepted attempt ("user|domain") logged on:
    // the name given, or with none the platform names no account (1332). An attempt not
    // listed: as the attempt spelled it (the bare name for ".", else domain\name).
    std::map<std::string, std::optional<std::string>> logged_on_names;
    charset narrow = charset::utf8;

    // Runs once, inside the next platform call as it returns, on the calling thread.
    void during_next_call(std::function<void()> action);

    void add_user(const std::string &server, const std::string &user, fake_user record = {});

    std::vector<std::string> calls() const;
    std::vector<std::string> calls_to(const std::string &operation) const;
    void clear_calls();
    // The client each LogonUserW call was made for, in order ("-" for none).
    std::vector<std::string> logon_clients() const;
    // Texts of the blocks and names handed out and not yet released.
    std::multiset<std::string> outstanding() const;
    std::vector<std::string> released() const;
    int open_tokens() const;
    std::vector<std::string>
    faults() const;  // releases of unknown blocks, closes of unknown tokens

    // The operations (called through the table).
    nt_status wksta_get_info(const char16_t *server, uint32_t level, void **block);
    nt_status get_any_dc_name(const char16_t *server, const char16_t *domain, char16_t **name);
    nt_status get_dc_name(const char16_t *server, const char16_t *domain, char16_t **name);
    nt_status user_get_info(const char16_t *server, const char16_t *user, uint32_t level,
                            void **block);
    nt_status user_enum(const char16_t *server, uint32_t level, uint32_t filter, void **block,
                        uint32_t preferred, uint32_t *read, uint32_t *total, uint32_t *resume);
    nt_status buffer_free(void *block);
    int logon_user(const char16_t *user, const char16_t *domain, const char16_t *password,
                   uint32_t type, uint32_t provider, const char *client, void **token,
                   nt_logon_refusal *refusal);
    int close_handle(void *token);
    int to_wide(uint32_t code_page, uint32_t flags, const char *text, int bytes, char16_t *wide,
                int units);
    int to_narrow(uint32_t code_page, uint32_t flags, const char16_t *wide, int units, char *text,
                  int bytes, const char *default_char, int *used_default);
    int same_account(const char16_t *a, const char16_t *b);
    int account_of_logon(void *token, const char16_t *user, const char16_t *domain,
                         char16_t *account, uint32_t units, nt_logon_refusal *refusal);

  private:
    // What a call runs on its way out, once its answer is made.
    struct after_call {
        std::function<void()> action;
        ~after_call()
        {
            if (action) {
                action();
            }
        }
    };
    after_call record(const std::string &call);
    fake_answer answer(const std::vector<fake_answer> &sequence, std::size_t index) const;
    char16_t *new_text(const std::string &text);
    void *new_block(std::size_t bytes, const std::string &what);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> logon_clients_;
    std::map<void *, std::string> blocks_;
    std::vector<std::string> released_;
    std::set<std::intptr_t> tokens_;
    std::map<std::intptr_t, std::string> token_attempts_;  // "user|domain" of each open token
    std::intptr_t next_token_ = 1;
    std::vector<std::string> faults_;
    std::size_t workstation_calls_ = 0;
    std::size_t any_dc_calls_ = 0;
    std::map<std::string, std::size_t> dc_calls_;
    std::function<void()> during_next_call_;
    const nt_platform *previous_;
};
