/*
 * Checks how an update is found, offered and fetched, from the small helpers up to whole
 * downloads. Version comparison, the address rule and reply parsing are tested as plain functions
 * with tables of cases. The update processor is then driven through a scripted user interface that
 * gives the answers and records questions, messages, progress and closes. One fixture stops before
 * any transfer; the other publishes update information and files on a local server and lets the
 * processor fetch them. A true result means the program carries on, while false comes back once an
 * update has been handed to the installer or put on the card.
 */
#include "update_check.h"

#include "firmware_copy.h"
#include "local_community_server.h"
#include "reply_document.h"
#include "scripted_update_ui.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The version the processors under test are told they are. 3.23.0 counts as newer because the
// middle number decides before the last one is looked at, although 0 is less than 1383.
constexpr const char* k_own_version = "3.22.1383";

// The major number is what stands before the first dot, the last number what follows the last dot,
// and the middle is whatever lies between. They are compared in that order and the first
// difference decides; equal versions count as at least.
TEST(version_at_least, compares_major_then_middle_then_last) {
    struct case_t {
        const char* a;
        const char* b;
        bool at_least;
    };
    // With a single dot the second number is the last, not the middle: "4.1" is 4, 0, 1 and so
    // loses to "4.0.3" but equals "4.0.1". Likewise "7.10" against "7.9" is decided by 10 against
    // 9 in the last place. The row of many nines holds that a number too large for an integer must
    // not wrap round to something below 1.
    const case_t cases[] = {
        {"3.22.1383", "3.22.1383", true},
        {"3.22.1383", "3.23.0", false},
        {"3.23.0", "3.22.1383", true},
        {"3.22.1384", "3.22.1383", true},
        {"3.22.1382", "3.22.1383", false},
        {"4.0.0", "3.99.99", true},
        // No dot: "4" is major 4, middle 0, last 4.
        {"4", "4.0.4", true},
        {"4.0.4", "4", true},
        {"4", "4.0.5", false},
        {"4.1", "4.0.3", false}, // one dot: middle empty (0), last 1
        {"4.1", "4.0.1", true},
        // Missing or non-numeric parts read as 0.
        {"", "0.0.0", true},
        {"", "0.0.1", false},
        {"7.x.2", "7.0.2", true},
        {"10.0", "9.99", true}, // numbers, not text
        {"7.10", "7.9", true},
        {"7.1.2.3", "7.1.3", true}, // middle "1.2" reads as 1, last 3
        {"3.22.1383 ", "3.22.1383", true},
        {"99999999999999999999999", "1", true},
    };
    // The expectation does not stop the loop, so one run reports every wrong row, each with its
    // two versions.
    for (const case_t& c : cases)
        EXPECT_EQ(version_at_least(c.a, c.b), c.at_least) << c.a << " vs " << c.b;
}

// Whether plain HTTP is acceptable depends on two addresses, the file's and the service's that
// announced it. HTTPS is accepted from either kind of service; HTTP needs both ends to be
// loopback.
TEST(download_address, only_https_except_between_loopback_addresses) {
    struct case_t {
        const char* address;
        const char* service;
        bool allowed;
        bool plain;
    };
    // The two loopback hosts need not be spelled alike: localhost may be announced by 127.0.0.1. A
    // loopback file announced by a remote service is refused, and so is a remote file announced by
    // a loopback one. The host 127.0.0.1.example.org merely begins like a loopback address, so a
    // prefix comparison would wrongly let it through.
    const case_t cases[] = {
        {"https://downloads.example.org/fw.bin", "https://community.example.org", true, false},
        {"HTTPS://downloads.example.org/fw.bin", "https://community.example.org", true, false},
        {"https://downloads.example.org/fw.bin", "http://127.0.0.1:8080", true, false},
        {"http://downloads.example.org/fw.bin", "https://community.example.org", false, false},
        {"http://127.0.0.1:9/fw.bin", "https://community.example.org", false, false},
        {"http://downloads.example.org/fw.bin", "http://127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080/files/fw.bin", "http://127.0.0.1:8080", true, true},
        {"http://localhost:8080/files/fw.bin", "http://127.0.0.1:8080", true, true},
        {"http://studio.localhost:8080/f", "http://localhost:8080", true, true},
        {"http://[::1]:8080/f", "http://[::1]:8080", true, true},
        {"http://127.0.0.1.example.org/f", "http://127.0.0.1:8080", false, false},
        {"ftp://downloads.example.org/fw.bin", "https://community.example.org", false, false},
        {"file:///etc/passwd", "http://127.0.0.1:8080", false, false},
        {"", "https://community.example.org", false, false},
        {"not an address", "https://community.example.org", false, false},
    };
    for (const case_t& c : cases) {
        // Starting from the opposite of the expected value makes the check fail if the function
        // leaves the flag untouched, on a refusal as well as on success.
        bool plain = !c.plain;
        EXPECT_EQ(download_address_allowed(c.address, c.service, &plain), c.allowed)
            << c.address << " from " << c.service;
        EXPECT_EQ(plain, c.plain) << c.address;
    }
}

