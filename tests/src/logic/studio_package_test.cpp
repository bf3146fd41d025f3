// The studio's package for the camera's card: its name, where it is looked
// for, and the copy into PLAYERS/LINUX with its README.
#include "studio_package.h"

#include "scripted_file_ui.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    return out;
}

} // namespace

TEST(StudioPackage, IsNamedForThisBuildsVersionAndArchitecture) {
    const std::string name = studio_package_name();
    EXPECT_EQ(name.rfind(std::string("trevalon-studio_") + TREVALON_VERSION + "_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".deb");
    // The architecture between the last "_" and ".deb" is Debian's name.
    const std::string arch = name.substr(name.rfind('_') + 1, name.size() - name.rfind('_') - 5);
    EXPECT_FALSE(arch.empty());
    EXPECT_EQ(arch.find_first_of("/ "), std::string::npos);
}

TEST(StudioPackage, IsLookedForInTheConfiguredFolderThenBesideTheInstallation) {
    temp_folder dir;
    const std::string program = dir / "root/usr/lib/trevalon";
    fs::create_directories(program);
    fs::create_directories(dir / "cache");
    EXPECT_EQ(studio_package_folders(dir / "cache", program),
              (std::vector<std::string>{dir / "cache", dir / "root"}));
    // A studio run from its build folder has no installation beside it.
    EXPECT_EQ(studio_package_folders("", dir / "build/program"), std::vector<std::string>{});
    EXPECT_EQ(studio_package_folders("", "/usr/lib/trevalon"), std::vector<std::string>{"/"});
    EXPECT_EQ(studio_package_folders("", "/opt/trevalon/lib/trevalon"),
              std::vector<std::string>{"/opt/trevalon"});

    // None there: nothing to offer.
    EXPECT_EQ(find_studio_package(dir / "cache", program), "");
    // Another version's package, or a folder of the package's name, is not it.
    write_file(dir / "cache/trevalon-studio_1.0_amd64.deb", "old");
    fs::create_directories(dir / ("root/" + studio_package_name()));
    EXPECT_EQ(find_studio_package(dir / "cache", program), "");

    // Beside the installation (as `dpkg -x` left it) ...
    fs::remove(dir / ("root/" + studio_package_name()));
    write_file(dir / ("root/" + studio_package_name()), "beside");
    EXPECT_EQ(find_studio_package(dir / "cache", program), dir / ("root/" + studio_package_name()));
    // ... and the configured folder before that.
    write_file(dir / ("cache/" + studio_package_name()), "cached");
    EXPECT_EQ(find_studio_package(dir / "cache", program),
              dir / ("cache/" + studio_package_name()));
}

TEST(StudioPackage, IsCopiedWithItsReadmeAndNothingElse) {
    temp_folder dir;
    const std::string package = dir / ("cache/" + studio_package_name());
    write_file(package, std::string(5000, 'p'));
    write_file(dir / "card/DCIM/100VXCAM/RIDE0001.TRM", "movie");
    const std::string players = dir / "card/PLAYERS/LINUX";

    // The package is put together in the temporary folder.
    fs::create_directories(dir / "tmp");
    const char* old_tmp = std::getenv("TMPDIR");
    const std::string saved_tmp = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    scripted_ui ui;
    const bool copied = copy_studio_package(package, players, dir / "card", ui);
    if (old_tmp)
        ::setenv("TMPDIR", saved_tmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_TRUE(copied);
    EXPECT_TRUE(fs::is_empty(dir / "tmp")); // and nothing is left there
    EXPECT_EQ(names_in(players), (std::set<std::string>{studio_package_name(), "README.txt"}));
    EXPECT_EQ(read_file(players + "/" + studio_package_name()), std::string(5000, 'p'));
    EXPECT_FALSE(fs::is_symlink(players + "/" + studio_package_name()));
    const std::string readme = read_file(players + "/README.txt");
    EXPECT_NE(readme.find("sudo apt install ./" + studio_package_name()), std::string::npos);
    EXPECT_TRUE(ui.logged("open Copying files ..."));

    // Again: the folder on the card is there, and the user keeps it.
    ui.answers = {false};
    EXPECT_TRUE(copy_studio_package(package, players, dir / "card", ui));
    EXPECT_TRUE(ui.logged("ask [Delete directory] The directory \"" + players +
                          "\" already exists, do you wish to delete it?"));
}

TEST(StudioPackage, ACardWithoutRoomIsTold) {
    temp_folder dir;
    const std::string package = dir / ("cache/" + studio_package_name());
    write_file(package, std::string(10240, 'p'));
    scripted_ui ui;
    ui.free = 4096;
    EXPECT_FALSE(copy_studio_package(package, dir / "card/PLAYERS/LINUX", dir / "card", ui));
    // The package and the README are measured together.
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].rfind("tell [Trevalon Studio] Copy failed, 4 left, requires 10", 0), 0u)
        << ui.log[0];
    EXPECT_FALSE(fs::exists(dir / "card/PLAYERS/LINUX"));
}
