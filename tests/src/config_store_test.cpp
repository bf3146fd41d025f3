// The "trevalon" store: the version wipe, the machine-wide fallback, exact
// values, and where the login key may and may not end up.
#include "config_store.h"
#include "file_size_limit.h"
#include "gui_test.h"
#include "house_style.h"
#include "installation_settings.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string and records no failure here.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent folders and replaces the file's content. The stream is a temporary,
// closed at the end of its statement, so the text is written before the mode changes; that lets
// mode 0000 work. The chmod sets the mode exactly, whereas the mode a file is created with passes
// through the umask.
void put(const std::string& path, const std::string& text, mode_t mode = 0600) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// The 0777 mask strips the file type, so a regular file's 0100600 becomes 0600 and compares
// directly with the expected mode. A failed stat is recorded as a test failure.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Every file under `folder` that others than its owner can read and that
// holds `secret`.
std::vector<std::string> readable_files_holding(const std::string& folder,
                                                const std::string& secret) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string path = entry.path().string();
        // 077 covers the group's and others' bits: 0644 leaves 044 and the file is searched, 0600
        // leaves 0 and it is skipped without being opened.
        if ((mode_of(path) & 077) != 0 && slurp(path).find(secret) != std::string::npos) {
            found.push_back(path);
        }
    }
    return found;
}

// A desktop secret store that lives in memory; `answers` says whether it is
// there at all.
class fake_secrets : public secret_backend {
public:
    explicit fake_secrets(bool answers) : answers_(answers) {}

    // Counts its calls, so a test can tell whether the answer was remembered or asked for again.
    bool available() override {
        ++asked;
        return answers_;
    }
    // When the name is missing, *value is left untouched and only the result tells.
    result load(const std::string& name, std::string* value) override {
        auto it = items.find(name);
        if (it == items.end()) {
            return result::missing;
        }
        *value = it->second;
        return result::found;
    }
    bool save(const std::string& name, const std::string& value) override {
        items[name] = value;
        return true;
    }
    // Erasing a name that is not there succeeds as well.
    bool erase(const std::string& name) override {
        items.erase(name);
        return true;
    }

    // Public, so that tests can plant a key or look for one directly, without going through
    // config_store.
    std::map<std::string, std::string> items;
    int asked = 0;

private:
    bool answers_;
};

const char* const secret_key = "c0ffee-login-key-7f3a";

// Sets an environment variable for the test's duration.
class scoped_env {
public:
    // A null value removes the variable, while "" sets it to empty; the settings tests below rely
    // on that difference. The old value is copied into a string because the pointer from getenv
    // may not survive the setenv.
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores the state found at construction. Two objects for the same variable have to be
    // destroyed in reverse order, as locals in nested or equal scopes are.
    ~scoped_env() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_;
    // Tells a variable that was set but empty from one that was not set; old_ is empty in both
    // cases.
    bool had_ = false;
};

} // namespace

TEST(ConfigStore, FirstRunWritesTheBuildVersionIntoAnOwnerOnlyFile) {
    gui_test::temp_config config;
    {
        config_store store;
        // With nothing stored, the version reads as the default 1.0, which is not this build's
        // version, so a first run reports a wipe just as an upgrade does.
        EXPECT_EQ(store.read(config_keys::version, config_keys::version_default), "1.0");
        EXPECT_TRUE(store.apply_version_wipe());
    }
    // Fresh store objects do the checking, after the first one is gone, so the version must have
    // reached the file.
    EXPECT_EQ(config_store().read(config_keys::version), "3.22.1383");
    EXPECT_EQ(mode_of(config.user_file()), 0600u);
    EXPECT_EQ(mode_of(fs::path(config.user_file()).parent_path().string()), 0700u);
}

