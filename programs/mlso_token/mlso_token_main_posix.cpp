// The arguments as the system passes them: UTF-8 in the locales the tool is used in, and
// file names as bytes, which is what the file system keeps.
#include <cstdio>

int mlso_token_run(int argc, char **argv);

std::FILE *mlso_token_open(const char *path)
{
    return std::fopen(path, "rb");
}

int main(int argc, char **argv)
{
    return mlso_token_run(argc, argv);
}