TEST(reply_document, reads_root_and_children_with_utf8_and_entities) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<info>\n  <trfirmware-url>https://e.org/f?a=1&amp;b=2</trfirmware-url>"
        "<empty/><name>Gr\xc3\xbc\xc3\x9f &#x263A;</name>"
        "<outer>a<inner>x</inner>b</outer></info>";
    reply_document doc;
    ASSERT_TRUE(read_reply_document(text.data(), text.size(), &doc));
    EXPECT_EQ(doc.root, "info");
    // The line breaks and spaces between elements make no children, and the nested inner element
    // is not listed either, so four remain.
    ASSERT_EQ(doc.children.size(), 4u);
    EXPECT_EQ(doc.children[0].name, "trfirmware-url");
    // The entity has to be decoded, or the address would be requested with a literal "&amp;" in
    // its query.
    EXPECT_EQ(doc.children[0].text, "https://e.org/f?a=1&b=2");
    EXPECT_EQ(doc.children[1].name, "empty");
    EXPECT_EQ(doc.children[1].text, "");
    // The character reference comes out as UTF-8: U+263A becomes the three bytes e2 98 ba, beside
    // the letters that were UTF-8 already.
    EXPECT_EQ(doc.children[2].text, "Gr\xc3\xbc\xc3\x9f \xe2\x98\xba");
    // An element's text is what stands directly inside it. The pieces before and after a nested
    // element are joined, and the nested "x" is dropped.
    EXPECT_EQ(doc.children[3].text, "ab");
}

TEST(reply_document, refuses_what_is_not_a_document) {
    // In the last entry each entity repeats the one before it at least eight times over seven
    // levels, so the ten letters of the first would grow beyond twenty million characters if
    // expanded.
    const std::vector<std::string> bad = {
        "",
        "not xml at all",
        "<info><a>1</a>",                      // truncated
        "<info><a>1</b></info>",               // mismatched
        "<?xml version=\"1.0\"?>",             // no root
        "<html><body>oops</body></html> tail", // text after the root
        // Entity expansion bombs stop at the parser's limit.
        "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<d>&h;</d>",
    };
    for (const std::string& text : bad) {
        reply_document doc;
        // A root is planted beforehand to show that a failed read clears the output, so a caller
        // reusing a document cannot act on the previous reply.
        doc.root = "left over";
        EXPECT_FALSE(read_reply_document(text.data(), text.size(), &doc)) << text;
        EXPECT_TRUE(doc.root.empty());
        EXPECT_TRUE(doc.children.empty());
    }
    temp_dir dir;
    reply_document doc;
    EXPECT_FALSE(read_reply_document_file(dir.file("missing.xml"), &doc));
    // This file is well formed and exceeds the limit by just the 13 characters of its two tags, so
    // its size is the reason to refuse it.
    EXPECT_FALSE(read_reply_document_file(
        dir.write("big.xml", "<info>" + std::string(reply_document_max_bytes, ' ') + "</info>"),
        &doc));
    // The same object that went through two failed reads is used again, and must hold the new
    // root.
    EXPECT_TRUE(read_reply_document_file(dir.write("ok.xml", "<info/>"), &doc));
    EXPECT_EQ(doc.root, "info");
}

