#include <gtest/gtest.h>

#include "engine/text.h"

namespace quintaro {
namespace {

TEST(FormatGeneral, ShortestFormWithoutNeedlessExponent) {
    const std::pair<double, const char*> cases[] = {
        {30, "30"},   {20, "20"},     {40, "40"},           {12.5, "12.5"},  {0, "0"},
        {-3, "-3"},   {100, "100"},   {0.1, "0.1"},         {1e20, "1e+20"}, {123456789, "123456789"},
        {-0.25, "-0.25"}, {1e-7, "1e-07"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_general(value), text) << value;
}

}  // namespace
}  // namespace quintaro
