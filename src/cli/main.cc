#include "checked_allocator.h"
#include "run.h"

int main(int argc, char **argv) {
    install_checked_allocator();
    return run_fenwisk(argc, argv);
}
