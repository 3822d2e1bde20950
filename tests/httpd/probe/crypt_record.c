/*
 * A test instrument preloaded into a test server: appends the setting of every crypt_r call
 * (the stored hash a password is checked against) as a line to the file that
 * MOVARI_CRYPT_RECORD names, then hands the call on. It shows which hashes the server's
 * password checks used, without timing them.
 */
#define _GNU_SOURCE
#include <crypt.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef char *crypt_r_function(const char *phrase, const char *setting, struct crypt_data *data);

char *crypt_r(const char *phrase, const char *setting, struct crypt_data *data)
{
    crypt_r_function *next = NULL;
    const char *path = getenv("MOVARI_CRYPT_RECORD");
    void *found = dlsym(RTLD_NEXT, "crypt_r");
    memcpy(&next, &found, sizeof next);
    if (path != NULL && setting != NULL) {
        const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            /* One write per line, so that lines of threads at once stay whole. */
            const size_t length = strlen(setting);
            char *line = malloc(length + 1);
            if (line != NULL) {
                memcpy(line, setting, length);
                line[length] = '\n';
                if (write(fd, line, length + 1) < 0) {
                    /* the test then misses the line: nothing else to do here */
                }
                free(line);
            }
            close(fd);
        }
    }
    return next != NULL ? next(phrase, setting, data) : NULL;
}
