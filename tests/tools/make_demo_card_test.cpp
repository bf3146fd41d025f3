// tools/make-demo-card: the card it lays out is one the studio lists.
#include "run_program.h"
#include "temp_dir.h"
#include "video_catalogue.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

// Runs the script once into a fresh folder, then checks that one card three ways: the file names
// on disk, the text of settings.txt and what video_catalogue builds from DCIM. The closing check
// runs the script again on the same path, so it needs the first card still in place.
TEST(MakeDemoCard, LaysOutACardTheCatalogueLists) {
    temp_dir dir;
    const std::string card = dir.file("card");
    ::setenv("TREVALON_BUILD_DIR", TREVALON_BINARY_DIR, 1);
    const program_result r = run_program(std::string(TREVALON_SOURCE_DIR) + "/tools/make-demo-card",
                                         {card, "--size", "small"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string folder = card + "/DCIM/100VXCAM";
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    // Comparing whole sets makes an extra file fail as well as a missing one.
    EXPECT_EQ(names, (std::set<std::string>{"RIDE0001.TRM", "RIDE0001.gps", "RIDE0002.TRM",
                                            "RIDE0002.gps", "RIDE0003.TRM", "RIDE0003.gps",
                                            "RIDE0004.MOV", "RIDE0005.TRM"}));
    EXPECT_TRUE(fs::is_directory(card + "/PLAYERS/LINUX"));

    const std::string settings = temp_dir::read(card + "/settings.txt");
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(settings.rfind("Firmware = 7.20\r\n", 0), 0u);
    int presets = 0, user = 0;
    for (size_t at = settings.find("\r\nConfig"); at != std::string::npos;
         at = settings.find("\r\nConfig", at + 1)) {
        ++presets;
        // Looks at the three characters after the first dot following this heading; case matters.
        user += settings.compare(settings.find('.', at) + 1, 3, "USr") == 0 ? 1 : 0;
    }
    EXPECT_EQ(presets, 5);
    EXPECT_EQ(user, 2);

    video_catalogue catalogue;
    // Eight files give five entries: four TRM and one MOV, the three .gps files adding none.
    ASSERT_EQ(catalogue.build(card + "/DCIM"), 5);
    int short_ones = 0;
    for (int i = 0; i < catalogue.count(); ++i) {
        EXPECT_EQ(catalogue.at(i)->picture_width(), 160);
        short_ones += catalogue.at(i)->duration_ms() < 5000 ? 1 : 0;
    }
    EXPECT_EQ(short_ones, 1);

    // It refuses to lay a card over one that is there.
    EXPECT_NE(
        run_program(std::string(TREVALON_SOURCE_DIR) + "/tools/make-demo-card", {card}).status, 0);
}
