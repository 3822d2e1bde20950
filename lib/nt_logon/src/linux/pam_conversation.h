// The PAM conversation of the Linux logon: it knows one thing, the password.
#pragma once

#include <security/pam_appl.h>

namespace nt_linux {

struct conversation_state {
    const char *password;
    int passwords_given;  // prompts answered so far in this logon
};

// Answers one hidden-input prompt (the password) per logon with the password and takes
// note of error and information messages. Anything else, a prompt for visible input (such
// as a user name), a second hidden prompt (a one-time code, a new password) or a kind it
// does not know, fails the whole conversation: it never answers with a guess.
int answer_conversation(int count, const struct pam_message **messages,
                        struct pam_response **responses, void *state);

}  // namespace nt_linux
