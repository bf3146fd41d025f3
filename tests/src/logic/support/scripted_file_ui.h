// A file_operation_ui for tests: answers the questions from a script and
// writes down every box it is asked to show.
//
// Threading: the test's thread.
#pragma once

#include "file_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

// Answers the questions from a script and writes down everything shown.
class scripted_ui : public file_operation_ui {
public:
    struct box : operation_progress {
        explicit box(scripted_ui* ui) : ui_(ui) {}
        ~box() override { ui_->log.push_back("close"); }
        void pulse() override { ++ui_->pulses; }
        void set_message(const std::string& text) override { ui_->log.push_back("msg " + text); }
        scripted_ui* ui_;
    };

    std::optional<uint64_t> free = uint64_t(1) << 40;
    std::deque<bool> answers; // Yes/No, in order; an unexpected question fails
    std::vector<std::string> log;
    int pulses = 0;

    std::unique_ptr<operation_progress> open_progress(const std::string& message) override {
        log.push_back("open " + message);
        return std::make_unique<box>(this);
    }
    bool ask_yes_no(const std::string& message, const std::string& caption) override {
        log.push_back("ask [" + caption + "] " + message);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << message;
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void tell(const std::string& message, const std::string& caption) override {
        log.push_back("tell [" + caption + "] " + message);
    }
    std::optional<uint64_t> free_space(const std::string&) override { return free; }

    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};
