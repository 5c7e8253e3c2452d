#pragma once
// Switches the C and C++ global locales for the life of the object, as the window does at
// start-up from the user's environment, and restores the classic locale afterwards. A locale
// that the machine lacks fails the test (the install script generates the ones the tests use).
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

namespace quintaro::testing {

class LocaleGuard {
public:
    explicit LocaleGuard(const std::string& name) {
        active_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
        EXPECT_TRUE(active_) << "locale " << name << " is not installed";
        if (active_) std::locale::global(std::locale(name));
    }
    ~LocaleGuard() {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

inline const char* const USER_LOCALES[] = {"tr_TR.UTF-8", "de_DE.UTF-8"};

}  // namespace quintaro::testing
