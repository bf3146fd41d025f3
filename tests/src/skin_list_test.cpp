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
    EXPECT_FALSE(good->screenshot_decoded()) << "listing decodes no screenshot";
    EXPECT_TRUE(good->screenshot().IsOk());
    EXPECT_TRUE(good->screenshot_decoded());
    EXPECT_EQ(good->screenshot().GetWidth(), 40);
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

// Screenshots that are no PNG are left out from the header alone; one whose
// header is a sound PNG's but whose picture data is damaged is listed (its
// data is only read when the picture is first shown) and then gives an empty
// bitmap, quietly, while the other skins keep theirs.
TEST_F(SkinList, ScreenshotsThatAreNoPngOrDoNotDecode) {
    make_skin(program(), "Good", {"screenshot.png", "layout.xml"});
    struct odd_file {
        const char* skin;
        std::string bytes;
    };
    // A real PNG, cut in the middle of its picture data, and one with its
    // data overwritten.
    std::string png;
    {
        make_skin(root_.file("source"), "s", {"screenshot.png"}, 200);
        std::ifstream in((fs::path(root_.file("source")) / "s" / "screenshot.png").string(),
                         std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(png.size(), 60u);
    }
    std::string scrambled = png;
    for (size_t i = 41; i + 12 < scrambled.size(); ++i)
        scrambled[i] = char(0x5a ^ i);
    const std::vector<odd_file> files = {
        {"Jpeg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(200, 'j')},
        {"Text", "screenshot"},
        {"Empty", ""},
        {"SignatureOnly", png.substr(0, 8)},
        {"HeaderCutShort", png.substr(0, 20)},
        {"ZeroWidth", png.substr(0, 16) + std::string(4, '\0') + png.substr(20)},
        {"CutInItsData", png.substr(0, 45)},
        {"ScrambledData", scrambled},
    };
    for (const odd_file& f : files) {
        make_skin(program(), f.skin, {"layout.xml"});
        std::ofstream((fs::path(program()) / f.skin / "screenshot.png").string(), std::ios::binary)
            << f.bytes;
    }
    skin_list list(program(), user());
    EXPECT_EQ(names(list), (std::vector<std::string>{"CutInItsData", "Good", "ScrambledData"}));
    for (const char* damaged : {"CutInItsData", "ScrambledData"}) {
        const skin_entry* e = list.find_by_name(damaged);
        ASSERT_NE(e, nullptr) << damaged;
        EXPECT_FALSE(e->screenshot().IsOk()) << damaged;
        EXPECT_TRUE(e->screenshot_decoded()) << damaged;
        EXPECT_FALSE(e->screenshot().IsOk()) << damaged << ", asked again";
    }
    EXPECT_EQ(list.find_by_name("Good")->screenshot().GetWidth(), 40);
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
    EXPECT_EQ(speedo->screenshot().GetWidth(), 20);
    EXPECT_EQ(list.find_by_name("Alpine")->screenshot().GetWidth(), 60);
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
        EXPECT_TRUE(e->screenshot().IsOk()) << e->name;
        EXPECT_EQ(e->screenshot().GetWidth(), 1920) << e->name;
        EXPECT_EQ(e->user_skin, 0);
    }
}

} // namespace
