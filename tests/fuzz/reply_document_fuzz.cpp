// Feeds arbitrary bytes to the service-reply reader and, when it accepts
// them, through the update processor with a user who declines every offer.
#include "reply_document.h"
#include "update_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Every question is answered no and both start calls return false, so no document can make this
// class begin a download or run an installer. The answers are constants and no state is kept, so
// they are the same for each input.
class declining_ui : public update_ui {
public:
    bool ask(const std::string&) override { return false; }
    void tell(const std::string&) override {}
    std::string installed_version() override { return "3.23.0"; }
    void allow_copy_to_camera_question() override {}
    bool start_download(download_kind, const download_request&) override { return false; }
    void stop_download() override {}
    int32_t show_progress(const std::string&) override { return PROGRESS_CANCELLED; }
    void update_progress(int32_t) override {}
    void set_progress_message(const std::string&) override {}
    void end_progress(int32_t) override {}
    void destroy_progress() override {}
    std::string camera_root() override { return std::string(); }
    bool start_installer(const std::string&) override { return false; }
    void close_main_window() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_document doc;
    // Bytes the reader refuses end the run here, so the processor only sees documents that were
    // accepted.
    if (!read_reply_document(reinterpret_cast<const char*>(data), size, &doc))
        return 0;
    // Declared before the processor, so it is destroyed after it and outlives any reference the
    // processor keeps.
    declining_ui ui;
    update_processor processor(ui, "3.22.1383", "https://community.example.org");
    processor.set_camera_firmware_version("1.0");
    // Nothing is compared afterwards; a failure shows only as a crash, a hang or a sanitizer
    // report.
    processor.process_update_document(doc);
    return 0;
}
