#pragma once
// Puts LC_ALL to a locale for one test and the previous value back.

#include <stdlib.h>

#include <optional>
#include <string>

class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale) {
        if (const char* value = std::getenv("LC_ALL")) saved_ = value;
        setenv("LC_ALL", locale, 1);
    }
    ~ScopedLocale() {
        if (saved_) setenv("LC_ALL", saved_->c_str(), 1);
        else unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::optional<std::string> saved_;
};
