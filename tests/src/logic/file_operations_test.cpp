/*
 * Checks measuring, copying and emptying folder trees, with real files in a temporary folder and a
 * scripted user interface. The script supplies the free space and the yes or no answers, and
 * records questions, messages and progress boxes in a log, so a test can check both what is on
 * disk and what the user was told, in order. The tests pin down the path of copy_folder: an
 * existing destination is asked about and emptied first, too little room stops the copy, and then
 * the tree is copied. Links, full volumes and refused answers get special care, since a mistake
 * there would cost the user files.
 */
#include "file_operations.h"
#include "file_size_limit.h"

#include "scripted_file_ui.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> tree(const std::string& root) {
    // A set, so that comparisons do not depend on the order in which the file system lists
    // entries. Folders end in a slash to tell them from files.
    std::set<std::string> out;
    std::error_code ec;
    // The error code overloads make a missing root give an empty set instead of an exception.
    // Hidden entries are listed too, and links to folders are not entered.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec))
        out.insert(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
    return out;
}

TEST(folder_size, counts_hidden_files_and_every_level) {
    temp_folder dir;
    write_file(dir / "src/a.bin", std::string(1000, 'a'));
    write_file(dir / "src/.hidden", std::string(24, 'h'));
    write_file(dir / "src/x/y/z/deep.bin", std::string(3000, 'd'));
    write_file(dir / "src/.cache/inside", std::string(16, 'c'));
    // 1000 + 24 + 3000 + 16 = 4040: hidden files count, and so do files inside hidden folders.
    EXPECT_EQ(folder_size(dir / "src"), 4040);
    EXPECT_EQ(folder_size(dir / "missing"), 0);
}

TEST(folder_size, links_to_folders_are_not_followed) {
    temp_folder dir;
    write_file(dir / "src/a.bin", std::string(100, 'a'));
    fs::create_directory_symlink(dir / "src", dir / "src/loop"); // would never end
    write_file(dir / "other/b.bin", std::string(50, 'b'));
    fs::create_symlink(dir / "other/b.bin", dir / "src/b.link");
    // The link to a file counts with its target's size, 100 + 50 = 150, while the link to a folder
    // adds nothing.
    EXPECT_EQ(folder_size(dir / "src"), 150);
}

TEST(copy_folder, not_enough_room_names_both_sizes) {
    temp_folder dir;
    write_file(dir / "program/studio", std::string(8192, 's'));
    write_file(dir / "program/skins/ITA/layout.xml", std::string(2048, 'x'));
    scripted_ui ui;
    // The message shows units of 1024 bytes: 5120 is 5 left, and 8192 + 2048 = 10240 is 10
    // required.
    ui.free = 5120;
    EXPECT_FALSE(copy_folder(dir / "program", dir / "card/PLAYERS/WINDOWS", dir / "card", ui));
    EXPECT_EQ(ui.log,
              std::vector<std::string>{"tell [Trevalon Studio] Copy failed, 5 left, requires 10"});
    // The refusal comes before anything is created, even the card's folder.
    EXPECT_FALSE(file_exists(dir / "card"));

    ui.log.clear();
    ui.free = 10240; // exactly as much as needed is not enough either
    EXPECT_FALSE(copy_folder(dir / "program", dir / "card/PLAYERS/WINDOWS", dir / "card", ui));
    EXPECT_TRUE(ui.logged("tell [Trevalon Studio] Copy failed, 10 left, requires 10"));
}

TEST(copy_folder, empty_source_and_unknown_free_space) {
    temp_folder dir;
    fs::create_directories(dir / "program");
    scripted_ui ui;
    // 1 << 20 bytes is shown as 1024 left. An empty source is refused with the same message
    // although there is plenty of room.
    ui.free = 1 << 20;
    EXPECT_FALSE(copy_folder(dir / "program", dir / "card/WINDOWS", dir / "card", ui));
    EXPECT_EQ(ui.log, std::vector<std::string>{
                          "tell [Trevalon Studio] Copy failed, 1024 left, requires 0"});

    write_file(dir / "program/studio", "x");
    ui.log.clear();
    // An empty optional means that the free space could not be found out; the copy then fails
    // silently.
    ui.free.reset();
    EXPECT_FALSE(copy_folder(dir / "program", dir / "card/WINDOWS", dir / "card", ui));
    EXPECT_TRUE(ui.log.empty()) << "no message when the free space is unknown";
}