TEST(ConfigStore, UpgradeWipesEveryUserKeyIncludingTheLoginKey) {
    gui_test::temp_config config;
    // A key such as "/wizard/version" lies in the file as the entry "version" under [wizard]. The
    // stored 3.21.1200 differs from this build's 3.22.1383, which sets off the wipe.
    put(config.user_file(), "[wizard]\nversion=3.21.1200\nlastsavedir=/home/u/Videos\n"
                            "lastdir=/media/cam\n[accounts/live]\nloginkey=old-key\n"
                            "[disabled_popups]\ncopy-to-camera=true\n");
    EXPECT_TRUE(config_store().apply_version_wipe());
    config_store store;
    EXPECT_EQ(store.read(config_keys::version), "3.22.1383");
    for (const char* key : {config_keys::last_save_dir, config_keys::last_dir,
                            config_keys::login_key, config_keys::copy_to_camera}) {
        // The default "gone" tells a removed key from one left behind with an empty value, which
        // would read as "".
        EXPECT_EQ(store.read(key, "gone"), "gone") << key;
    }
    // The raw text is searched too, because a key the store no longer returns could still be lying
    // in the file.
    EXPECT_EQ(slurp(config.user_file()).find("old-key"), std::string::npos);
}

TEST(ConfigStore, SecondStartOfTheSameBuildLeavesEveryKeyUntouched) {
    gui_test::temp_config config;
    {
        config_store store;
        ASSERT_TRUE(store.apply_version_wipe());
        store.write(config_keys::last_save_dir, "/home/u/Videos");
        store.write(config_keys::copy_to_camera, "true");
        store.write(config_keys::login_key, secret_key);
    }
    const std::string before = slurp(config.user_file());
    // With equal versions the call returns false and the file stays the same byte for byte, login
    // key included.
    EXPECT_FALSE(config_store().apply_version_wipe());
    EXPECT_EQ(slurp(config.user_file()), before);
    config_store store;
    EXPECT_EQ(store.read(config_keys::last_save_dir), "/home/u/Videos");
    EXPECT_EQ(store.read(config_keys::copy_to_camera), "true");
    EXPECT_EQ(store.read(config_keys::login_key), secret_key);
}

TEST(ConfigStore, ReadsFallBackToTheMachineFileWhichTheWipeKeeps) {
    gui_test::temp_config config;
    // The installed version stands before the first section header, so it belongs to no group,
    // unlike the "/wizard/..." keys.
    put(config.machine_file(), "trstudio-version=3.22.1400\n[wizard]\nlastsavedir=/srv/videos\n",
        0644);
    {
        config_store store;
        EXPECT_EQ(store.read(config_keys::installed_version), "3.22.1400");
        EXPECT_EQ(store.read(config_keys::last_save_dir), "/srv/videos");
        // The write goes to the user's file and hides the machine's value without changing it.
        store.write(config_keys::last_save_dir, "/home/u/Mine");
    }
    EXPECT_EQ(config_store().read(config_keys::last_save_dir), "/home/u/Mine");
    // Wiping removes only the user's layer: "/home/u/Mine" disappears and "/srv/videos" shows
    // through again.
    config_store().wipe();
    EXPECT_EQ(config_store().read(config_keys::last_save_dir), "/srv/videos");
    EXPECT_NE(slurp(config.machine_file()).find("/srv/videos"), std::string::npos);
}

TEST(ConfigStore, EachKeysAccessorsUseItsKeyAndDefault) {
    gui_test::temp_config config;
    {
        config_store store;
        EXPECT_EQ(store.version(), "1.0");
        EXPECT_EQ(store.last_dir(), "");
        // This accessor takes its default from the caller. Once a folder is stored the argument no
        // longer matters, as the "/elsewhere" check further down shows.
        EXPECT_EQ(store.last_save_dir("/home/u/Documents"), "/home/u/Documents");
        EXPECT_EQ(store.login_key(), "");
        EXPECT_FALSE(store.copy_to_camera_disabled());
        EXPECT_EQ(store.installed_version(), "");

        store.set_version("3.22.1383");
        store.set_last_dir("/media/cam/DCIM");
        store.set_last_save_dir("/home/u/Videos");
        store.set_login_key(secret_key);
        store.set_copy_to_camera_disabled(true);
    }
    // What other parts of the program (and older builds) read is the raw
    // store under the table's keys.
    config_store store;
    // The keys are spelled out here instead of taken from config_keys, so a changed constant fails
    // this test rather than moving both sides of the comparison together. Changing one would lose
    // touch with values already stored.
    EXPECT_EQ(store.read("/wizard/version"), "3.22.1383");
    EXPECT_EQ(store.read("/wizard/lastdir"), "/media/cam/DCIM");
    EXPECT_EQ(store.read("/wizard/lastsavedir"), "/home/u/Videos");
    EXPECT_EQ(store.read("/accounts/live/loginkey"), secret_key);
    EXPECT_EQ(store.read("/disabled_popups/copy-to-camera"), "true");
    EXPECT_EQ(store.last_save_dir("/elsewhere"), "/home/u/Videos");

    store.set_copy_to_camera_disabled(false);
    // Turning the setting off stores the text "false"; it does not remove the key.
    EXPECT_EQ(store.read(config_keys::copy_to_camera), "false");
    // Only the exact "true" suppresses the question.
    for (const char* value : {"TRUE", "1", "yes", " true", ""}) {
        store.write(config_keys::copy_to_camera, value);
        EXPECT_FALSE(store.copy_to_camera_disabled()) << value;
    }
    store.clear_login_key();
    EXPECT_EQ(store.login_key(), "");
}

