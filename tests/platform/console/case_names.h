// Names for the cases of value-parameterised tests: the case's own description with every
// character that a test name cannot hold made '_', so that a name is the same in every build
// (the default would show the parameter's bytes, pointers included) and `ctest -R` finds it.
#ifndef TESTS_CONSOLE_CASE_NAMES_H
#define TESTS_CONSOLE_CASE_NAMES_H

#include <ctype.h>

#include <string>

#include <gtest/gtest.h>

inline std::string readable_test_name(const std::string& description) {
    std::string name;
    for (char c : description) {
        name.push_back(isalnum(static_cast<unsigned char>(c)) ? c : '_');
    }
    return name.empty() ? std::string("unnamed") : name;
}

// For a case type with a `name` member.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& c) const {
        return readable_test_name(c.param.name);
    }
};

#endif