// Builds an already parsed reply without going through XML. The children keep the order given,
// which matters because the processor takes the items as they come and has to cope with either
// half of a pair arriving first.
reply_document document(const std::string& root,
                        const std::vector<std::pair<std::string, std::string>>& children) {
    reply_document doc;
    doc.root = root;
    for (const auto& [name, text] : children)
        doc.children.push_back({name, text});
    return doc;
}

// Decisions that are taken before any download: the user says No.
class update_questions : public ::testing::Test {
protected:
    // The interface is declared before the processor, so it exists when the processor is
    // constructed with it and outlives it at the end. Attaching goes the other way and therefore
    // waits for the body, when both exist.
    update_questions() : processor_(ui_, k_own_version, "https://community.example.org") {
        ui_.attach(&processor_);
        ui_.answer_yes = false;
    }
    scripted_update_ui ui_;
    update_processor processor_;
};

// The address comes first and its version two items later, with an application item between them.
// The firmware check can succeed only when the pair is complete, and must then ask once, not again
// for the items that follow. The application version equals the running one, so it adds no
// question of its own.
TEST_F(update_questions, firmware_address_before_its_version_still_runs_the_check_once) {
    processor_.set_camera_firmware_version("7.10");
    EXPECT_TRUE(ui_.questions.empty()); // nothing known about newer firmware yet
    EXPECT_TRUE(processor_.process_update_document(
        document("info", {{"trfirmware-url", "https://e.org/fw.bin"},
                          {"trstudio-linux", k_own_version},
                          {"trfirmware-version", "7.20"},
                          {"trstudio-linux-url", "https://e.org/pkg.deb"}})));
    EXPECT_EQ(ui_.questions, std::vector<std::string>{update_texts::firmware_question});
    // Version and address stay known after the user has said No.
    EXPECT_EQ(processor_.available_firmware_version(), "7.20");
    EXPECT_EQ(processor_.firmware_address(), "https://e.org/fw.bin");
    EXPECT_TRUE(ui_.requests.empty());
    EXPECT_EQ(ui_.closes, 0);
}

TEST_F(update_questions, the_firmware_question_needs_both_items_and_an_older_camera) {
    struct case_t {
        const char* camera;
        std::vector<std::pair<std::string, std::string>> items;
        bool asked;
    };
    // The first two rows each lack half of the pair. An unknown camera version needs a test of its
    // own: "" would read as 0.0.0, older than 7.20, and comparison alone would raise the question.
    // An equal or newer camera is left alone, and 7.19 against 7.20 is the one row that asks.
    const std::vector<case_t> cases = {
        {"7.10", {{"trfirmware-version", "7.20"}}, false},
        {"7.10", {{"trfirmware-url", "https://e.org/fw.bin"}}, false},
        {"7.20", {{"trfirmware-version", "7.20"}, {"trfirmware-url", "https://e.org/f"}}, false},
        {"8.0", {{"trfirmware-version", "7.20"}, {"trfirmware-url", "https://e.org/f"}}, false},
        {"", {{"trfirmware-version", "7.20"}, {"trfirmware-url", "https://e.org/f"}}, false},
        {"7.10", {{"trfirmware-version", ""}, {"trfirmware-url", "https://e.org/f"}}, false},
        {"7.19", {{"trfirmware-version", "7.20"}, {"trfirmware-url", "https://e.org/f"}}, true},
    };
    for (const case_t& c : cases) {
        // Each row gets its own interface and processor, because a processor remembers camera
        // version, firmware version and address, and an earlier row's half could complete a later
        // row's pair.
        scripted_update_ui ui;
        ui.answer_yes = false;
        update_processor processor(ui, k_own_version, "https://community.example.org");
        ui.attach(&processor);
        processor.set_camera_firmware_version(c.camera);
        EXPECT_TRUE(processor.process_update_document(document("info", c.items)));
        EXPECT_EQ(ui.questions.size(), c.asked ? 1u : 0u) << "camera " << c.camera;
    }
}

