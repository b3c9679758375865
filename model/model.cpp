/*
 * Keeps the parameter values and carries out the edits on them. A gesture runs begin, set, end:
 * begin remembers the starting value, set limits and stores the new one, and end compares the two
 * and may hand an entry to the undo history. Each step that takes effect also pushes an event to
 * the log. Undo and redo move groups between two lists and replay them through the same three
 * steps with origin Undo, which keeps the replay itself out of the history.
 */
#include "model/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tapestrel {

namespace {

// Ends the process in every build, so code after a check can index the tables directly.
[[noreturn, gnu::cold]] void param_out_of_table(uint32_t param, size_t size) {
    std::fprintf(stderr, "model: param %u is outside the table of %zu params\n", param, size);
    std::abort();
}

// Unlike ==, this tells 0 from -0, so a change of sign on zero still counts as a change.
bool same_bits(float a, float b) noexcept { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

std::ostream& operator<<(std::ostream& os, Origin o) {
    switch (o) {
        case Origin::Ui: return os << "Ui";
        case Origin::Host: return os << "Host";
        case Origin::Undo: return os << "Undo";
    }
    return os << "Origin(?)";
}

std::ostream& operator<<(std::ostream& os, const LogEvent& e) {
    switch (e.kind) {
        case LogEvent::Kind::UiParamChanged:
            return os << "UiParamChanged(" << e.param << ", " << e.value << ", " << e.origin << ")";
        case LogEvent::Kind::GestureBegin: return os << "GestureBegin(" << e.param << ", " << e.origin << ")";
        case LogEvent::Kind::GestureEnd: return os << "GestureEnd(" << e.param << ", " << e.origin << ")";
    }
    return os << "LogEvent(?)";
}

// ---- EventLog ----

std::vector<LogEvent> EventLog::read(uint64_t& cursor) const {
    // Events below base_ are gone: with base_ 10, a cursor at 4 starts reading at 10.
    const uint64_t from = std::max(cursor, base_);
    std::vector<LogEvent> out;
    if (from < end()) out.assign(events_.begin() + static_cast<std::ptrdiff_t>(from - base_), events_.end());
    cursor = std::max(cursor, end());
    return out;
}

// With base 10, end 15 and cursors 12 and 14, two events go and base becomes 12, while end stays
// 15, so cursors remain valid. An empty cursor list drops everything.
void EventLog::compact(std::span<const uint64_t> cursors) {
    uint64_t upto = end();
    for (uint64_t c : cursors) upto = std::min(upto, c);
    if (upto <= base_) return;
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(upto - base_));
    base_ = upto;
}

// ---- UndoStack ----

void UndoStack::push(UndoGroup group) {
    undone_.clear();
    done_.push_back(std::move(group));
    while (done_.size() > depth_) done_.pop_front();
}

void UndoStack::begin_group() {
    // A second emplace would throw away the entries gathered so far.
    if (!group_) group_.emplace();
}

void UndoStack::end_group() {
    if (!group_) return;
    UndoGroup g = std::move(*group_);
    // A moved-from optional still holds a value, so without the reset group_open would stay true.
    group_.reset();
    if (!g.empty()) push(std::move(g));
}

void UndoStack::record(const UndoEntry& entry) {
    if (group_)
        group_->push_back(entry);
    else
        push(UndoGroup{entry});
}

// ---- Model ----

Model::Model(std::span<const ParamSpec> specs) : specs_(specs), values_(specs.size()), gestures_(specs.size()) {
    for (size_t i = 0; i < specs.size(); ++i) values_[i] = specs[i].default_value;
}

void Model::check(uint32_t param) const {
    if (param >= values_.size()) [[unlikely]]
        param_out_of_table(param, values_.size());
}

const ParamSpec& Model::spec(uint32_t param) const {
    check(param);
    return specs_[param];
}

float Model::value(uint32_t param) const {
    check(param);
    return values_[param];
}

const std::optional<Gesture>& Model::gesture(uint32_t param) const {
    check(param);
    return gestures_[param];
}

bool Model::any_gesture_open() const noexcept {
    return std::any_of(gestures_.begin(), gestures_.end(), [](const auto& g) { return g.has_value(); });
}

Edit Model::edit(Origin origin) noexcept { return Edit(*this, origin); }

bool Model::undo() {
    if (any_gesture_open() || undo_.done_.empty()) return false;
    UndoGroup group = std::move(undo_.done_.back());
    undo_.done_.pop_back();
    undo_.undone_.push_back(group);
    // Backwards order matters when a parameter occurs twice: for 0 to 0.5 and then 0.5 to 0.8, it
    // ends at 0, while forwards would end at 0.5.
    for (auto it = group.rbegin(); it != group.rend(); ++it) replay(it->param, it->before);
    return true;
}

bool Model::redo() {
    if (any_gesture_open() || undo_.undone_.empty()) return false;
    UndoGroup group = std::move(undo_.undone_.back());
    undo_.undone_.pop_back();
    // Going through push would clear the groups still waiting to be redone.
    undo_.done_.push_back(group);  // no trimming, the redo list stays
    for (const auto& e : group) replay(e.param, e.after);
    return true;
}

void Model::replay(uint32_t param, float value) {
    Edit e(*this, Origin::Undo);
    e.begin(param);
    e.set(param, value);
    e.end(param);
}

// ---- Edit ----

void Edit::begin(uint32_t param) {
    model_.check(param);
    auto& g = model_.gestures_[param];
    if (g) return;
    g = Gesture{origin_, model_.values_[param]};
    model_.log_.push(LogEvent::begin(param, origin_));
}

void Edit::set(uint32_t param, float value) {
    model_.check(param);
    // NaN has no place in a value that goes on to the engine and the host.
    if (std::isnan(value)) return;
    const float v = model_.specs_[param].clamp(value);
    // The comparison uses the limited value, so pushing further past a range end logs nothing.
    if (std::isnan(v) || same_bits(v, model_.values_[param])) return;
    model_.values_[param] = v;
    model_.log_.push(LogEvent::changed(param, v, origin_));
}

void Edit::set_normalized(uint32_t param, float position) {
    model_.check(param);
    set(param, model_.specs_[param].denormalize(position));
}

float Edit::get_normalized(uint32_t param) const {
    model_.check(param);
    return model_.specs_[param].normalize(model_.values_[param]);
}

void Edit::end(uint32_t param) {
    model_.check(param);
    auto& g = model_.gestures_[param];
    if (!g) return;
    // Copied because the reset on the next line destroys the gesture that g refers to.
    const Gesture gesture = *g;
    g.reset();
    model_.log_.push(LogEvent::end(param, origin_));
    const float now = model_.values_[param];
    // The origin that opened the gesture decides, not the one closing it. Replays open theirs as
    // Undo, so they never reach record, which could clear the redo list.
    if (gesture.origin == Origin::Ui && !same_bits(now, gesture.before))
        model_.undo_.record(UndoEntry{param, gesture.before, now});
}

void Edit::reset(uint32_t param) {
    model_.check(param);
    // A set without a surrounding gesture would change the value but leave no undo entry.
    begin(param);
    set(param, model_.specs_[param].default_value);
    end(param);
}

}  // namespace tapestrel
