// The arguments as the system passes them: UTF-8 in the locales the tool is used in.
int mlso_token_run(int argc, char **argv);

int main(int argc, char **argv)
{
    return mlso_token_run(argc, argv);
}