TEST_F(update_questions, a_root_other_than_info_is_ignored) {
    processor_.set_camera_firmware_version("7.10");
    // These items would raise both the firmware and the application question under an "info" root,
    // so the root's name alone holds them back.
    EXPECT_TRUE(processor_.process_update_document(
        document("hash", {{"trfirmware-version", "7.20"},
                          {"trfirmware-url", "https://e.org/fw.bin"},
                          {"trstudio-linux", "9.0.0"},
                          {"trstudio-linux-url", "https://e.org/pkg.deb"}})));
    EXPECT_TRUE(ui_.questions.empty());
    EXPECT_TRUE(processor_.available_firmware_version().empty());

    temp_dir dir;
    EXPECT_TRUE(processor_.process_update_information(dir.write("r.xml", "<html>busy</html>")));
    // Text that cannot be parsed and a file that does not exist end like a reply with another
    // root: no question, and true so that the program goes on.
    EXPECT_TRUE(processor_.process_update_information(dir.write("n.xml", "not xml")));
    EXPECT_TRUE(processor_.process_update_information(dir.file("absent.xml")));
    EXPECT_TRUE(ui_.questions.empty());
}

TEST_F(update_questions, the_application_is_offered_only_when_newer_than_both_versions) {
    struct case_t {
        const char* offered;
        const char* installed;
        bool asked;
    };
    // The offer is compared with this build as a version but with the installed package as text.
    // That is why "3.23.0 " with a trailing space does not suppress the question, though the
    // version comparison would call the two equal. "4" reads as 4.0.4 and is therefore newer than
    // 3.22.1383.
    const case_t cases[] = {
        {"3.23.0", "", true},
        {"3.23.0", "3.23.0", false}, // the installed package already has it
        {"3.23.0", "3.23.0 ", true}, // the same text only
        {"3.22.1383", "", false},    // this build
        {"3.21.9", "", false},
        {"4", "", true},
    };
    for (const case_t& c : cases) {
        scripted_update_ui ui;
        ui.answer_yes = false;
        ui.installed = c.installed;
        update_processor processor(ui, k_own_version, "https://community.example.org");
        ui.attach(&processor);
        EXPECT_TRUE(processor.process_update_document(
            document("info", {{"trstudio-linux-url", "https://e.org/pkg.deb"},
                              {"trstudio-linux", c.offered}})));
        EXPECT_EQ(ui.questions.size(), c.asked ? 1u : 0u) << c.offered << " / " << c.installed;
        if (c.asked) {
            EXPECT_EQ(ui.questions[0], update_texts::application_question);
        }
        // Saying No changes nothing.
        EXPECT_EQ(ui.copy_question_resets, 0);
        EXPECT_TRUE(ui.requests.empty());
    }
}

TEST_F(update_questions, the_windows_package_is_not_offered) {
    // Version 9.0.0 is far newer than this build and the address is HTTPS, so the item names are
    // what keeps the question from being asked.
    EXPECT_TRUE(processor_.process_update_document(document(
        "info", {{"trstudio-win32", "9.0.0"}, {"trstudio-win32-url", "https://e.org/setup.msi"}})));
    EXPECT_TRUE(ui_.questions.empty());
}

