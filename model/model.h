// The editing model: the editor's single source of truth for parameter values.
//
// Every change goes through an `Edit`, stamped with its `Origin`: the user (Ui), the host or a
// loaded state (Host), or undo/redo (Undo). The model keeps the current plain value of every
// parameter, the gesture open on each parameter, an undo history of user gestures with grouping,
// and an event log of every change that its readers (the engine forwarder and the view) consume
// at their own pace, each with its own cursor.
//
// [main thread] only; the audio side learns of changes through the engine bridge.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "model/param_spec.h"

namespace tapestrel {

enum class Origin : uint8_t { Ui = 0, Host = 1, Undo = 2 };

/// One change, as recorded in the event log.
struct LogEvent {
    enum class Kind : uint8_t { UiParamChanged = 0, GestureBegin = 1, GestureEnd = 2 };

    Kind kind = Kind::UiParamChanged;
    Origin origin = Origin::Ui;
    uint32_t param = 0;
    float value = 0.f;  // UiParamChanged: the new plain value

    static constexpr LogEvent changed(uint32_t p, float v, Origin o) noexcept { return {Kind::UiParamChanged, o, p, v}; }
    static constexpr LogEvent begin(uint32_t p, Origin o) noexcept { return {Kind::GestureBegin, o, p, 0.f}; }
    static constexpr LogEvent end(uint32_t p, Origin o) noexcept { return {Kind::GestureEnd, o, p, 0.f}; }
    bool operator==(const LogEvent&) const = default;
};
std::ostream& operator<<(std::ostream& os, Origin o);
std::ostream& operator<<(std::ostream& os, const LogEvent& e);

/// Every change in order. Event number `base() + i` is the i-th held event; a reader is a
/// cursor, the number of the next event it has not seen.
class EventLog {
public:
    void push(const LogEvent& e) { events_.push_back(e); }
    /// The events from `cursor` to the end (events already dropped are skipped); moves the
    /// cursor to the end.
    std::vector<LogEvent> read(uint64_t& cursor) const;
    /// Calls `f` with each event from `cursor` to the end, in order, then moves the cursor to the
    /// end; copies nothing.
    template <class F>
    void visit(uint64_t& cursor, F&& f) const {
        for (uint64_t i = cursor > base_ ? cursor : base_; i < end(); ++i) f(events_[static_cast<size_t>(i - base_)]);
        if (cursor < end()) cursor = end();
    }
    /// Drops from the front every event that all `cursors` have passed. Only attached readers
    /// are given: a reader that is not attached holds nothing back.
    void compact(std::span<const uint64_t> cursors);
    uint64_t base() const noexcept { return base_; }
    /// The number the next pushed event will get.
    uint64_t end() const noexcept { return base_ + events_.size(); }
    size_t size() const noexcept { return events_.size(); }

private:
    std::deque<LogEvent> events_;
    uint64_t base_ = 0;
};

struct Gesture {
    Origin origin = Origin::Ui;
    float before = 0.f;  // the value when the gesture began
};

struct UndoEntry {
    uint32_t param = 0;
    float before = 0.f;
    float after = 0.f;
    bool operator==(const UndoEntry&) const = default;
};
using UndoGroup = std::vector<UndoEntry>;

/// The user's history: at most `depth` groups of entries, oldest first, plus the groups undone.
class UndoStack {
public:
    static constexpr size_t DEPTH = 100;

    /// Clears the redo list, appends the group, drops the oldest beyond the depth.
    void push(UndoGroup group);
    /// Opens an empty group unless one is open (groups do not nest).
    void begin_group();
    /// Closes the open group: pushed when it has entries, discarded when empty.
    void end_group();
    bool group_open() const noexcept { return group_.has_value(); }
    /// Adds an entry to the open group, or pushes it as a group of its own.
    void record(const UndoEntry& entry);

    const std::deque<UndoGroup>& done() const noexcept { return done_; }
    const std::vector<UndoGroup>& undone() const noexcept { return undone_; }
    size_t depth() const noexcept { return depth_; }

private:
    friend class Model;

    std::deque<UndoGroup> done_;
    std::vector<UndoGroup> undone_;
    size_t depth_ = DEPTH;
    std::optional<UndoGroup> group_;
};

class Edit;

class Model {
public:
    /// Values from each row's default; no gestures, empty log and history. The table must
    /// outlive the model.
    explicit Model(std::span<const ParamSpec> specs);

    size_t size() const noexcept { return values_.size(); }
    std::span<const ParamSpec> specs() const noexcept { return specs_; }
    const ParamSpec& spec(uint32_t param) const;
    float value(uint32_t param) const;
    std::span<const float> values() const noexcept { return values_; }
    const std::optional<Gesture>& gesture(uint32_t param) const;
    bool any_gesture_open() const noexcept;

    const EventLog& log() const noexcept { return log_; }
    EventLog& log() noexcept { return log_; }
    const UndoStack& history() const noexcept { return undo_; }

    /// A session of changes stamped with `origin`.
    Edit edit(Origin origin) noexcept;

    /// Replays the newest undo group backwards with its values before; false (and nothing
    /// changes) while any gesture is open or when there is nothing to undo.
    bool undo();
    /// Replays the newest undone group forwards with its values after; false while any gesture
    /// is open or when nothing was undone.
    bool redo();
    /// Applies one historical value with origin Undo as begin, set, end.
    void replay(uint32_t param, float value);

private:
    friend class Edit;
    void check(uint32_t param) const;

    std::span<const ParamSpec> specs_;
    std::vector<float> values_;
    std::vector<std::optional<Gesture>> gestures_;
    EventLog log_;
    UndoStack undo_;
};

/// The handle through which every change is made; short-lived, stamps its origin on all it does.
class Edit {
public:
    Edit(Model& model, Origin origin) noexcept : model_(model), origin_(origin) {}

    Origin origin() const noexcept { return origin_; }
    /// The model being edited, for reading current values and specs.
    const Model& model() const noexcept { return model_; }
    /// Opens a gesture recording the current value; nothing when one is open.
    void begin(uint32_t param);
    /// Stores the value limited to the range (rounded when discrete) and logs it; nothing when
    /// the result equals the current value bit for bit, or when `value` is NaN.
    void set(uint32_t param, float value);
    void set_normalized(uint32_t param, float position);
    float get_normalized(uint32_t param) const;
    /// Closes the gesture; a user gesture that changed the value becomes an undo entry.
    void end(uint32_t param);
    /// Back to the row's default as one undoable step.
    void reset(uint32_t param);
    /// Runs `work` inside one undo group. Nested calls join the outer group.
    template <class Work>
    void group(Work&& work) {
        struct Closer {
            UndoStack* stack;  // null when an outer group is open
            ~Closer() {
                if (stack) stack->end_group();
            }
        } closer{model_.undo_.group_open() ? nullptr : &model_.undo_};
        model_.undo_.begin_group();
        work(*this);
    }

private:
    Model& model_;
    Origin origin_;
};

}  // namespace tapestrel