TEST(copy_folder, copies_the_tree_but_no_hidden_files) {
    temp_folder dir;
    write_file(dir / "program/studio", std::string(300, 's'));
    write_file(dir / "program/.secret", std::string(5000, 'h'));
    write_file(dir / "program/skins/ITA/layout.xml", "<layout/>");
    write_file(dir / "program/.git/config", "x");
    scripted_ui ui;
    ui.free = 5000; // the hidden file counts: 5309 bytes do not fit
    EXPECT_FALSE(copy_folder(dir / "program", dir / "card/PLAYERS/WINDOWS", dir / "card", ui));

    ui.log.clear();
    // With room enough, the hidden file and the whole .git folder are still left out of the copy,
    // though they count towards the room needed.
    ui.free = 1 << 20;
    EXPECT_TRUE(copy_folder(dir / "program", dir / "card/PLAYERS/WINDOWS", dir / "card", ui));
    EXPECT_EQ(tree(dir / "card/PLAYERS/WINDOWS"),
              (std::set<std::string>{"studio", "skins/", "skins/ITA/", "skins/ITA/layout.xml"}));
    EXPECT_EQ(read_file(dir / "card/PLAYERS/WINDOWS/skins/ITA/layout.xml"), "<layout/>");
    EXPECT_EQ(ui.log.front(), "open Copying files ...");
    EXPECT_TRUE(ui.logged("msg Copying file \"studio"));
    EXPECT_TRUE(ui.logged("msg Copying file \"layout.xml"));
    EXPECT_EQ(ui.log.back(), "close");
    // Four entries are created, two folders and two files, but only two pulses are expected, as
    // many as there are file messages.
    EXPECT_EQ(ui.pulses, 2);
}

TEST(copy_folder, existing_destination_and_no_leaves_everything) {
    temp_folder dir;
    write_file(dir / "program/studio", "new");
    write_file(dir / "card/PLAYERS/WINDOWS/studio", "old");
    scripted_ui ui;
    ui.answers = {false};
    // Declining to delete counts as success, not failure: the caller gets true, and the log holds
    // the question alone, with no progress box opened.
    EXPECT_TRUE(copy_folder(dir / "program", dir / "card/PLAYERS/WINDOWS", dir / "card", ui));
    EXPECT_EQ(ui.log, std::vector<std::string>{
                          "ask [Delete directory] The directory \"" + dir.path() +
                          "/card/PLAYERS/WINDOWS\" already exists, do you wish to delete it?"});
    EXPECT_EQ(read_file(dir / "card/PLAYERS/WINDOWS/studio"), "old");
}

TEST(copy_folder, existing_destination_is_emptied_three_levels_deep_first) {
    temp_folder dir;
    write_file(dir / "program/studio", "new");
    const std::string dest = dir / "card/PLAYERS/WINDOWS";
    write_file(dest + "/studio", "old");
    write_file(dest + "/.hidden", "old");
    write_file(dest + "/a/b/c/deep.txt", "old");
    write_file(dest + "/a/b/other.txt", "old");
    // Nested folders without files must go as well; removing files alone would leave them behind.
    fs::create_directories(dest + "/empty/er");
    // A link in the old copy: it goes, what it points to stays.
    write_file(dir / "outside/keep.txt", "mine");
    fs::create_directory_symlink(dir / "outside", dest + "/a/outside");
    scripted_ui ui;
    ui.answers = {true};
    EXPECT_TRUE(copy_folder(dir / "program", dest, dir / "card", ui));
    // The tree includes hidden entries, so a leftover .hidden or an empty folder would show up
    // here.
    EXPECT_EQ(tree(dest), std::set<std::string>{"studio"});
    EXPECT_EQ(read_file(dest + "/studio"), "new");
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "mine");
    EXPECT_TRUE(ui.logged("open Deleting directory, please wait.."));
    // The deletion's box closes before the copy's opens.
    const auto open_copy = std::find(ui.log.begin(), ui.log.end(), "open Copying files ...");
    // The entry before this one is read next, so the copy's box must have been found in the log.
    ASSERT_NE(open_copy, ui.log.end());
    EXPECT_EQ(*(open_copy - 1), "close");
}

TEST(copy_folder, destination_that_cannot_be_emptied) {
    temp_folder dir;
    write_file(dir / "program/studio", "new");
    write_file(dir / "card/WINDOWS", "a file where the folder should be");
    scripted_ui ui;
    ui.answers = {true};
    // Even after a yes, a plain file in the destination's place is not removed: the deletion
    // fails, and the copy is not attempted over it.
    EXPECT_FALSE(copy_folder(dir / "program", dir / "card/WINDOWS", dir / "card", ui));
    EXPECT_EQ(ui.log.back(), "tell [Error] Failed to delete directory");
    EXPECT_EQ(read_file(dir / "card/WINDOWS"), "a file where the folder should be");
}

