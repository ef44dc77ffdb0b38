// The grid page composer. Composition arrives with its own work; until then
// the program refuses every job so that no caller mistakes it for success.
#include <cstdio>

int main(int, char **)
{
    std::fputs("LoomCell: composition is not available yet\n", stderr);
    return 1;
}
