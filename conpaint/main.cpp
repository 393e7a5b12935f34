/*
 * Runs the console picture and passes its status on as the exit code.
 */
#include "conpaint.h"

int main() {
    return conpaint_main();
}