TEST(copy_folder, a_destination_that_is_a_link_goes_but_not_what_it_points_to) {
    // PLAYERS/LINUX on a folder standing in for the card may be a link to
    // the user's own files: "delete it" deletes the link only.
    temp_folder dir;
    write_file(dir / "program/studio", "new");
    write_file(dir / "home/Videos/ride one.trm", "mine");
    write_file(dir / "home/Videos/deep/ride ä.gps", "mine too");
    fs::create_directories(dir / "card/PLAYERS");
    fs::create_directory_symlink(dir / "home/Videos", dir / "card/PLAYERS/LINUX");
    scripted_ui ui;
    ui.answers = {true};
    EXPECT_TRUE(copy_folder(dir / "program", dir / "card/PLAYERS/LINUX", dir / "card", ui));
    // Had the deletion followed the link, the user's videos would be gone; had the copy followed
    // it, studio would appear among them.
    EXPECT_EQ(tree(dir / "home"),
              (std::set<std::string>{"Videos/", "Videos/ride one.trm", "Videos/deep/",
                                     "Videos/deep/ride ä.gps"}));
    // A real folder has taken the link's place, so the new copy lies on the card itself.
    EXPECT_FALSE(fs::is_symlink(dir / "card/PLAYERS/LINUX"));
    EXPECT_EQ(tree(dir / "card/PLAYERS/LINUX"), std::set<std::string>{"studio"});

    // Emptying never goes through a link either.
    fs::create_directory_symlink(dir / "home/Videos", dir / "card/link");
    // A link given as the folder to empty is refused outright, which differs from copy_folder,
    // where the link itself is removed.
    EXPECT_FALSE(empty_folder(dir / "card/link", ui));
    EXPECT_EQ(read_file(dir / "home/Videos/ride one.trm"), "mine");
}

TEST(copy_folder, a_file_that_cannot_be_written_is_named_and_the_old_one_stays) {
    temp_folder dir;
    write_file(dir / "program/studio", std::string(4000, 'n'));
    write_file(dir / "program/README.txt", "read me");
    const std::string dest = dir / "card/PLAYERS/LINUX";

    // The card fills up during the copy.
    EXPECT_EQ(on_a_full_volume([&] {
                  scripted_ui ui;
                  if (copy_folder(dir / "program", dest, dir / "card", ui))
                      return 1;
                  return ui.log.back() ==
                                 "tell [Error] Copy failed, could not write " + dest + "/studio"
                             ? 0
                             : 2;
              }),
              0);
    // The 4000 bytes of studio do not fit but the 7 bytes of README.txt do, so one failed file
    // must not stop the rest, whichever comes first.
    EXPECT_EQ(tree(dest), (std::set<std::string>{"README.txt"}))
        << "the others are copied, and no temporary file is left";

    // Over an older copy: the old file stays whole.
    write_file(dest + "/studio", "old");
    EXPECT_EQ(on_a_full_volume([&] {
                  scripted_ui ui;
                  // Both files now exist at the destination, so there is a yes for each overwrite
                  // question.
                  ui.answers = {true, true};
                  return copy_tree(dir / "program", dest, nullptr, ui) ? 1 : 0;
              }),
              0);
    // Permission to overwrite is not enough to lose the old file: it may be replaced only once the
    // new content is completely written.
    EXPECT_EQ(read_file(dest + "/studio"), "old");
    EXPECT_EQ(tree(dest), (std::set<std::string>{"studio", "README.txt"}));

    // A folder where the file goes cannot be replaced by it.
    fs::remove(dest + "/studio");
    fs::create_directories(dest + "/studio");
    scripted_ui ui;
    ui.answers = {true};
    EXPECT_FALSE(copy_tree(dir / "program", dest, nullptr, ui));
    EXPECT_TRUE(fs::is_directory(dest + "/studio"));
}

