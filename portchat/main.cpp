/*
 * Runs portchat_main and makes its result the exit status.
 */
#include "portchat.h"

int main() {
    return portchat_main();
}
