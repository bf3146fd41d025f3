/*
 * Runs the documents, program and save folder lookups and the path normaliser against a throwaway
 * home folder and changed environment variables. The fixture points HOME and the XDG variables
 * into a new temporary folder; a test body then creates or removes folders and asks again, so an
 * answer has to follow the disk and environment as they are at that call. The program folder
 * override and the save folder are set through functions that scoped_env does not undo, so the
 * tests that change them finish by setting an empty string.
 */
#include "standard_folders.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back.
class scoped_env {
public:
    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    ~scoped_env() {
        // Newest first, because a name may be saved twice. If SetUp and then a test set HOME, the
        // list holds the real home, then the temporary one; going backwards writes the real one
        // last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        // The value is copied because a later setenv may invalidate getenv's pointer. nullopt
        // keeps "was not set" apart from "was set to nothing".
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class folders_test : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", home.path());
        env.set("XDG_CONFIG_HOME", home / ".config");
        env.unset("XDG_DOCUMENTS_DIR");
        env.unset("XDG_DATA_HOME");
    }
    temp_folder home;
    // Declared after home, so it is destroyed first: the variables are restored before the folder
    // they point into is removed.
    scoped_env env;
};

} // namespace

TEST_F(folders_test, documents_from_user_dirs) {
    fs::create_directories(home / "Dokumente");
    // XDG_DOCUMENTS_DIR is unset here, so the answer has to come from this file, with $HOME
    // replaced by the temporary home.
    write_file(home / ".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(documents_folder(), home / "Dokumente");
    env.set("XDG_DOCUMENTS_DIR", home / "Dokumente/../Dokumente/");
    EXPECT_EQ(documents_folder(), home / "Dokumente");
}

TEST_F(folders_test, documents_fallbacks) {
    // The reported folder is missing: first a sibling "Documents", then
    // "My Documents", then the parent.
    env.set("XDG_DOCUMENTS_DIR", home / "Papers");
    fs::create_directories(home / "My Documents");
    EXPECT_EQ(documents_folder(), home / "My Documents");
    fs::create_directories(home / "Documents");
    EXPECT_EQ(documents_folder(), home / "Documents");
    fs::remove(home / "Documents");
    fs::remove(home / "My Documents");
    EXPECT_EQ(documents_folder(), home.path());
}

TEST_F(folders_test, documents_default_is_created) {
    // No XDG setting at all: ~/Documents; its parent exists, so it is the
    // parent that is used when ~/Documents is missing.
    EXPECT_EQ(documents_folder(), home.path());
    fs::create_directories(home / "Documents");
    EXPECT_EQ(documents_folder(), home / "Documents");
}

TEST_F(folders_test, documents_created_with_parents_or_program_folder) {
    env.set("HOME", home / "new/user");
    env.set("XDG_DOCUMENTS_DIR", home / "new/user/Documents");
    // Neither the folder, its siblings nor its parent exist: the parent is
    // created.
    EXPECT_EQ(documents_folder(), home / "new/user");
    EXPECT_TRUE(fs::is_directory(home / "new/user"));

    // Root ignores permission bits, so for root the locked folder would not stop the creation.
    if (::geteuid() != 0) {
        fs::create_directories(home / "locked");
        // Without the write bit "locked/a" cannot be created, which leaves the program folder as
        // the last resort.
        fs::permissions(home / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        env.set("XDG_DOCUMENTS_DIR", home / "locked/a/Documents");
        EXPECT_EQ(documents_folder(), studio_program_folder());
        fs::permissions(home / "locked", fs::perms::owner_all);
    }
}

TEST(standard_folders, normalise_path) {
    scoped_env env;
    env.set("HOME", "/home/rider");
    env.set("CARD", "/media/card");
    const std::string cwd = fs::current_path().string();
    struct row {
        const char* in;
        std::string out;
    };
    // "~" stands for the home only when alone before a slash: "~rider" is an ordinary relative
    // name and lands under the current folder.
    const row rows[] = {
        {"~/Videos/", "/home/rider/Videos"},
        {"$CARD/DCIM", "/media/card/DCIM"},
        {"${CARD}/./DCIM/../DCIM", "/media/card/DCIM"},
        {"relative/x", cwd + "/relative/x"},
        {"/", "/"},
        {"/a//b/", "/a/b"},
        {"~rider", cwd + "/~rider"},
    };
    for (const row& r : rows)
        EXPECT_EQ(normalise_path(r.in), r.out) << r.in;
}

TEST_F(folders_test, program_folder_and_its_override) {
    // The test program runs from the build's tests folder.
    EXPECT_EQ(studio_program_folder(), fs::canonical("/proc/self/exe").parent_path().string());
    set_program_folder_override("/opt/trevalon/");
    EXPECT_EQ(studio_program_folder(), "/opt/trevalon");
    set_program_folder_override("");
    EXPECT_NE(studio_program_folder(), "/opt/trevalon");
}

TEST(standard_folders, save_folder) {
    set_save_folder("/home/rider/Videos");
    EXPECT_EQ(save_folder(), "/home/rider/Videos");
    set_save_folder("");
}
