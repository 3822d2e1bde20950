// Asks a running Apache for Windows for a graceful restart: the winnt MPM's parent process
// waits on the named event ap<PID>_restart (PID: its process id, as its PidFile holds it),
// and, once it is set, reads its configuration anew and starts a new child process while
// the old one finishes its connections. Signals do not reach it (and wine's do not either).
//
//   winnt_restart PID
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2 || std::strtoul(argv[1], nullptr, 10) == 0) {
        std::fprintf(stderr, "usage: winnt_restart PID\n");
        return 2;
    }
    const std::string name = "ap" + std::to_string(std::strtoul(argv[1], nullptr, 10)) + "_restart";
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (event == nullptr) {
        std::fprintf(
            stderr,
            "winnt_restart: no event %s (error %lu): is that the server's parent process?\n",
            name.c_str(), GetLastError());
        return 1;
    }
    const BOOL set = SetEvent(event);
    const DWORD error = GetLastError();
    CloseHandle(event);
    if (!set) {
        std::fprintf(stderr, "winnt_restart: cannot set %s (error %lu)\n", name.c_str(), error);
        return 1;
    }
    return 0;
}
