#pragma once
// Sets an environment variable (or unsets it, for nullptr) for one test and puts the previous
// value back; ScopedLocale does so for LC_ALL.

#include <stdlib.h>

#include <optional>
#include <string>

class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* previous = std::getenv(name)) saved_ = previous;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved_) setenv(name_.c_str(), saved_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

class ScopedLocale : public ScopedVariable {
public:
    explicit ScopedLocale(const char* locale) : ScopedVariable("LC_ALL", locale) {}
};
