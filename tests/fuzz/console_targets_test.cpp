/*
 * Runs the decoder and code page checks over their stored inputs, one test per check, named after
 * its folder.
 */
#include "corpus_test.h"

INSTANTIATE_TEST_SUITE_P(Console, FuzzInputs,
                         ::testing::Values(FuzzTarget{"decoder", check_decoder},
                                           FuzzTarget{"codepage", check_codepage}),
                         [](const ::testing::TestParamInfo<FuzzTarget>& p) {
                             return std::string(p.param.name);
                         });
