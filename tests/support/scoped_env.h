// Sets or clears environment variables for one test and restores them when
// it ends.
//
// Threading: the test's thread (the environment is process-wide).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

class scoped_env {
public:
    // A null value clears the variable.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? old : "", old != nullptr});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    void set(const char* name, const std::string& value) { set(name, value.c_str()); }

    scoped_env() = default;
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;
    ~scoped_env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                ::setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv(it->name.c_str());
        }
    }

private:
    struct saved {
        std::string name, value;
        bool had;
    };
    std::vector<saved> saved_;
};