TEST_F(update_questions, an_address_that_is_not_https_is_an_error_at_the_server) {
    ui_.answer_yes = true;
    // The user says Yes, yet the service is an HTTPS one and the file's address plain HTTP, so the
    // processor reports the server's error instead of starting a request. The copy question is
    // reset here, unlike after a No.
    EXPECT_TRUE(processor_.offer_application_update("3.23.0", "http://e.org/pkg.deb"));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::application_server_error});
    EXPECT_EQ(ui_.copy_question_resets, 1);

    // A useless address raises nothing while the camera's version is unknown. It is stored, and
    // judged once the next call supplies the version and the check runs.
    processor_.process_update_document(
        document("info", {{"trfirmware-version", "7.20"}, {"trfirmware-url", "garbage"}}));
    EXPECT_TRUE(processor_.set_camera_firmware_version("7.10"));
    EXPECT_EQ(ui_.messages.back(), update_texts::firmware_server_error);
    EXPECT_TRUE(ui_.requests.empty());
    EXPECT_TRUE(ui_.progress_messages.empty());
}

TEST_F(update_questions, a_worker_that_cannot_start_gives_the_connection_message) {
    ui_.answer_yes = true;
    ui_.refuse_start = true;
    // The address is acceptable here, so this is not the server message of a refused address. A
    // worker that fails to start is reported like a failed connection, and no progress text is
    // shown.
    EXPECT_TRUE(processor_.offer_application_update("3.23.0", "https://e.org/pkg.deb"));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::application_connection_error});
    EXPECT_TRUE(ui_.progress_messages.empty());
}

// Whole exchanges against the local community server.
class update_downloads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // libcurl's global setup has to come before its first use and is done once for the suite.
        // The server is shared by the tests as well, so whatever a test changes on it lasts until
        // the next SetUp.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        server_ = new local_community_server();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The members are initialised in the order they are declared, so the downloads folder and the
    // interface are ready before the processor receives them. The server's address is available
    // because the suite's setup has already run.
    update_downloads() : processor_(ui_, k_own_version, server_->base(), downloads_.path()) {
        ui_.attach(&processor_);
        card_ = card_dir_.path();
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start is reported with its log instead of as a row of failed downloads.
        ASSERT_TRUE(server_->running()) << server_->log();
        // Undoes what an earlier test left on the shared server: faults such as a slowed transfer
        // are cleared, and both files are published again with their normal lengths.
        ASSERT_TRUE(server_->control(R"({"clear_faults": true, "files": {
            "studio.deb": {"seed": "package", "length": 150000},
            "fw.bin": {"seed": "firmware", "length": 120000}}})"));
    }

    // The update information, as "/info" serves it, processed.
    bool check(const std::string& info_json) {
        // If the server refuses the information the result is true, so a test waiting for a
        // finished update, which expects false, fails.
        if (!server_->control(R"({"info": )" + info_json + "}"))
            return true;
        const std::string reply =
            downloads_.write("info-reply.xml", server_->request("GET", "/info"));
        bool result = processor_.process_update_information(reply);
        // The reply was written into the folder the processor downloads to. It has to go before
        // the test looks there, or downloads_left() would count it as a forgotten download.
        std::filesystem::remove(reply);
        return result;
    }

    // Names whatever is still in the download folder. An empty list shows that the processor
    // deleted its own file, since check() removes the reply.
    std::vector<std::string> downloads_left() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(downloads_.path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    // The "{base}" is passed to the server as it stands; nothing on this side replaces it. The
    // port is thus not needed in these constants.
    static constexpr const char* k_newer_app =
        R"([["trstudio-linux", "3.23.0"], ["trstudio-linux-url", "{base}/files/studio.deb"]])";
    static constexpr const char* k_newer_firmware =
        R"([["trfirmware-url", "{base}/files/fw.bin"], ["trfirmware-version", "7.20"]])";

    static local_community_server* server_;
    temp_dir downloads_;
    temp_dir card_dir_;
    std::string card_;
    scripted_update_ui ui_;
    // Declared last, so it is built after the folders and the interface it is given, and destroyed
    // before them.
    update_processor processor_;
};

local_community_server* update_downloads::server_ = nullptr;

