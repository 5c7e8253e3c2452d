#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/failure_status.h"

namespace quintaro {
namespace {

TEST(FailureStatus, ScrubsThenKeepsTheFirst60Characters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Unauthorized", "Failed: Unauthorized"},
        {"", "Failed: "},
        {std::string(70, 'x'), "Failed: " + std::string(60, 'x')},
        {std::string(59, 'a') + "ééé", "Failed: " + std::string(59, 'a') + "é"},  // code points, not bytes
        // Scrubbed before the cut: the token is hidden even where the cut would fall inside it.
        {std::string(49, '-') + "bot123456:AAEsecretsecret", "Failed: " + std::string(49, '-') + "bot<hidden>"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(failure_status(text), expected) << text;
    EXPECT_EQ(failure_status(AppError("token=abc failed", FailureKind::RequestRefused)),
              "Failed: token=<hidden> failed");
}

}  // namespace
}  // namespace quintaro
