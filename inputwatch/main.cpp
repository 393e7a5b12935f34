/*
 * Runs the input monitor and passes its status on as the exit code.
 */
#include "inputwatch.h"

int main() {
    return inputwatch_main();
}