TEST_F(update_downloads, a_newer_application_is_downloaded_and_handed_to_the_installer) {
    // The full path of an application update: question, download with progress, message,
    // installer, close. The result is false because the studio is on its way out.
    EXPECT_FALSE(check(k_newer_app));
    EXPECT_EQ(ui_.questions, std::vector<std::string>{update_texts::application_question});
    EXPECT_EQ(ui_.copy_question_resets, 1);
    ASSERT_EQ(ui_.requests.size(), 1u);
    EXPECT_TRUE(ui_.requests[0].allow_plain_http); // the service is on this machine
    EXPECT_EQ(ui_.progress_messages, std::vector<std::string>{update_texts::application_progress});
    ASSERT_FALSE(ui_.progress_values.empty());
    // Progress may repeat a value but not fall back.
    EXPECT_TRUE(std::is_sorted(ui_.progress_values.begin(), ui_.progress_values.end()));
    EXPECT_LE(ui_.progress_values.back(), 100);

    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::application_downloaded});
    ASSERT_EQ(ui_.installer_packages.size(), 1u);
    const std::string package = ui_.installer_packages[0];
    EXPECT_EQ(package, processor_.downloaded_application());
    // Searching backwards from position 0 can match only at the very start, so this asks for a
    // name beginning with "trdown".
    EXPECT_EQ(std::filesystem::path(package).filename().string().rfind("trdown", 0), 0u);
    EXPECT_EQ(std::filesystem::path(package).extension(), ".deb");
    // The package is compared byte for byte with what the server hands out for the same file.
    EXPECT_EQ(temp_dir::read(package), server_->request("GET", "/files/studio.deb"));
    EXPECT_EQ(ui_.closes, 1);
    EXPECT_FALSE(ui_.out_of_place);
}

TEST_F(update_downloads, an_installer_that_cannot_start_is_reported_and_the_studio_closes) {
    ui_.installer_starts = false;
    // The download itself succeeded, so its message still comes first and the installer's failure
    // second. The result and the single close are the same as when the installer starts.
    EXPECT_FALSE(check(k_newer_app));
    EXPECT_EQ(ui_.messages, (std::vector<std::string>{update_texts::application_downloaded,
                                                      update_texts::installer_failed}));
    EXPECT_EQ(ui_.closes, 1);
}

TEST_F(update_downloads, cancelling_the_download_leaves_the_program_running) {
    // The fault slows the file's transfer, so that the first progress report arrives while there
    // is still something to cancel.
    ASSERT_TRUE(server_->control(R"({"faults": ["step=file,rate=60000"]})"));
    ui_.behaviour = scripted_update_ui::user::cancels_at_first_progress;
    EXPECT_TRUE(check(k_newer_app));
    EXPECT_TRUE(ui_.user_cancelled);
    // A cancelled download is the user's own wish and ends without a message; the partial file is
    // deleted.
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_TRUE(ui_.installer_packages.empty());
    EXPECT_EQ(ui_.closes, 0);
    EXPECT_TRUE(downloads_left().empty());
}

TEST_F(update_downloads,
       a_server_announcing_no_size_or_a_wrong_one_ends_with_the_connection_message) {
    // The file stays 150000 bytes long while the announced size varies: none at all, one byte too
    // many, and far too many. Even the single missing byte must keep the package from the
    // installer.
    for (const char* size : {R"("none")", "150001", "999999"}) {
        scripted_update_ui ui;
        update_processor processor(ui, k_own_version, server_->base(), downloads_.path());
        ui.attach(&processor);
        ASSERT_TRUE(server_->control(std::string(R"({"files": {"studio.deb": {"seed": "package",
            "length": 150000, "size": )") +
                                     size + "}}}"));
        ASSERT_TRUE(server_->control(R"({"info": )" + std::string(k_newer_app) + "}"));
        // These are the steps of check() done by hand, because check() works on the fixture's
        // processor and each size here needs a fresh one with an empty list of messages.
        const std::string reply =
            downloads_.write("info-reply.xml", server_->request("GET", "/info"));
        EXPECT_TRUE(processor.process_update_information(reply)) << size;
        std::filesystem::remove(reply);
        EXPECT_EQ(ui.messages, std::vector<std::string>{update_texts::application_connection_error})
            << size;
        EXPECT_EQ(ui.destroyed, 1);
        EXPECT_TRUE(ui.installer_packages.empty());
        EXPECT_EQ(ui.closes, 0);
        EXPECT_TRUE(downloads_left().empty()) << size;
    }
}