TEST(ConfigStore, ValuesComeBackExactly) {
    gui_test::temp_config config;
    // The values probe what a config format could alter: variable expansion, backslash escapes,
    // accented letters, trimmed blanks, separators and comment signs, and the empty string.
    const wxString values[] = {"$HOME/Videos", "C:\\Users\\me", "Vidéos de l'été",
                               " padded ",     "a=b;c#d",       ""};
    for (const wxString& v : values) {
        config_store().write(config_keys::last_dir, v);
        // Writing and reading use separate stores, so the value has to survive the trip through
        // the file. The non-empty default shows that a stored "" comes back as "" and is not
        // treated as missing.
        EXPECT_EQ(config_store().read(config_keys::last_dir, "default"), v) << v;
    }
}

TEST(ConfigStore, DamagedFilesReadAsDefaultsAndKeepTheirGoodLines) {
    gui_test::temp_config config;
    // The broken lines are an unclosed header, two entries without a name, control characters and
    // a name without "=". The closed [wizard] header after them still puts lastdir in its group.
    put(config.user_file(),
        "[wizard\n=nonsense\n  = more\n\x01\x02 garbage\nversion\n[wizard]\nlastdir=/media/cam\n");
    put(config.machine_file(), "=broken\n[wizard]\nlastsavedir=/srv/videos\n", 0644);
    config_store store;
    EXPECT_EQ(store.read(config_keys::version, config_keys::version_default), "1.0");
    EXPECT_EQ(store.read(config_keys::last_dir), "/media/cam");
    // The two files are treated differently: the user's keeps its good lines, but one bad line
    // makes the machine's file count for nothing, so even its well-formed lastsavedir is not used.
    EXPECT_EQ(store.read(config_keys::last_save_dir, "none"), "none");
    // The bare "version" line gives no value, so the stored version counts as the default and the
    // wipe runs.
    EXPECT_TRUE(store.apply_version_wipe());
}

TEST(ConfigStore, ALineThatIsNoUtf8IsDroppedAndTheOthersKeepTheirLetters) {
    // One damaged byte must not turn the file into Latin-1, which would
    // write every other accented folder back as different letters.
    gui_test::temp_config config;
    // The bytes FF and FE never occur in UTF-8, so only the lastdir line is invalid; the accented
    // folder and the check mark are valid and must survive.
    put(config.user_file(), "[wizard]\nlastdir=/media/\xff\xfe cam\n"
                            "lastsavedir=/home/r/Vidéos de l'été\n[x]\nunknown=kept ✓\n");
    {
        config_store store;
        EXPECT_EQ(store.read(config_keys::last_save_dir),
                  wxString::FromUTF8("/home/r/Vidéos de l'été"));
        EXPECT_EQ(store.read(config_keys::last_dir, "none"), "none");
        store.write(config_keys::version, "3");
    }
    // The whole file is compared: the bad line is gone, the new version joins the end of its
    // [wizard] group, and the group [x], which the program does not know, is kept in place.
    EXPECT_EQ(slurp(config.user_file()), "[wizard]\nlastsavedir=/home/r/Vidéos de l'été\n"
                                         "version=3\n[x]\nunknown=kept ✓\n");
    EXPECT_EQ(mode_of(config.user_file()), 0600u);
}

