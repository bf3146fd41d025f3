// secret_backend: where the program keeps credentials (the community login
// key). The desktop's secret store when one answers; the configuration store
// falls back to its own owner-only file otherwise (config_store).
//
// Threading: GUI thread only. Ownership: the configuration store holds the
// process's backend through a shared pointer; tests install their own.
#pragma once

#include <memory>
#include <string>

class secret_backend {
public:
    enum class result { found, missing, failed };

    virtual ~secret_backend() = default;

    // Whether the store answers at all. A backend that does not answer is not
    // asked again by the configuration store.
    virtual bool available() = 0;

    // Reads the secret stored under `name` into *value.
    virtual result load(const std::string& name, std::string* value) = 0;

    // Stores `value` under `name`, replacing an older one; false on failure.
    virtual bool save(const std::string& name, const std::string& value) = 0;

    // Removes the secret; true when it is gone (also when there was none).
    virtual bool erase(const std::string& name) = 0;
};

// The desktop's secret store (the freedesktop Secret Service through
// libsecret), or null when the program was built without it.
std::shared_ptr<secret_backend> make_desktop_secret_backend();
