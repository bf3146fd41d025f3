// file_operation_dialogs: the program's own boxes for the folder operations
// (file_operations.h): house-style progress boxes in indeterminate mode and
// message boxes without a parent, centred on the screen.
//
// Threading: GUI thread only. Ownership: a plain object the caller keeps for
// the length of one operation; each progress box is owned by the handle
// open_progress returns.
#pragma once

#include "file_operations.h"

class file_operation_dialogs : public file_operation_ui {
public:
    std::unique_ptr<operation_progress> open_progress(const std::string& message) override;
    bool ask_yes_no(const std::string& message, const std::string& caption) override;
    void tell(const std::string& message, const std::string& caption) override;
    std::optional<uint64_t> free_space(const std::string& path) override;
};
