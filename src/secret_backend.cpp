#include "secret_backend.h"

#ifdef TREVALON_HAVE_LIBSECRET

// libsecret's headers use old-style casts and unused parameters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <libsecret/secret.h>
#pragma GCC diagnostic pop

#include "session_bus.h"

namespace {

// Items are found by the program's schema and the configuration key they
// stand for, so they show up in the desktop's password manager as the
// studio's.
const SecretSchema* trevalon_schema() {
    static const SecretSchema schema = {"org.trevalon.Studio",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

class libsecret_backend final : public secret_backend {
public:
    bool available() override {
        if (!probed_) {
            probed_ = true;
            // Without a session bus there is no secret store to ask.
            answers_ = session_bus_known() && lookup_answers();
        }
        return answers_;
    }

    result load(const std::string& name, std::string* value) override {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(trevalon_schema(), nullptr, &error, "key",
                                                   name.c_str(), nullptr);
        if (error) {
            g_error_free(error);
            return result::failed;
        }
        if (!found) {
            return result::missing;
        }
        *value = found;
        secret_password_free(found);
        return result::found;
    }

    bool save(const std::string& name, const std::string& value) override {
        GError* error = nullptr;
        const std::string label = "Trevalon Studio " + name;
        const gboolean ok = secret_password_store_sync(trevalon_schema(), SECRET_COLLECTION_DEFAULT,
                                                       label.c_str(), value.c_str(), nullptr,
                                                       &error, "key", name.c_str(), nullptr);
        if (error) {
            g_error_free(error);
            return false;
        }
        return ok;
    }

    bool erase(const std::string& name) override {
        GError* error = nullptr;
        secret_password_clear_sync(trevalon_schema(), nullptr, &error, "key", name.c_str(),
                                   nullptr);
        if (error) {
            g_error_free(error);
            return false;
        }
        return true;
    }

private:
    // A lookup of a name nobody uses: it answers (found or not) only when a
    // session bus and a secret service are there.
    static bool lookup_answers() {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(trevalon_schema(), nullptr, &error, "key",
                                                   "/probe", nullptr);
        const bool answers = error == nullptr;
        if (error) {
            g_error_free(error);
        }
        secret_password_free(value);
        return answers;
    }

    bool probed_ = false;
    bool answers_ = false;
};

} // namespace

std::shared_ptr<secret_backend> make_desktop_secret_backend() {
    return std::make_shared<libsecret_backend>();
}

#else

std::shared_ptr<secret_backend> make_desktop_secret_backend() {
    return nullptr;
}

#endif
