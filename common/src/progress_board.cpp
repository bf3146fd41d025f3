#include "progress_board.h"

void progress_board::progress(int slot, std::string text) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!terminal_) {
        pending_.push_back(std::move(text));
    } else {
        running_[slot] = std::move(text);
    }
    changed_ = true;
}

void progress_board::finish(int slot) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = running_.find(slot);
    if (it == running_.end())
        return;
    pending_.push_back(std::move(it->second));
    running_.erase(it);
    changed_ = true;
}

void progress_board::message(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(std::move(line));
    changed_ = true;
}

void progress_board::flush() {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!changed_)
            return;
        changed_ = false;
        if (terminal_ && drawn_ > 0) {
            // Back to the first running line, and everything below it away:
            // the block is drawn again under the new permanent lines.
            text += "\033[" + std::to_string(drawn_) + "F\033[J";
        }
        for (const std::string& line : pending_) {
            text += line;
            text += terminal_ ? "\033[K\n" : "\n";
        }
        pending_.clear();
        drawn_ = 0;
        if (terminal_) {
            for (const auto& [slot, line] : running_) {
                text += line;
                text += "\033[K\n";
                ++drawn_;
            }
        }
    }
    // One write: nothing else writes to the terminal in between.
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}
