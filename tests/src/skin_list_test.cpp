// The skin list over skin folders made in a temporary folder.
#include "gui_test.h"
#include "skin_list.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SkinList : public testing::Test {
protected:
    std::string program() const { return root_.file("program-skins"); }
    std::string user() const { return root_.file("user-skins"); }

    // A skin folder with the given files; a picture file gets a real PNG of
    // `width` pixels, the others some text.
    void make_skin(const std::string& folder, const std::string& name,
                   const std::vector<std::string>& files, int width = 40) {
        const fs::path dir = fs::path(folder) / name;
        fs::create_directories(dir);
        for (const std::string& file : files) {
            const std::string path = (dir / file).string();
            if (file.size() > 4 && file.substr(file.size() - 4) == ".png") {
                wxImage image(width, 30);
                image.InitAlpha();
                ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
            } else {
                std::ofstream(path) << "<layout/>";
            }
        }
    }

    static std::vector<std::string> names(skin_list& list) {
        std::vector<std::string> out;
        for (const skin_entry* e = list.first(); e; e = list.next())
            out.push_back(e->name);
        return out;
    }

    gui_test::temp_folder root_;
};

TEST_F(SkinList, AFolderCountsOnlyWithALoadableScreenshotAndALayout) {
    make_skin(program(), "Good", {"screenshot.png", "layout.xml", "speedo.png"});
    make_skin(program(), "NoScreenshot", {"layout.xml", "picture.png"});
    make_skin(program(), "NoLayout", {"screenshot.png"});
    make_skin(program(), "WrongCase", {"Screenshot.png", "layout.xml"});
    make_skin(program(), "LayoutIsAFolder", {"screenshot.png"});
    fs::create_directories(fs::path(program()) / "LayoutIsAFolder" / "layout.xml");
    make_skin(program(), "Damaged", {"layout.xml"});
    std::ofstream((fs::path(program()) / "Damaged" / "screenshot.png").string()) << "not a png";
    // A file beside the skins is no skin.
    std::ofstream((fs::path(program()) / "README").string()) << "text";

    skin_list list(program(), user());
    EXPECT_EQ(names(list), std::vector<std::string>{"Good"});
    ASSERT_EQ(list.size(), 1);
    const skin_entry* good = list.find_entry(0);
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->screenshot.IsOk());
    EXPECT_EQ(good->screenshot.GetWidth(), 40);
    EXPECT_EQ(good->user_skin, 0);
    EXPECT_EQ(list.find_by_name("NoScreenshot"), nullptr);
    EXPECT_EQ(list.find_entry(1), nullptr);
    EXPECT_EQ(list.find_entry(-1), nullptr);
}

TEST_F(SkinList, AScreenshotTooLargeToDecodeLeavesTheSkinOut) {
    make_skin(user(), "Good", {"screenshot.png", "layout.xml"});
    // The header claims 30000 x 30000 (3.6 GB once decoded); nothing follows.
    make_skin(user(), "Huge", {"layout.xml"});
    std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 29);
    std::ofstream((fs::path(user()) / "Huge" / "screenshot.png").string(), std::ios::binary)
        << huge << std::string(4, '\0');
    // A whole, valid picture with a side longer than any picture decoded.
    make_skin(user(), "Long", {"screenshot.png", "layout.xml"}, 16385);
    skin_list list(program(), user());
    EXPECT_EQ(names(list), std::vector<std::string>{"Good"});
}

TEST_F(SkinList, ProgramSkinsComeFirstAndWinTheLookupByName) {
    make_skin(user(), "Speedo", {"screenshot.png", "layout.xml"}, 60);
    make_skin(user(), "Alpine", {"screenshot.png", "layout.xml"}, 60);
    make_skin(program(), "Speedo", {"screenshot.png", "layout.xml"}, 20);
    make_skin(program(), "ITA", {"screenshot.png", "layout.xml"}, 20);

    skin_list list(program(), user());
    // Sorted by name within each folder, program skins numbered first.
    EXPECT_EQ(names(list), (std::vector<std::string>{"ITA", "Speedo", "Alpine", "Speedo"}));
    for (int32_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list.find_entry(i)->number, i);
        EXPECT_EQ(list.find_entry(i)->user_skin, i < 2 ? 0 : 1);
    }
    const skin_entry* speedo = list.find_by_name("Speedo");
    ASSERT_NE(speedo, nullptr);
    EXPECT_EQ(speedo->user_skin, 0);
    EXPECT_EQ(speedo->number, 1);
    EXPECT_EQ(speedo->screenshot.GetWidth(), 20);
    EXPECT_EQ(list.find_by_name("Alpine")->user_skin, 1);
    EXPECT_EQ(list.find_by_name("speedo"), nullptr) << "names are compared exactly";
}

TEST_F(SkinList, MissingFoldersGiveAnEmptyList) {
    skin_list list(program(), user());
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(list.find_by_name("ITA"), nullptr);

    make_skin(user(), "Mine", {"screenshot.png", "layout.xml"});
    skin_list only_user(program(), user());
    ASSERT_EQ(only_user.size(), 1);
    EXPECT_EQ(only_user.find_entry(0)->user_skin, 1);
}

TEST_F(SkinList, TheSkinsInstalledWithTheProgram) {
    // The default skins the build assembles in the program folder.
    skin_list list(std::string(TREVALON_PROGRAM_DIR) + "/skins", user());
    EXPECT_EQ(names(list), (std::vector<std::string>{"ITA", "Minimal", "Speedo", "Tour"}));
    for (const skin_entry* e = list.first(); e; e = list.next()) {
        EXPECT_TRUE(e->screenshot.IsOk()) << e->name;
        EXPECT_EQ(e->user_skin, 0);
    }
}

} // namespace