TEST_F(update_downloads, an_address_the_server_does_not_have_gives_the_connection_message) {
    // The version is newer and the user agrees, so the download really is attempted; the server
    // has no file of that name.
    EXPECT_TRUE(check(R"([["trstudio-linux", "3.23.0"],
                         ["trstudio-linux-url", "{base}/files/gone.deb"]])"));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::application_connection_error});
    EXPECT_EQ(ui_.closes, 0);
}

TEST_F(update_downloads, newer_firmware_lands_on_the_card_verified_and_the_studio_closes) {
    ui_.camera = card_;
    // With no firmware known yet this just records the camera's version. The check that follows
    // finds both halves and the older camera, and runs to the end within that call.
    processor_.set_camera_firmware_version("7.10");
    EXPECT_FALSE(check(k_newer_firmware));
    EXPECT_EQ(ui_.questions, std::vector<std::string>{update_texts::firmware_question});
    EXPECT_EQ(ui_.progress_messages,
              (std::vector<std::string>{update_texts::firmware_progress, update_texts::verifying}));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::firmware_installed});
    EXPECT_EQ(ui_.closes, 1);
    const std::string served = server_->request("GET", "/files/fw.bin");
    // The file gets a fixed name on the card, whatever it was called in the address.
    EXPECT_EQ(temp_dir::read(card_ + "/trevalon.bin"), served);
    // The verification reached 100 after the download's own progress.
    ASSERT_FALSE(ui_.progress_values.empty());
    EXPECT_EQ(ui_.progress_values.back(), 100);
    EXPECT_TRUE(downloads_left().empty()); // the download is deleted after copying
    EXPECT_FALSE(ui_.out_of_place);
}

TEST_F(update_downloads, a_copy_that_differs_in_one_byte_is_reported_and_taken_off_the_card) {
    ui_.camera = card_;
    // The hook relies on the order of the steps: the verifying text appears after the copy is
    // written and before it is compared, so the file can be swapped in between.
    ui_.on_progress_message = [this](const std::string& text) {
        if (text != update_texts::verifying)
            return;
        // The card hands back one changed byte.
        std::string bytes = temp_dir::read(card_ + "/trevalon.bin");
        // Flipping one bit in the middle, at byte 60000 of 120000, guarantees a different value
        // and keeps the length. A check of the size alone would pass.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        std::filesystem::remove(card_ + "/trevalon.bin");
        card_dir_.write("trevalon.bin", bytes);
    };
    processor_.set_camera_firmware_version("7.10");
    EXPECT_TRUE(check(k_newer_firmware));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::firmware_mismatch});
    EXPECT_EQ(ui_.destroyed, 1);
    EXPECT_EQ(ui_.closes, 0);
    // The bad copy must not stay where the camera could pick it up. The download goes too, and the
    // studio stays open.
    EXPECT_FALSE(std::filesystem::exists(card_ + "/trevalon.bin"));
    EXPECT_TRUE(downloads_left().empty());
}

TEST_F(update_downloads, without_a_camera_the_box_stays_until_cancelled) {
    // This folder is not created, so there is nowhere to copy to. The firmware has been downloaded
    // by then, and must still be deleted when the user gives up waiting.
    ui_.camera = card_ + "/unplugged";
    processor_.set_camera_firmware_version("7.10");
    EXPECT_TRUE(check(k_newer_firmware));
    EXPECT_TRUE(ui_.user_cancelled);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(ui_.closes, 0);
    EXPECT_TRUE(downloads_left().empty());
}

