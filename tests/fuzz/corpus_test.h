// The fuzz targets' seed inputs and every finding kept as a regression case, run through the
// same checks in the ordinary suite.
#ifndef TESTS_FUZZ_CORPUS_TEST_H
#define TESTS_FUZZ_CORPUS_TEST_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "checks.h"

struct FuzzTarget {
    const char* name;  // its folders: corpus/<name>/ and regressions/<name>/
    std::string (*check)(const uint8_t* data, size_t size);
};

inline void PrintTo(const FuzzTarget& target, std::ostream* os) {
    *os << target.name;
}

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {};

#endif
