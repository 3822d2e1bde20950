// Windows passes main() its arguments in the ANSI code page, which may not hold the user's
// name: they are read as UTF-16 and handed on in UTF-8, the bytes the token is made of. The
// secret on standard input is read as bytes, as from a file: in text mode the runtime would
// drop its CRs and end it at the first Ctrl-Z. The secret file is opened by its UTF-16
// name, the one typed: the runtime's fopen would read the UTF-8 name in the ANSI code page.
// Windows resolves it by its own rules (relative, "\" on the current drive, UNC).
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

int mlso_token_run(int argc, char **argv);

namespace {

bool to_utf8(const wchar_t *text, std::string &out)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), size, nullptr,
                        nullptr);
    out.resize(static_cast<std::size_t>(size - 1));  // less its NUL
    return true;
}

}  // namespace

std::FILE *mlso_token_open(const char *path)
{
    // The name came from the UTF-16 command line: it converts back without loss.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::wstring name(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, name.data(), size);
    return _wfopen(name.c_str(), L"rb");
}

int main()
{
    _setmode(_fileno(stdin), _O_BINARY);
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::fputs("movari-mlso-token: cannot read the command line\n", stderr);
        return 2;
    }
    std::vector<std::string> texts(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!to_utf8(wide[i], texts[static_cast<std::size_t>(i)])) {
            std::fputs("movari-mlso-token: an argument is not valid UTF-16\n", stderr);
            LocalFree(wide);
            return 2;
        }
    }
    LocalFree(wide);
    std::vector<char *> argv;
    for (std::string &text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    return mlso_token_run(count, argv.data());
}
