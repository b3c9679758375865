/*
 * Feeds raw pointer, wheel, key, focus and drop input with made-up times to a GestureRecognizer
 * and compares the exact list of addressed events that comes back. The fixture keeps one
 * recogniser per test, so hover, the pressed button, the click count, the key target and the dwell
 * timer carry over from call to call. Each helper returns only the events of its own call. Time
 * passes only through the numbers given, so time limits can be tested to the millisecond without
 * waiting. The order of events in a list is part of what is checked.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/gestures.h"
#include "ui/layout.h"

namespace tapestrel {
namespace {

using K = ControlKind;
using Events = std::vector<AddressedEvent>;

// A tiny faceplate: a knob, a fader, a meter between them, and a page group whose two pages
// each hold one knob at the same place.
const PageGroup GROUPS[] = {{"fx", {}, {70, 0, 20, 20}}};
// A ControlId is an index into this table, so the constants below depend on its order. The last
// two controls share one rectangle, and only the shown page decides which of them is hit.
const Control CONTROLS[] = {
    {{0, 0, 20, 20}, "knob", nullptr, K::of(ControlTag::Knob), {0}, {}},
    {{30, 0, 10, 40}, "fader", nullptr, K::of(ControlTag::Fader), {1}, {}},
    {{50, 0, 10, 40}, "meter", nullptr, K::of(ControlTag::Meter), {2}, {}},
    {{70, 0, 20, 20}, "fx_a", nullptr, K::of(ControlTag::Knob), {3}, ShownOn{0, 0}},
    {{70, 0, 20, 20}, "fx_b", nullptr, K::of(ControlTag::Knob), {4}, ShownOn{0, 1}},
};
const Layout LAYOUT{CONTROLS, GROUPS, 100, 50};

constexpr ControlId KNOB{0}, FADER{1}, FX_A{3}, FX_B{4};
constexpr Point ON_KNOB{5, 5}, ON_FADER{35, 20}, ON_METER{55, 20}, ON_FX{80, 10}, EMPTY{25, 45};
constexpr Modifiers NONE{};
constexpr Modifiers SHIFT{true, false, false, false};
constexpr PointerButton PRIMARY = PointerButton::primary(), SECONDARY = PointerButton::secondary();

// These builders make expected events. Press, release, click and drag events carry modifiers; drag
// ends and hover events do not.
AddressedEvent press(ControlId c, Point p, PointerButton b = PRIMARY, Modifiers m = NONE) {
    return {c, gesture::Press{m, p, b}};
}
AddressedEvent release(ControlId c, Point p, PointerButton b = PRIMARY, Modifiers m = NONE) {
    return {c, gesture::Release{m, p, b}};
}
AddressedEvent click(ControlId c, uint8_t count, Modifiers m = NONE) { return {c, gesture::Click{m, count}}; }
AddressedEvent drag_start(ControlId c, Point from, Modifiers m = NONE) { return {c, gesture::DragStart{m, from}}; }
AddressedEvent drag(ControlId c, Vec2 d, Point p, Modifiers m = NONE) { return {c, gesture::Drag{m, d, p}}; }
AddressedEvent drag_end(ControlId c, std::optional<ControlId> target) { return {c, gesture::DragEnd{target}}; }
AddressedEvent enter(ControlId c) { return {c, gesture::HoverEnter{}}; }
AddressedEvent hover(ControlId c, Point p) { return {c, gesture::HoverMove{p}}; }
AddressedEvent leave(ControlId c) { return {c, gesture::HoverLeave{}}; }
AddressedEvent dwell(ControlId c) { return {c, gesture::HoverDwell{}}; }

/// The click count among `events`; 0 when there is no click.
int click_count(const Events& events) {
    for (const auto& e : events)
        if (const auto* c = std::get_if<gesture::Click>(&e.event)) return c->count;
    // Counts start at 1, so 0 cannot be mistaken for a real click.
    return 0;
}

/// Drives one recogniser over the tiny layout; every call returns the events it caused.
class Gestures : public ::testing::Test {
protected:
    Events feed(RawKind kind, double t) {
        Events out;
        rec.handle(LAYOUT, RawInput{std::move(kind), t}, out);
        return out;
    }
    Events down(Point p, double t, PointerButton b = PRIMARY, Modifiers m = NONE) {
        return feed(raw::PointerDown{m, p, b}, t);
    }
    Events up(Point p, double t, PointerButton b = PRIMARY, Modifiers m = NONE) { return feed(raw::PointerUp{m, p, b}, t); }
    Events move(Point p, double t, Modifiers m = NONE) { return feed(raw::PointerMove{m, p}, t); }
    // Wheel input is sent with shift held, so the expected event also proves that modifiers are
    // passed on.
    Events wheel(Point p, Vec2 d, double t) { return feed(raw::Wheel{SHIFT, p, d}, t); }
    Events key(Key k, double t, bool pressed = true) { return feed(raw::KeyChange{k, NONE, pressed}, t); }
    Events tick(double t) {
        Events out;
        rec.tick(t, out);
        return out;
    }
    Events cancel() {
        Events out;
        rec.cancel(out);
        return out;
    }
    // The array holds one shown page per group, and this layout has a single group. The call
    // reports no events, so the result is empty.
    Events show_page(uint16_t page) {
        const uint16_t pages[] = {page};
        rec.set_shown_pages(LAYOUT, pages);
        return {};
    }
    /// A press and release at `p` without moving.
    Events click_at(Point p, double press_ms, double release_ms) {
        Events out = down(p, press_ms);
        Events rest = up(p, release_ms);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }

    GestureRecognizer rec;
};

TEST_F(Gestures, StillPressAndReleaseIsPressReleaseClick) {
    // Moving onto the knob first matters: without it, the release below would also report entering
    // the knob.
    EXPECT_EQ(move(ON_KNOB, 0), (Events{enter(KNOB), hover(KNOB, ON_KNOB)}));
    EXPECT_EQ(down(ON_KNOB, 10, PRIMARY, SHIFT), (Events{press(KNOB, ON_KNOB, PRIMARY, SHIFT)}));
    // The press makes the knob the owner of the gesture until the button is released.
    EXPECT_EQ(rec.gesture_control(), KNOB);
    EXPECT_EQ(up(ON_KNOB, 20, PRIMARY, SHIFT), (Events{release(KNOB, ON_KNOB, PRIMARY, SHIFT), click(KNOB, 1, SHIFT)}))
        << "still over the knob: no hover change";
    EXPECT_TRUE(rec.idle());
}

struct ClickGap {
    double gap_ms;  // from the first click's release to the second press
    uint8_t count;
};

class DoubleClickWindow : public Gestures, public ::testing::WithParamInterface<ClickGap> {};

TEST_P(DoubleClickWindow, CountsFromTheReleaseToTheNextPress) {
    // The release of this first click also reports entering the knob, which is why the second
    // click's list has no such event.
    click_at(ON_KNOB, 0, 80);
    // With a gap of 400 the second press comes at 480 and still counts as 2; at 480.5 the count
    // starts again at 1. The limit itself is inside the window.
    const double second = 80 + GetParam().gap_ms;
    // The press comes `gap_ms` after the release; the release itself is much later still.
    EXPECT_EQ(click_at(ON_KNOB, second, second + 300),
              (Events{press(KNOB, ON_KNOB), release(KNOB, ON_KNOB), click(KNOB, GetParam().count)}));
}

INSTANTIATE_TEST_SUITE_P(Gaps, DoubleClickWindow,
                         ::testing::Values(ClickGap{0, 2}, ClickGap{400, 2}, ClickGap{400.5, 1}, ClickGap{401, 1},
                                           ClickGap{5000, 1}));

TEST_F(Gestures, QuickClicksKeepCountingUpTo255) {
    EXPECT_EQ(click_count(click_at(ON_KNOB, 0, 10)), 1);
    EXPECT_EQ(click_count(click_at(ON_KNOB, 100, 110)), 2);
    EXPECT_EQ(click_count(click_at(ON_KNOB, 200, 210)), 3);
    // Each press follows the previous release by 90 ms, inside the double-click window. With the
    // three clicks before it the loop makes 300, so a count that wrapped round in its 8 bits would
    // show up in the next line.
    for (int i = 3; i < 300; ++i) click_at(ON_KNOB, 100.0 * i, 100.0 * i + 10);
    EXPECT_EQ(click_count(click_at(ON_KNOB, 30000, 30010)), 255) << "the count stays at 255";
}

TEST_F(Gestures, AQuickClickOnAnotherControlStartsAtOne) {
    click_at(ON_KNOB, 0, 10);
    EXPECT_EQ(click_count(click_at(ON_FADER, 50, 60)), 1);
    // Only the latest click is remembered. The knob's own earlier click was 90 ms ago, but the
    // fader's came in between.
    EXPECT_EQ(click_count(click_at(ON_KNOB, 100, 110)), 1) << "the last click was the fader's";
}

struct Movement {
    Vec2 by;
    bool drags;
};

class DragThreshold : public Gestures, public ::testing::WithParamInterface<Movement> {};

// The distance is measured in a straight line, not per axis: (2, 2) is about 2.83 and still
// clicks, while (-2.2, 2.2) is about 3.11 and drags. Exactly 3 does not drag.
TEST_P(DragThreshold, StartsOnlyBeyondThreeUnits) {
    const Point from{10, 10};
    move(from, 0);
    down(from, 0);
    const Vec2 d = GetParam().by;
    const Point to{from.x + d.x, from.y + d.y};
    const Events moved = move(to, 5);
    if (GetParam().drags) {
        // The movement is worked out again from the two points because adding 3.01 to 10 in float
        // and taking 10 away need not give 3.01 exactly. The comparison below is exact.
        const Vec2 whole{to.x - from.x, to.y - from.y};
        EXPECT_EQ(moved, (Events{drag_start(KNOB, from), drag(KNOB, whole, to)})) << "the first drag carries it all";
        EXPECT_TRUE(rec.dragging());
    } else {
        EXPECT_EQ(moved, Events{});
        EXPECT_EQ(up(to, 10), (Events{release(KNOB, to), click(KNOB, 1)})) << "a small wobble still clicks";
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, DragThreshold,
                         ::testing::Values(Movement{{3.0f, 0}, false}, Movement{{0, -3.0f}, false},
                                           Movement{{2.0f, 2.0f}, false}, Movement{{3.01f, 0}, true},
                                           Movement{{0, 3.01f}, true}, Movement{{-2.2f, 2.2f}, true}));

TEST_F(Gestures, LaterDragsCarryOnlyTheNewMovement) {
    down({35, 30}, 0);  // the fader
    // The start reports where the button went down, not where the threshold was passed.
    EXPECT_EQ(move({35, 25}, 10, SHIFT), (Events{drag_start(FADER, {35, 30}, SHIFT), drag(FADER, {0, -5}, {35, 25}, SHIFT)}));
    // Each movement is measured from the previous point: from (35, 25) to (36, 23) is (1, -2). The
    // modifiers also come from the current move, so shift is gone here.
    EXPECT_EQ(move({36, 23}, 20), (Events{drag(FADER, {1, -2}, {36, 23})}));
    EXPECT_EQ(move({90, 45}, 30), (Events{drag(FADER, {54, 22}, {90, 45})})) << "the drag follows beyond the control";
    // A move to the same place still reports a drag, with no movement.
    EXPECT_EQ(move({90, 45}, 40), (Events{drag(FADER, {0, 0}, {90, 45})}));
}

TEST_F(Gestures, DragEndNamesTheControlUnderTheRelease) {
    move({35, 30}, 0);
    down({35, 30}, 10);
    move({10, 10}, 20);
    // The dragged control hears of the release and the end of the drag before any hover change.
    // Hover had stayed on the fader during the drag, so leaving it and entering the knob are
    // reported only now.
    EXPECT_EQ(up({10, 10}, 30),
              (Events{release(FADER, {10, 10}), drag_end(FADER, KNOB), leave(FADER), enter(KNOB)}));
    EXPECT_EQ(rec.hovered(), KNOB);

    down(ON_KNOB, 100);
    move(ON_METER, 110);
    EXPECT_EQ(up(ON_METER, 120), (Events{release(KNOB, ON_METER), drag_end(KNOB, std::nullopt), leave(KNOB)}))
        << "a meter takes no input, so the drag ends on nothing";
}

TEST_F(Gestures, AClickRightAfterADragCountsOne) {
    EXPECT_EQ(click_count(click_at(ON_KNOB, 0, 10)), 1);
    down(ON_KNOB, 50);
    // This moves 10 units, well past the threshold, so the release at 70 gives no click. The next
    // press is only 30 ms later and would otherwise be close enough to count as a second click.
    move({5, 15}, 60);
    up({5, 15}, 70);
    EXPECT_EQ(click_count(click_at(ON_KNOB, 100, 110)), 1) << "the drag forgot the first click";
}

TEST_F(Gestures, SecondaryButtonGivesPressAndReleaseOnly) {
    EXPECT_EQ(down(ON_KNOB, 0, SECONDARY), (Events{press(KNOB, ON_KNOB, SECONDARY)}));
    EXPECT_EQ(move({15, 15}, 10), Events{}) << "no drag";
    EXPECT_EQ(up({15, 15}, 20, PRIMARY), Events{}) << "another button's release changes nothing";
    // The pointer never moved over the knob before the press, so it is the matching release that
    // first reports entering it.
    EXPECT_EQ(up({15, 15}, 30, SECONDARY), (Events{release(KNOB, {15, 15}, SECONDARY), enter(KNOB)}));
    EXPECT_EQ(click_count(click_at(ON_KNOB, 40, 50)), 1) << "the secondary press was no click";
}

TEST_F(Gestures, OtherButtonsMatchByNumber) {
    const PointerButton back = PointerButton::other(3), forward = PointerButton::other(4);
    EXPECT_EQ(down(ON_KNOB, 0, back), (Events{press(KNOB, ON_KNOB, back)}));
    // Two extra buttons are different buttons if their numbers differ, so this release leaves the
    // gesture open.
    EXPECT_EQ(up(ON_KNOB, 10, forward), Events{});
    EXPECT_EQ(up(ON_KNOB, 20, back), (Events{release(KNOB, ON_KNOB, back), enter(KNOB)}));
}

TEST_F(Gestures, SecondButtonDuringAGestureIsIgnored) {
    down(ON_KNOB, 0);
    // One gesture runs at a time: until the first button is released, the other button's press and
    // release are both dropped, even over another control.
    EXPECT_EQ(down(ON_FADER, 10, SECONDARY), Events{});
    EXPECT_EQ(up(ON_FADER, 20, SECONDARY), Events{});
    EXPECT_EQ(up(ON_KNOB, 30), (Events{release(KNOB, ON_KNOB), click(KNOB, 1), enter(KNOB)}));
    EXPECT_EQ(rec.key_target(), KNOB) << "the ignored press did not take the keys";
}

TEST_F(Gestures, PressOnEmptySpaceGivesOnlyHoverChangesAfterTheRelease) {
    move(ON_KNOB, 0);
    EXPECT_EQ(move(EMPTY, 10), (Events{leave(KNOB)}));
    // The press reaches no control, but it still holds hover back until the button is released.
    EXPECT_EQ(down(EMPTY, 20), Events{});
    EXPECT_EQ(move(ON_KNOB, 30), Events{}) << "no hover while the button is down";
    EXPECT_EQ(up(ON_KNOB, 40), (Events{enter(KNOB)}));
}

TEST_F(Gestures, WheelGoesToTheControlUnderThePointer) {
    EXPECT_EQ(wheel(ON_METER, {0, 1}, 0), Events{}) << "meters take no input";
    EXPECT_EQ(wheel(EMPTY, {0, 1}, 0), Events{});
    down(ON_FADER, 10);
    move({35, 30}, 20);
    // The wheel is addressed by its own position, not by the control that owns the drag.
    EXPECT_EQ(wheel(ON_KNOB, {0.5f, -2}, 30), (Events{{KNOB, gesture::Wheel{SHIFT, {0.5f, -2}}}}))
        << "even while the fader is dragged";
    // The movement is counted from (35, 30), so the wheel's position over the knob did not become
    // the drag's last point.
    EXPECT_EQ(move({35, 31}, 40), (Events{drag(FADER, {0, 1}, {35, 31})})) << "the drag goes on";
}

TEST_F(Gestures, KeysGoToTheLastControlPressed) {
    EXPECT_EQ(key(Key::ENTER, 0), Events{}) << "nothing pressed yet";
    click_at(ON_FADER, 10, 20);
    // Moving the pointer away does not change who gets the keys; only a press does.
    move(EMPTY, 30);
    EXPECT_EQ(key(Key::ARROW_UP, 40), (Events{{FADER, gesture::KeyChange{Key::ARROW_UP, NONE, true}}}));
    EXPECT_EQ(key(Key::ARROW_UP, 50, false), (Events{{FADER, gesture::KeyChange{Key::ARROW_UP, NONE, false}}}));
    down(ON_KNOB, 60, SECONDARY);
    EXPECT_EQ(key(Key{'a'}, 70), (Events{{KNOB, gesture::KeyChange{Key{'a'}, NONE, true}}})) << "any button takes them";
    up(ON_KNOB, 80, SECONDARY);
    click_at(EMPTY, 90, 100);
    EXPECT_EQ(key(Key{'a'}, 110), Events{}) << "a press on empty space sends them nowhere";
}

TEST_F(Gestures, RestingOnAControlGivesOneDwell) {
    move(ON_KNOB, 1000);
    EXPECT_EQ(tick(1499), Events{});
    // The wait is 500 ms from the last movement, and the limit counts: 1000 + 500 = 1500.
    EXPECT_EQ(tick(1500), (Events{dwell(KNOB)}));
    EXPECT_EQ(tick(1600), Events{}) << "once per rest";
    EXPECT_EQ(tick(9000), Events{});

    EXPECT_EQ(move({6, 5}, 10000), (Events{hover(KNOB, {6, 5})}));
    EXPECT_EQ(move({7, 5}, 10400), (Events{hover(KNOB, {7, 5})})) << "moving within the control";
    EXPECT_EQ(tick(10500), Events{}) << "the wait restarted at the last movement";
    // The last movement was at 10400, so the dwell is due at 10900, not 500 ms after the first
    // move at 10000.
    EXPECT_EQ(tick(10900), (Events{dwell(KNOB)}));
}

TEST_F(Gestures, NoDwellAfterAClickUntilThePointerMoves) {
    move(ON_KNOB, 0);
    // The press stops the waiting dwell, and a release over the same control does not start it
    // again. The move at 6000 does, which makes it due at 6500.
    click_at(ON_KNOB, 100, 150);
    EXPECT_EQ(tick(5000), Events{});
    move({6, 6}, 6000);
    EXPECT_EQ(tick(6500), (Events{dwell(KNOB)}));
}

TEST_F(Gestures, ReleaseOverAnotherControlStartsItsDwell) {
    down(ON_KNOB, 0, SECONDARY);
    // Entering a control through a release starts the wait just as moving onto it would, here from
    // 100.
    EXPECT_EQ(up(ON_FADER, 100, SECONDARY), (Events{release(KNOB, ON_FADER, SECONDARY), enter(FADER)}));
    EXPECT_EQ(tick(599), Events{});
    EXPECT_EQ(tick(600), (Events{dwell(FADER)}));
}

TEST_F(Gestures, HoverFollowsThePointerAcrossControlsAndOut) {
    EXPECT_EQ(move(ON_KNOB, 0), (Events{enter(KNOB), hover(KNOB, ON_KNOB)}));
    EXPECT_EQ(move(ON_FADER, 10), (Events{leave(KNOB), enter(FADER), hover(FADER, ON_FADER)}));
    // The meter takes no input, so it acts like empty space: the fader is left and nothing is
    // entered.
    EXPECT_EQ(move(ON_METER, 20), (Events{leave(FADER)}));
    EXPECT_EQ(move(ON_FADER, 30), (Events{enter(FADER), hover(FADER, ON_FADER)}));
    EXPECT_EQ(feed(raw::PointerLeave{}, 40), (Events{leave(FADER)}));
    // Leaving the window also stopped the dwell that the fader was waiting for.
    EXPECT_EQ(tick(1000), Events{});
    EXPECT_EQ(feed(raw::PointerLeave{}, 50), Events{}) << "nothing hovered any more";
}

TEST_F(Gestures, LeavingTheWindowDuringADragChangesNothing) {
    move(ON_KNOB, 0);
    down(ON_KNOB, 10);
    // This point is below the knob, whose bottom edge is at 20, but the drag keeps its hold on the
    // knob.
    move({5, 30}, 20);
    EXPECT_EQ(feed(raw::PointerLeave{}, 30), Events{});
    EXPECT_EQ(rec.hovered(), KNOB);
    // The drag carries on from (5, 30), so the pointer may leave the window and return without
    // losing its place.
    EXPECT_EQ(move({5, 40}, 40), (Events{drag(KNOB, {0, 10}, {5, 40})}));
}

TEST_F(Gestures, FocusLostEndsADragWithNoControl) {
    click_at(ON_KNOB, 0, 10);
    down(ON_FADER, 20);
    move({35, 35}, 30);
    // The drag ends without a release event, so a control must be ready to finish a drag on
    // DragEnd alone.
    EXPECT_EQ(feed(raw::FocusLost{}, 40), (Events{drag_end(FADER, std::nullopt)}));
    EXPECT_TRUE(rec.idle());
    EXPECT_EQ(up({35, 35}, 50), Events{}) << "the release that follows belongs to no gesture";
    EXPECT_EQ(key(Key::ENTER, 60), Events{}) << "the key target is gone";
}

TEST_F(Gestures, FocusLostDropsAPressWithoutARelease) {
    down(ON_KNOB, 0);
    // No drag had begun, so there is nothing to end, and the pressed control hears nothing more.
    EXPECT_EQ(feed(raw::FocusLost{}, 10), Events{});
    EXPECT_EQ(up(ON_KNOB, 20), Events{});
    EXPECT_EQ(rec.gesture_control(), std::nullopt);
}

TEST_F(Gestures, CancelAbandonsTheGesture) {
    down(ON_KNOB, 0);
    move({5, 20}, 10);
    EXPECT_EQ(cancel(), (Events{drag_end(KNOB, std::nullopt)}));
    // The pointer is at y = 25, below the knob, so no hover event appears either.
    EXPECT_EQ(move({5, 25}, 20), Events{}) << "no more drags; the pointer is over nothing";
    EXPECT_EQ(cancel(), Events{});

    down(ON_FADER, 100);
    EXPECT_EQ(cancel(), Events{}) << "an armed press just goes";
    EXPECT_EQ(up(ON_FADER, 110), Events{});
    // This differs from losing the focus, which also clears the key target.
    EXPECT_EQ(rec.key_target(), FADER) << "cancel leaves the key target";
}

// The kind of payload decides the event: file paths give DropFiles and identifiers give DropIds.
// Over the meter or empty space the drop is discarded.
TEST_F(Gestures, DropsGoToTheControlUnderThem) {
    const DropPayload files = DropPayload::files({"/tmp/a.preset", "/tmp/b.preset"});
    const DropPayload ids = DropPayload::identifiers({7, 9});
    EXPECT_EQ(feed(raw::Drop{files, ON_KNOB}, 0),
              (Events{{KNOB, gesture::DropFiles{{"/tmp/a.preset", "/tmp/b.preset"}}}}));
    EXPECT_EQ(feed(raw::Drop{ids, ON_FADER}, 10), (Events{{FADER, gesture::DropIds{{7, 9}}}}));
    EXPECT_EQ(feed(raw::Drop{files, ON_METER}, 20), Events{});
    EXPECT_EQ(feed(raw::Drop{files, EMPTY}, 30), Events{});
}

TEST_F(Gestures, ShownPagesDecideWhichControlIsHit) {
    EXPECT_EQ(down(ON_FX, 0), (Events{press(FX_A, ON_FX)})) << "no pages set: every group shows page 0";
    up(ON_FX, 10);
    show_page(1);
    // The same point now reaches the control of page 1, without any pointer movement after the
    // change.
    EXPECT_EQ(down(ON_FX, 20, SECONDARY), (Events{press(FX_B, ON_FX, SECONDARY)}));
}

TEST_F(Gestures, AHiddenControlIsForgottenSilently) {
    move(ON_FX, 0);
    click_at(ON_FX, 10, 20);
    ASSERT_EQ(rec.hovered(), FX_A);
    ASSERT_EQ(rec.key_target(), FX_A);
    show_page(0);
    EXPECT_EQ(rec.hovered(), FX_A) << "still shown";
    // set_shown_pages takes no event list, so the hidden knob cannot be told that it was left.
    // Code that relies on HoverLeave has to allow for this.
    show_page(1);
    EXPECT_EQ(rec.hovered(), std::nullopt);
    EXPECT_EQ(rec.key_target(), std::nullopt);
    EXPECT_EQ(key(Key::ENTER, 30), Events{});
    EXPECT_EQ(tick(5000), Events{}) << "the dwell was disarmed too";
    EXPECT_EQ(move(ON_FX, 40), (Events{enter(FX_B), hover(FX_B, ON_FX)})) << "no leave for the hidden knob";
}

TEST_F(Gestures, SetHoverReplacesTheHoveredControl) {
    Events out;
    rec.set_hover(KNOB, 0, out);
    // Setting the same control again reports nothing, so callers may repeat the call freely.
    rec.set_hover(KNOB, 100, out);
    rec.set_hover(FADER, 200, out);
    rec.set_hover(std::nullopt, 300, out);
    EXPECT_EQ(out, (Events{enter(KNOB), leave(KNOB), enter(FADER), leave(FADER)}));
    out.clear();
    // The wait runs from the time passed here, so the tick at 1499 is too early and the one at
    // 1500 reports the dwell.
    rec.set_hover(KNOB, 1000, out);
    rec.tick(1499, out);
    rec.tick(1500, out);
    EXPECT_EQ(out, (Events{enter(KNOB), dwell(KNOB)})) << "hovering arms the dwell";

    out.clear();
    // The pointer did not move before this press, so the knob is still the hovered control when
    // the fader's drag begins.
    rec.handle(LAYOUT, {raw::PointerDown{NONE, ON_FADER, PRIMARY}, 2000}, out);
    rec.handle(LAYOUT, {raw::PointerMove{NONE, {35, 30}}, 2010}, out);
    ASSERT_TRUE(rec.dragging());
    out.clear();
    // Unlike pointer movement, this call changes the hover at once, even during a drag.
    rec.set_hover(FADER, 2020, out);
    rec.tick(9000, out);
    EXPECT_EQ(out, (Events{leave(KNOB), enter(FADER)})) << "no dwell while a drag is under way";
}

TEST(GesturesDeathTest, ShownPagesOfAnotherLayoutAreAProgrammingError) {
    GestureRecognizer rec;
    Events out;
    // The layout has five controls, and set_hover is given no layout to check 40 against. The
    // mismatch shows only when the shown pages are set and the remembered control is looked up.
    rec.set_hover(ControlId{40}, 0, out);
    const uint16_t pages[] = {1};
    EXPECT_DEATH(rec.set_shown_pages(LAYOUT, pages), "^the recogniser's control is not in the layout\n");
}

// These numbers are positions in the variant, so adding or moving an alternative ahead of one of
// them changes its index.
TEST(ControlEvent, AlternativesFollowTheTagOrder) {
    EXPECT_EQ(ControlEvent{gesture::DropFiles{}}.index(), 0u);
    EXPECT_EQ(ControlEvent{gesture::DropIds{}}.index(), 1u);
    EXPECT_EQ(ControlEvent{gesture::Press{}}.index(), 2u);
    EXPECT_EQ(ControlEvent{gesture::Click{}}.index(), 4u);
    EXPECT_EQ(ControlEvent{gesture::DragEnd{}}.index(), 7u);
    EXPECT_EQ(ControlEvent{gesture::HoverDwell{}}.index(), 12u);
    EXPECT_EQ(ControlEvent{gesture::KeyChange{}}.index(), 13u);
    std::ostringstream os;
    // The drag end was built without modifiers and prints none, while the click prints them in
    // square brackets before its count.
    os << drag_end(FADER, KNOB) << "; " << click(KNOB, 2, SHIFT);
    EXPECT_EQ(os.str(), "ControlId(1): drag end on ControlId(0); ControlId(0): click [shift] count 2");
}

}  // namespace
}  // namespace tapestrel