TEST_F(update_downloads, an_incomplete_firmware_download_is_reported_and_never_copied) {
    // The server announces 130000 bytes and has 120000, so the transfer ends 10000 short.
    ASSERT_TRUE(server_->control(
        R"({"files": {"fw.bin": {"seed": "firmware", "length": 120000, "size": 130000}}})"));
    ui_.camera = card_;
    processor_.set_camera_firmware_version("7.10");
    EXPECT_TRUE(check(k_newer_firmware));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::firmware_connection_error});
    EXPECT_TRUE(ui_.user_cancelled); // the box stayed up after the message
    EXPECT_TRUE(std::filesystem::is_empty(card_));
    EXPECT_TRUE(downloads_left().empty());
}

TEST_F(update_downloads, an_empty_reply_is_neither_installed_nor_copied_to_the_card) {
    // "200 OK" with "Content-Length: 0" (a server whose file went missing):
    // the whole of nothing arrived, which is no package and no firmware.
    ASSERT_TRUE(server_->control(R"({"files": {
        "studio.deb": {"seed": "package", "length": 0},
        "fw.bin": {"seed": "firmware", "length": 0}}})"));
    EXPECT_TRUE(check(k_newer_app));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::application_connection_error});
    EXPECT_TRUE(ui_.installer_packages.empty());
    EXPECT_EQ(ui_.closes, 0);
    EXPECT_TRUE(downloads_left().empty());

    // The firmware half needs its own interface, as the fixture's already holds the application's
    // error message and would blur the count.
    scripted_update_ui ui;
    update_processor processor(ui, k_own_version, server_->base(), downloads_.path());
    ui.attach(&processor);
    ui.camera = card_;
    processor.set_camera_firmware_version("7.10");
    ASSERT_TRUE(server_->control(R"({"info": )" + std::string(k_newer_firmware) + "}"));
    const std::string reply = downloads_.write("info-reply.xml", server_->request("GET", "/info"));
    EXPECT_TRUE(processor.process_update_information(reply));
    std::filesystem::remove(reply);
    EXPECT_EQ(ui.messages, std::vector<std::string>{update_texts::firmware_connection_error});
    EXPECT_EQ(ui.closes, 0);
    EXPECT_TRUE(std::filesystem::is_empty(card_)) << "the camera would install an empty firmware";
    EXPECT_TRUE(downloads_left().empty());
}

TEST_F(update_downloads, a_camera_found_later_runs_the_firmware_check_again) {
    ui_.answer_yes = false;
    EXPECT_TRUE(check(k_newer_firmware)); // no camera yet: nothing to compare
    EXPECT_TRUE(ui_.questions.empty());
    ui_.answer_yes = true;
    ui_.camera = card_;
    // Version and address were kept from the earlier check, so naming the camera is enough to ask,
    // download, copy and verify inside this one call. The caller gets neither a message nor a
    // close from it, just the false result.
    EXPECT_FALSE(processor_.set_camera_firmware_version("7.10"));
    EXPECT_EQ(temp_dir::read(card_ + "/trevalon.bin"), server_->request("GET", "/files/fw.bin"));
    // Only the check from the update information closes the studio.
    EXPECT_EQ(ui_.closes, 0);
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(update_downloads, a_firmware_address_with_no_usable_reply_gives_the_firmware_message) {
    ui_.camera = card_;
    processor_.set_camera_firmware_version("7.10");
    // Here the version comes first and the address completes the pair, the reverse of
    // k_newer_firmware. The missing file is reported with the firmware's own message, not the
    // application's, and nothing reaches the card.
    EXPECT_TRUE(check(R"([["trfirmware-version", "7.20"],
                         ["trfirmware-url", "{base}/files/no-such-firmware.bin"]])"));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{update_texts::firmware_connection_error});
    EXPECT_EQ(ui_.destroyed, 1);
    EXPECT_EQ(ui_.closes, 0);
    EXPECT_TRUE(std::filesystem::is_empty(card_));
    EXPECT_TRUE(downloads_left().empty());
}

} // namespace
