/*
 * Instantiates the FuzzInputs suite with both portchat checks.
 */
#include "corpus_test.h"

INSTANTIATE_TEST_SUITE_P(Portchat, FuzzInputs,
                         ::testing::Values(FuzzTarget{"receiver", check_receiver},
                                           FuzzTarget{"formatted_reads", check_formatted_reads}),
                         [](const ::testing::TestParamInfo<FuzzTarget>& p) {
                             // gtest needs each name unique and made only of letters, digits or
                             // underscores.
                             return std::string(p.param.name);
                         });
