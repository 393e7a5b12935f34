/*
 * Runs the vendor report and passes its status on as the exit code.
 */
#include "cpuvendor.h"

int main() {
    return cpuvendor_main();
}