TEST(copy_tree, asks_before_replacing_a_file) {
    temp_folder dir;
    write_file(dir / "src/one", "1 new");
    write_file(dir / "src/two", "2 new");
    write_file(dir / "dst/one", "1 old");
    write_file(dir / "dst/two", "2 old");
    scripted_ui ui;
    // Answers are used up in order: the first file asked about is replaced, the second kept.
    ui.answers = {true, false};
    // Which of the two comes first is the file system's order.
    std::vector<std::string> asked;
    // A file kept at the user's wish does not make the copy a failure.
    EXPECT_TRUE(copy_tree(dir / "src", dir / "dst", nullptr, ui));
    for (const std::string& line : ui.log)
        if (line.rfind("ask [File exists] File ", 0) == 0)
            asked.push_back(line);
    ASSERT_EQ(asked.size(), 2u);
    // If one is asked about first, it becomes "1 new" and two stays "2 old"; otherwise two becomes
    // "2 new" and one stays "1 old". The checks below follow whichever order occurred.
    const bool one_first =
        asked[0].find("/dst/one already exists, overwrite?") != std::string::npos;
    EXPECT_EQ(read_file(dir / "dst/one"), one_first ? "1 new" : "1 old");
    EXPECT_EQ(read_file(dir / "dst/two"), one_first ? "2 old" : "2 new");
    EXPECT_EQ(asked[0], "ask [File exists] File " + dir.path() +
                            (one_first ? "/dst/one" : "/dst/two") + " already exists, overwrite?");
}

TEST(copy_tree, refusals_and_permissions) {
    temp_folder dir;
    scripted_ui ui;
    EXPECT_FALSE(copy_tree(dir / "missing", dir / "dst", nullptr, ui));
    write_file(dir / "src/run.sh", "#!/bin/sh\n");
    fs::permissions(dir / "src/run.sh", fs::perms(0755));
    write_file(dir / "blocker", "x");
    // The destination's parent is a file, so the folder cannot be created there.
    EXPECT_FALSE(copy_tree(dir / "src", dir / "blocker/dst", nullptr, ui));
    EXPECT_TRUE(copy_tree(dir / "src", dir / "dst", nullptr, ui));
    // Masking with 0111 compares the execute bits alone, so a copied script can still be run; the
    // read and write bits are not checked.
    EXPECT_EQ(fs::status(dir / "dst/run.sh").permissions() & fs::perms(0111), fs::perms(0111));
    EXPECT_EQ(tree(dir / "dst"), std::set<std::string>{"run.sh"}) << "no temporary file is left";
}

TEST(copy_tree, a_destination_inside_the_source_is_not_copied_into_itself) {
    // The studio started from the card's root copies the card's root into
    // PLAYERS/WINDOWS on the same card.
    temp_folder dir;
    write_file(dir / "card/studio", "s");
    write_file(dir / "card/DCIM/100VXCAM/CLIP.TRM", "movie");
    scripted_ui ui;
    EXPECT_TRUE(copy_tree(dir / "card", dir / "card/PLAYERS/WINDOWS", nullptr, ui));
    const std::set<std::string> copied = tree(dir / "card/PLAYERS/WINDOWS");
    // PLAYERS is copied as an empty folder because the walk leaves out WINDOWS, the destination.
    // Without that, the copy would find its own output and nest PLAYERS/WINDOWS ever deeper.
    EXPECT_EQ(copied, (std::set<std::string>{"studio", "DCIM/", "DCIM/100VXCAM/",
                                             "DCIM/100VXCAM/CLIP.TRM", "PLAYERS/"}));
}

TEST(empty_folder, reports_what_could_not_go) {
    temp_folder dir;
    write_file(dir / "f/a", "a");
    write_file(dir / "f/s/b", "b");
    scripted_ui ui;
    EXPECT_TRUE(empty_folder(dir / "f", ui));
    // Only the contents go; the folder itself stays, ready to be filled again.
    EXPECT_TRUE(fs::is_directory(dir / "f"));
    EXPECT_TRUE(tree(dir / "f").empty());
    // Three entries are removed, the files a and s/b and the folder s, but just two pulses are
    // expected.
    EXPECT_EQ(ui.pulses, 2);
    EXPECT_EQ(ui.log,
              (std::vector<std::string>{"open Deleting directory, please wait..", "close"}));
    // A folder that does not exist is reported as a failure, not as already empty.
    EXPECT_FALSE(empty_folder(dir / "nothing-here", ui));
}

TEST(volume_free_space, answers_for_a_folder_and_not_for_nothing) {
    temp_folder dir;
    EXPECT_TRUE(volume_free_space(dir.path()).has_value());
    // The missing path gives no value even though its parent's volume could be asked: the function
    // does not climb to the nearest existing folder.
    EXPECT_FALSE(volume_free_space(dir / "missing/deeper").has_value());
}

} // namespace
