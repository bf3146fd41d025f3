/*
 * Gives the folder operations their questions, messages and progress display, turning their UTF-8
 * texts into toolkit strings.
 */
#include "file_operation_dialogs.h"

#include "custom_message_dialog.h"
#include "custom_progress_dialog.h"
#include "house_style.h"

namespace {

class progress_box : public operation_progress {
public:
    explicit progress_box(const std::string& message)
        : box_(new wxCustomProgressDialog(trevalon_app_name, wxString::FromUTF8(message), 0)) {
        box_->Show();
        box_->pulse();
    }
    // Hide() takes the box off the screen at once; Destroy() lets the toolkit delete the window
    // when no events for it are pending, which a plain delete would not.
    ~progress_box() override {
        box_->Hide();
        box_->Destroy();
    }
    void pulse() override { box_->pulse(); }
    void set_message(const std::string& text) override {
        box_->set_message(wxString::FromUTF8(text));
    }

private:
    wxCustomProgressDialog* box_;
};

} // namespace

std::unique_ptr<operation_progress>
file_operation_dialogs::open_progress(const std::string& message) {
    return std::make_unique<progress_box>(message);
}

bool file_operation_dialogs::ask_yes_no(const std::string& message, const std::string& caption) {
    wxCustomMessageDialog box(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                              wxYES_NO);
    // Any result but wxID_YES counts as no: copy_tree_into then skips the file, and copy_folder
    // leaves the existing directory alone.
    return box.ShowModal() == wxID_YES;
}

void file_operation_dialogs::tell(const std::string& message, const std::string& caption) {
    wxCustomMessageDialog box(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                              wxOK);
    box.ShowModal();
}

std::optional<uint64_t> file_operation_dialogs::free_space(const std::string& path) {
    // An empty result, when the volume cannot be queried, makes copy_folder return false before it
    // touches anything.
    return volume_free_space(path);
}
