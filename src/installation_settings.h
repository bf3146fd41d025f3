// installation_settings: what an installation of the program needs but the
// user's store does not keep: the community service's base address, the
// development server's credentials, the support contact address, the
// firmware page address and the folder where the studio's package is kept.
//
// Each comes from the build (CMake cache variables), can be overridden for the
// whole machine in the [installation] group of the machine-wide configuration
// file, and then by an environment variable (TREVALON_SERVICE_URL,
// TREVALON_DEV_USER, TREVALON_DEV_PASSWORD, TREVALON_SUPPORT_ADDRESS,
// TREVALON_FIRMWARE_URL, TREVALON_PACKAGE_FOLDER), so tests and a local
// server can stand in.
// The credentials are never printed or logged.
//
// Threading: load() on the GUI thread (it reads the store's locations); the
// record is a plain value. current() is loaded once, on first use (make that
// on the GUI thread, before any worker needs it); afterwards any thread may
// read it.
#pragma once

#include <string>

struct installation_settings {
    std::string service_url;     // base address of the community web service
    std::string dev_user;        // development-server credentials, empty by
    std::string dev_password;    // default (no credentials sent)
    std::string support_address; // shown in one upload message
    std::string firmware_url;    // the maker's firmware page
    std::string package_folder;  // where the package the studio was installed
                                 // from is kept (studio_package.h)

    // Build defaults, then `machine_file` (the store's machine-wide file when
    // empty), then the environment.
    static installation_settings load(const std::string& machine_file = std::string());

    // The build's defaults alone.
    static installation_settings built_in();

    // The settings of this run: load() of the standard machine file, made
    // on the first call and kept for the rest of the process.
    static const installation_settings& current();
};
