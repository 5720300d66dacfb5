#include "History.h"

#include <utility>

void EditHistory::Reset(const EditState& now) {
    undo_.clear();
    redo_.clear();
    current_ = now;
}

void EditHistory::Note(const EditState& now) {
    if (now.marks == current_.marks) {
        current_.active = now.active;
        return;
    }
    undo_.push_back(std::move(current_));
    if (undo_.size() > capacity_) undo_.pop_front();
    redo_.clear();
    current_ = now;
}

bool EditHistory::Undo(const EditState& now, EditState* back) {
    Note(now);
    if (undo_.empty()) return false;
    redo_.push_back(std::move(current_));
    current_ = std::move(undo_.back());
    undo_.pop_back();
    *back = current_;
    return true;
}

bool EditHistory::Redo(const EditState& now, EditState* forward) {
    Note(now);
    if (redo_.empty()) return false;
    undo_.push_back(std::move(current_));
    current_ = std::move(redo_.back());
    redo_.pop_back();
    *forward = current_;
    return true;
}
