#include "src/loomcell_main.h"

int main(int argc, char **argv)
{
    return loomcell::LoomCellMain(argc, argv);
}