TEST(ConfigStore, TheRepairOfADamagedFileThatCannotBeWrittenLeavesItWhole) {
    gui_test::temp_config config;
    // The nameless first line calls for a repair, and the 2000 letters keep the repaired text well
    // above 1 KiB even without that line, so writing it has to fail partway.
    const std::string damaged = "=nonsense\n[accounts/live]\nloginkey=" + std::string(secret_key) +
                                "\n[wizard]\nlastsavedir=/home/r/" + std::string(2000, 'v') + "\n";
    put(config.user_file(), damaged);
    // A disk that fills up: writes beyond 1 KiB fail. The child ran; its
    // exit code says nothing, the file is what counts.
    ASSERT_NE(on_a_full_volume([] {
                  // The file left damaged, the toolkit's reader reports the
                  // nameless line as a programming fault; what counts here is
                  // the file.
                  wxSetAssertHandler(nullptr);
                  { config_store store; }
                  return 0;
              }),
              -1);
    // The old content, login key included, must stay until a complete replacement exists;
    // rewriting the file in place would have cut it short.
    EXPECT_EQ(slurp(config.user_file()), damaged);
    // The folder may hold only the config file itself. A leftover partial copy would make two
    // entries, and could hold the login key, which stands near the top.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e :
         fs::directory_iterator(fs::path(config.user_file()).parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST(ConfigStore, AnUnreadableMachineFileIsPassedOver) {
    gui_test::temp_config config;
    put(config.machine_file(), "[wizard]\nlastsavedir=/srv/videos\n", 0000);
    config_store store;
    if (::geteuid() != 0) { // root reads anything
        EXPECT_EQ(store.read(config_keys::last_save_dir, "none"), "none");
    }
    // A machine file that cannot be read must not stop the user's own values from being written
    // and read back.
    store.write(config_keys::last_dir, "/x");
    EXPECT_EQ(store.read(config_keys::last_dir), "/x");
}

TEST(ConfigLoginKey, WithoutASecretStoreItStaysInAnOwnerOnlyFile) {
    gui_test::temp_config config;
    // An older, looser file is tightened before the key goes in.
    put(config.user_file(), "[wizard]\nversion=3.22.1383\n", 0644);
    // The write has to narrow the existing 0644 file to 0600; keeping the old mode would leave the
    // key readable by others.
    config_store().write(config_keys::login_key, secret_key);
    EXPECT_EQ(config_store().read(config_keys::login_key), secret_key);
    EXPECT_EQ(mode_of(config.user_file()), 0600u);
    EXPECT_EQ(mode_of(fs::path(config.user_file()).parent_path().string()), 0700u);
    // Searches the whole test folder, so a stray copy beside the config file would be found as
    // well.
    EXPECT_TRUE(readable_files_holding(config.folder().path(), secret_key).empty());
}

TEST(ConfigLoginKey, GoesToTheSecretStoreWhenOneAnswers) {
    gui_test::temp_config config;
    // The test shares ownership of the backend it hands over, so it can look into the same items
    // that the store writes.
    auto secrets = std::make_shared<fake_secrets>(true);
    // The backend is set on the class, not on an object, so the separate config_store objects
    // below all use it.
    config_store::set_secret_backend(secrets);
    {
        config_store store;
        store.apply_version_wipe();
        store.write(config_keys::login_key, secret_key);
    }
    EXPECT_EQ(secrets->items[config_keys::login_key], secret_key);
    EXPECT_EQ(config_store().read(config_keys::login_key), secret_key);
    // The key must be in the secret store alone, with no second copy in the file.
    EXPECT_EQ(slurp(config.user_file()).find(secret_key), std::string::npos);

    // Logging out writes it empty: nothing is left anywhere.
    config_store().write(config_keys::login_key, "");
    // An empty login key is erased, not stored as "". It then reads as the default "none", whereas
    // an ordinary key written empty comes back empty. The check uses count because operator[]
    // would insert the missing name.
    EXPECT_EQ(secrets->items.count(config_keys::login_key), 0u);
    EXPECT_EQ(config_store().read(config_keys::login_key, "none"), "none");
}

TEST(ConfigLoginKey, TheWipeClearsItInTheSecretStoreToo) {
    gui_test::temp_config config;
    auto secrets = std::make_shared<fake_secrets>(true);
    config_store::set_secret_backend(secrets);
    // The key is planted in the secret store only, and the file holds nothing but an old version,
    // so the wipe has to clear the secret store without a hint from the file.
    secrets->items[config_keys::login_key] = secret_key;
    put(config.user_file(), "[wizard]\nversion=3.0.1\n");
    EXPECT_TRUE(config_store().apply_version_wipe());
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_EQ(config_store().read(config_keys::login_key), "");
}

TEST(ConfigLoginKey, AKeyKeptInTheFileMovesToTheSecretStoreOnTheNextWrite) {
    gui_test::temp_config config;
    put(config.user_file(), "[accounts/live]\nloginkey=from-the-file\n");
    auto secrets = std::make_shared<fake_secrets>(true);
    config_store::set_secret_backend(secrets);
    // The secret store answers but does not have the key, so the read goes on to the file. A key
    // saved before the secret store was there thus keeps working.
    EXPECT_EQ(config_store().read(config_keys::login_key), "from-the-file");
    config_store().write(config_keys::login_key, secret_key);
    EXPECT_EQ(secrets->items[config_keys::login_key], secret_key);
    // The write must also remove the old entry, or an outdated key would stay in the file.
    EXPECT_EQ(slurp(config.user_file()).find("from-the-file"), std::string::npos);
    EXPECT_EQ(config_store().read(config_keys::login_key), secret_key);
}

TEST(ConfigLoginKey, ASecretStoreThatDoesNotAnswerIsAskedOnceAndTheFileTakesOver) {
    gui_test::temp_config config;
    auto secrets = std::make_shared<fake_secrets>(false);
    config_store::set_secret_backend(secrets);
    config_store().write(config_keys::login_key, secret_key);
    EXPECT_EQ(config_store().read(config_keys::login_key), secret_key);
    // The write and the read came from two different config_store objects, so a count of 1 shows
    // that the refusal is remembered beyond a single object.
    EXPECT_EQ(secrets->asked, 1);
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_EQ(mode_of(config.user_file()), 0600u);
}

TEST(ConfigLoginKey, TheDesktopStoreDoesNotAnswerWithoutASessionBus) {
    // The address names a socket that does not exist, so connecting fails whatever session the
    // test runs in.
    scoped_env bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trevalon-test-bus");
    auto desktop = make_desktop_secret_backend();
    // A build without desktop support returns a null pointer; the test is then skipped, since
    // there is nothing to ask.
    if (!desktop) {
        GTEST_SKIP() << "built without the desktop secret store";
    }
    EXPECT_FALSE(desktop->available());
}

TEST(ConfigLoginKey, WithNoSessionBusAtAllTheDesktopStoreIsNotAsked) {
    gui_test::temp_folder runtime;
    scoped_env bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // Removing the address is not enough, since a session bus can also be found through its socket
    // in the runtime folder. An empty folder rules that out.
    scoped_env dir("XDG_RUNTIME_DIR", runtime.path().c_str());
    auto desktop = make_desktop_secret_backend();
    if (!desktop) {
        GTEST_SKIP() << "built without the desktop secret store";
    }
    EXPECT_FALSE(desktop->available());
    // The key then stays in the owner-only file.
    gui_test::temp_config config;
    // Installs the real backend, which does not answer here, to show that the fallback works with
    // it as it does with the fake.
    config_store::set_secret_backend(desktop);
    config_store().write(config_keys::login_key, secret_key);
    EXPECT_EQ(config_store().read(config_keys::login_key), secret_key);
    EXPECT_EQ(mode_of(config.user_file()), 0600u);
}

TEST(ConfigLocations, FollowXdgConfigHome) {
    {
        scoped_env xdg("XDG_CONFIG_HOME", "/srv/cfg");
        EXPECT_EQ(config_locations::standard().user_file, "/srv/cfg/trevalon/trevalon.conf");
    }
    {
        // A relative value is invalid and ignored.
        scoped_env xdg("XDG_CONFIG_HOME", "relative/cfg");
        // HOME is fixed so that the fallback path does not depend on who runs the test.
        scoped_env home("HOME", "/home/tester");
        EXPECT_EQ(config_locations::standard().user_file,
                  "/home/tester/.config/trevalon/trevalon.conf");
    }
    // Both variables are restored by now; the machine file's path is the same whatever they hold.
    EXPECT_EQ(config_locations::standard().machine_file, "/etc/trevalon.conf");
}

TEST(InstallationSettings, BuildDefaultsThenMachineFileThenEnvironment) {
    gui_test::temp_folder folder;
    // The variables override the other sources, so all six are removed first; otherwise settings
    // from the caller's environment would reach the checks.
    scoped_env e1("TREVALON_SERVICE_URL", nullptr);
    scoped_env e2("TREVALON_DEV_USER", nullptr);
    scoped_env e3("TREVALON_DEV_PASSWORD", nullptr);
    scoped_env e4("TREVALON_SUPPORT_ADDRESS", nullptr);
    scoped_env e5("TREVALON_FIRMWARE_URL", nullptr);
    scoped_env e6("TREVALON_PACKAGE_FOLDER", nullptr);

    const installation_settings built = installation_settings::built_in();
    EXPECT_EQ(built.service_url.rfind("https://", 0), 0u);
    EXPECT_TRUE(built.dev_user.empty());
    EXPECT_TRUE(built.dev_password.empty());
    EXPECT_FALSE(built.support_address.empty());
    EXPECT_FALSE(built.firmware_url.empty());
    EXPECT_EQ(built.package_folder.rfind("/", 0), 0u);

    const std::string machine = folder.file("trevalon.conf");
    put(machine,
        "[installation]\nservice_url=https://staging.example.test\ndev_user=tester\n"
        "dev_password=s3cret\nsupport_address=\nfirmware_url=https://fw.example.test\n"
        "package_folder=/srv/packages\n",
        0640);
    installation_settings s = installation_settings::load(machine);
    EXPECT_EQ(s.service_url, "https://staging.example.test");
    EXPECT_EQ(s.dev_user, "tester");
    EXPECT_EQ(s.dev_password, "s3cret");
    EXPECT_EQ(s.support_address, built.support_address); // empty is no address
    EXPECT_EQ(s.firmware_url, "https://fw.example.test");
    EXPECT_EQ(s.package_folder, "/srv/packages");

    // This is a second object for a variable that e1 already holds. It is destroyed first and
    // removes the variable again, then e1 restores the value from before the test.
    scoped_env url("TREVALON_SERVICE_URL", "http://127.0.0.1:8080");
    scoped_env packages("TREVALON_PACKAGE_FOLDER", "/media/card/PLAYERS/LINUX");
    scoped_env user("TREVALON_DEV_USER", ""); // empty credentials are credentials
    scoped_env support("TREVALON_SUPPORT_ADDRESS", "");
    // The settings are loaded again because s is a result taken before the variables were set.
    s = installation_settings::load(machine);
    EXPECT_EQ(s.service_url, "http://127.0.0.1:8080");
    // The empty variable replaces "tester" from the machine file, while the empty support address
    // below falls back to the built-in one. The password keeps the file's value, since its
    // variable is still unset.
    EXPECT_EQ(s.dev_user, "");
    EXPECT_EQ(s.dev_password, "s3cret");
    EXPECT_EQ(s.support_address, built.support_address);
    EXPECT_EQ(s.package_folder, "/media/card/PLAYERS/LINUX");
}

TEST(InstallationSettings, AMissingOrDamagedMachineFileLeavesTheBuildValues) {
    // A service address set in the caller's environment would win over both sources and spoil the
    // comparison.
    scoped_env url("TREVALON_SERVICE_URL", nullptr);
    gui_test::temp_folder folder;
    const std::string damaged = folder.file("damaged.conf");
    // The nameless "=x" line spoils the whole machine file, so the valid service_url after it must
    // not be used; the result is the same as for the path that does not exist.
    put(damaged, "=x\n[installation]\nservice_url=https://elsewhere.test\n", 0644);
    for (const std::string& path : {std::string("/nonexistent/trevalon.conf"), damaged}) {
        EXPECT_EQ(installation_settings::load(path).service_url,
                  installation_settings::built_in().service_url)
            << path;
    }
}
