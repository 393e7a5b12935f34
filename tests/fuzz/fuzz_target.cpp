// One libFuzzer target: the check named by FUZZ_CHECK over each input; a broken promise
// stops the run with what broke, so the input is kept as a finding.
#include <stdio.h>
#include <stdlib.h>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = FUZZ_CHECK(data, size);
    if (!fault.empty()) {
        fprintf(stderr, "broken promise: %s\n", fault.c_str());
        abort();
    }
    return 0;
}
