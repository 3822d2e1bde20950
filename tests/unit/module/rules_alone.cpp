// A program of the whole rules library and nothing of the server: it links only when every
// rule does without the server (the unit tests link only the rules they use). It does
// nothing when it runs.
int main()
{
    return 0;
}
