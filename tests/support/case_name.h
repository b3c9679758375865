// Readable names for the cases of a parameterised suite: each case struct has a `why` text.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace test_support {

/// A test name from a case's `why`: letters and digits kept, everything else '_', then the index.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char ch : std::string_view(info.param.why))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + std::to_string(info.index);
}

}  // namespace test_support
