// The editor state as the plug-in drives it: edits forwarded to the engine link, host values
// pumped into the model, complete reloads, pages, the saved editor facts and presets.
#include "editor/editor_state.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string_view>
#include <vector>

#include "editor/shared_cell.h"

namespace tapestrel {
namespace {

// A stepped parameter holds the position of its choice as a float: Saw is 0, Square 1 and Pulse 2.
constexpr std::string_view WAVES[] = {"Saw", "Square", "Pulse"};
// The ids run from 1 to 3 and the table indices from 0 to 2. Presets name a parameter by its id;
// edits, host values and engine events use the index.
const std::array<ParamSpec, 3> TABLE = {
    ParamSpec::continuous("Cutoff", 0.f, 1.f, 0.5f).with_id(1),
    ParamSpec::stepped("Wave", WAVES, 0).with_id(2),
    ParamSpec::continuous("Gain", 0.f, 2.f, 1.f).with_id(3),
};
constexpr uint32_t CUTOFF = 0, WAVE = 1, GAIN = 2;

/// An engine link that records what the editor sends and plays back queued host values.
struct FakeLink final : EngineLink {
    std::vector<EngineEvent> sent;
    std::deque<std::pair<uint32_t, float>> host;
    // One entry for each load call, holding the whole set of values in table order.
    std::vector<std::vector<float>> loads;
    TelemetryReader reader;

    void send(const EngineEvent& e) override { sent.push_back(e); }
    // Hands over what is queued, oldest first, and leaves the queue empty, so a second pump finds
    // nothing.
    void poll_host(const HostValueSink& sink) override {
        while (!host.empty()) {
            sink(host.front().first, host.front().second);
            host.pop_front();
        }
    }
    void load(std::span<const float> values) override { loads.emplace_back(values.begin(), values.end()); }
    TelemetryReader& telemetry() override { return reader; }
};

// The folders Bass and Keys are what the restore tests measure a saved factory place against. The
// texts are bare headers, as these tests use the bank for its folders and not for its sounds.
const FactoryPreset BANK[] = {
    {"Bass", "Deep", "# tapestrel preset\n"},
    {"Keys", "Bell", "# tapestrel preset\n"},
};

class EditorStateTest : public ::testing::Test {
protected:
    EditorStateTest() {
        auto link = std::make_unique<FakeLink>();
        // The state takes ownership of the link in the next statement; this pointer lets the tests
        // go on reading and feeding it.
        link_ = link.get();
        // The page groups are numbered in this order: mod is group 0 with pages 0 and 1, fx is
        // group 1 with pages 0 to 2.
        state_ = std::make_unique<EditorState>(
            TABLE, std::move(link), std::vector<PageGroupSize>{{"mod", 2}, {"fx", 3}});
        state_->set_presets(std::make_unique<MemoryStore>(), BANK);
    }
    // Returns the events since the last call and empties the record. Tests call it once first to
    // drop the page events sent while the state was built.
    std::vector<EngineEvent> sent() { return std::exchange(link_->sent, {}); }
    // A full gesture on one parameter. It makes one undo step and three events: begin, value and
    // end.
    void drag(uint32_t p, float v) {
        state_->edit([&](Edit& e) {
            e.begin(p);
            e.set(p, v);
            e.end(p);
        });
    }

    FakeLink* link_ = nullptr;
    std::unique_ptr<EditorState> state_;
};

TEST_F(EditorStateTest, ShowsPageZeroOfEveryGroupToTheEngine) {
    // Sent by the constructor, one event for each group, so that the engine knows the shown pages
    // before anything is touched.
    EXPECT_EQ(sent(), (std::vector<EngineEvent>{EngineEvent::page_shown(0, 0), EngineEvent::page_shown(1, 0)}));
    EXPECT_FALSE(state_->host_dirty());
    EXPECT_FALSE(state_->session().modified);
}

TEST_F(EditorStateTest, EditsReachTheEngineWrappedInTheirGesture) {
    sent();
    drag(CUTOFF, 0.75f);
    EXPECT_EQ(sent(), (std::vector<EngineEvent>{EngineEvent::gesture_begin(ParamIndex{CUTOFF}),
                                                EngineEvent::param_changed(ParamIndex{CUTOFF}, 0.75f),
                                                EngineEvent::gesture_end(ParamIndex{CUTOFF})}));
    // Reading the mark this way clears it, so the second call finds it unset.
    EXPECT_TRUE(state_->take_host_dirty());
    EXPECT_FALSE(state_->take_host_dirty());
    EXPECT_TRUE(state_->session().modified);
}

TEST_F(EditorStateTest, HostAutomationIsAppliedButNeverEchoed) {
    sent();
    // Without an attached view the log would be trimmed at once and the view edits checked below
    // would be empty.
    state_->attach_view();
    link_->host = {{GAIN, 1.5f}, {WAVE, 1.6f}, {7, 1.f}};  // the last is not a table index
    // The count covers the values taken from the link, including the one with index 7 that the
    // table of three has no place for.
    EXPECT_EQ(state_->pump(), 3u);
    EXPECT_EQ(state_->model().value(GAIN), 1.5f);
    // The stepped parameter settles on the nearest choice: 1.6 becomes 2, which is Pulse.
    EXPECT_EQ(state_->model().value(WAVE), 2.f);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(state_->host_dirty());
    EXPECT_FALSE(state_->session().modified);
    const auto view = state_->take_view_edits();  // what the view will repaint
    // Two entries, for Gain and Wave. The value with the unknown index leaves no trace in the log.
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[0], LogEvent::changed(GAIN, 1.5f, Origin::Host));
    EXPECT_EQ(state_->pump(), 0u);
}

TEST_F(EditorStateTest, ReloadSetsEverythingAndHandsTheSetToTheBridge) {
    drag(CUTOFF, 0.1f);
    sent();
    // Clears the mark left by the drag, so that finding it set below is the doing of the reload.
    state_->take_host_dirty();
    state_->handle_host(HostReload{{{GAIN, 0.5f}}});
    EXPECT_EQ(state_->model().value(CUTOFF), 0.5f) << "unnamed parameters go back to their default";
    EXPECT_TRUE(sent().empty()) << "a reload travels as one load, not as events";
    ASSERT_EQ(link_->loads.size(), 1u);
    // Cutoff and Wave at their defaults, Gain as the host named it. The link gets the full set and
    // not just the named value.
    EXPECT_EQ(link_->loads[0], (std::vector<float>{0.5f, 0.f, 0.5f}));
    EXPECT_TRUE(state_->host_dirty());

    state_->handle_host(HostValue{GAIN, 2.f});
    EXPECT_EQ(link_->loads.size(), 1u) << "a single value is no reload";
}

TEST_F(EditorStateTest, UndoAndRedoAreForwardedToTheEngine) {
    drag(GAIN, 0.25f);
    sent();
    ASSERT_TRUE(state_->undo());
    EXPECT_EQ(sent(), (std::vector<EngineEvent>{EngineEvent::gesture_begin(ParamIndex{GAIN}),
                                                EngineEvent::param_changed(ParamIndex{GAIN}, 1.f),
                                                EngineEvent::gesture_end(ParamIndex{GAIN})}));
    ASSERT_TRUE(state_->redo());
    // Element 1 is the value, between the begin and the end of the gesture.
    EXPECT_EQ(sent()[1], EngineEvent::param_changed(ParamIndex{GAIN}, 0.25f));
    EXPECT_FALSE(state_->redo());
}

TEST_F(EditorStateTest, LogStaysShortWithoutAViewAndWaitsForAnAttachedOne) {
    // The values alternate between 0.1 and 0.6, so each drag is a real change. At three entries a
    // drag the log would hold 1500 if nothing trimmed it.
    for (int k = 0; k < 500; ++k) drag(CUTOFF, static_cast<float>(k % 2) * 0.5f + 0.1f);
    EXPECT_EQ(state_->model().log().size(), 0u) << "no view: nothing holds the log back";

    state_->attach_view();
    drag(CUTOFF, 0.9f);
    // The attached view has not read yet, so the begin, the value and the end are held for it.
    EXPECT_EQ(state_->model().log().size(), 3u);
    EXPECT_EQ(state_->take_view_edits().size(), 3u);
    // Once the view has taken its edits nothing else needs them, and the log is trimmed.
    EXPECT_EQ(state_->model().log().size(), 0u);

    drag(CUTOFF, 0.8f);
    // Leaves with three entries unread. Detaching has to let go of them, or the log would grow for
    // a view that is gone.
    state_->detach_view();
    EXPECT_EQ(state_->model().log().size(), 0u);
    EXPECT_TRUE(state_->take_view_edits().empty());
}

TEST_F(EditorStateTest, ShowPageSendsOnlyChanges) {
    sent();
    // Page 0 is already shown, so the engine gets no event and the change mark stays unset.
    state_->show_page(1, 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(state_->take_pages_changed());
    state_->show_page(1, 2);
    EXPECT_EQ(sent(), (std::vector<EngineEvent>{EngineEvent::page_shown(1, 2)}));
    EXPECT_TRUE(state_->take_pages_changed());
    EXPECT_EQ(state_->shown_page(1), 2u);
}

TEST_F(EditorStateTest, PagePastTheGroupIsAProgrammingError) {
    // Pages count from 0, so the three pages of fx end at 2, and 3 is the first one past them.
    // GoogleTest runs the failing call in a child process, which is why the test program itself
    // goes on.
    EXPECT_DEATH(state_->show_page(1, 3), "page group fx has no page 3");
}

TEST_F(EditorStateTest, UiStateListsPagesThenThePresetFacts) {
    // Preset facts that are not set are left out instead of being written empty.
    EXPECT_EQ(state_->ui_state(), (UiPairs{{"page.mod", "0"}, {"page.fx", "0"}}));
    state_->show_page(1, 2);
    state_->set_preset_name("Deep");
    state_->set_preset_place(Place::factory("Bass"));
    drag(GAIN, 0.3f);
    EXPECT_EQ(state_->ui_state(), (UiPairs{{"page.mod", "0"},
                                           {"page.fx", "2"},
                                           {"preset.name", "Deep"},
                                           {"preset.place", "factory:Bass"},
                                           {"preset.modified", "1"}}));
    state_->set_preset_place(Place::user(std::nullopt));
    // The user root is written with nothing after the colon, which tells it from a named folder
    // and from having no place at all.
    EXPECT_EQ(state_->ui_state()[3], (std::pair<std::string, std::string>{"preset.place", "user:"}));
}

struct RestoreCase {
    UiPairs pairs;
    // The page expected afterwards. The test starts from page 1, so a 1 here means that the pair
    // was ignored or that there was none.
    uint16_t fx_page;
    std::optional<Place> place;
    bool modified;
    const char* why;
};
class RestoreUiState : public EditorStateTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreUiState, AppliesWhatFitsAndIgnoresTheRest) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    // Starts with a place, a modified mark and page 1, so that both things forgotten and things
    // kept can be seen.
    state_->set_preset_place(Place::user(std::string("old")));
    drag(GAIN, 0.3f);  // sets the modified mark
    state_->show_page(1, 1);
    state_->restore_ui_state(c.pairs);
    EXPECT_EQ(state_->shown_page(1), c.fx_page);
    EXPECT_EQ(state_->session().place, c.place);
    EXPECT_EQ(state_->session().modified, c.modified);
}

// Place and mark are cleared before the pairs are read, while a page stays unless a valid pair
// names it. "65536" is one over the 16-bit range and must not wrap round to page 0, and "-0" must
// not pass as 0 either; both leave page 1. A factory place has to be a folder of the bank, but
// "user:Mine" is accepted although the user store here is empty.
INSTANTIATE_TEST_SUITE_P(
    Pairs, RestoreUiState,
    ::testing::Values(
        RestoreCase{{}, 1, std::nullopt, false, "place and mark are forgotten first"},
        RestoreCase{{{"page.fx", "7"}}, 1, std::nullopt, false, "page past the group's count"},
        RestoreCase{{{"page.fx", "+2"}}, 2, std::nullopt, false, "leading plus"},
        RestoreCase{{{"page.fx", "0002"}}, 2, std::nullopt, false, "leading zeros"},
        RestoreCase{{{"page.fx", "-0"}}, 1, std::nullopt, false, "minus sign"},
        RestoreCase{{{"page.fx", "+"}}, 1, std::nullopt, false, "sign alone"},
        RestoreCase{{{"page.fx", "65536"}}, 1, std::nullopt, false, "over u16"},
        RestoreCase{{{"page.fx", " 2"}}, 1, std::nullopt, false, "space"},
        RestoreCase{{{"page.nope", "0"}}, 1, std::nullopt, false, "unknown group"},
        RestoreCase{{{"preset.place", "factory:Keys"}}, 1, Place::factory("Keys"), false, "factory folder of the bank"},
        RestoreCase{{{"preset.place", "factory:Choir"}}, 1, std::nullopt, false, "not a factory folder"},
        RestoreCase{{{"preset.place", "user:"}}, 1, Place::user(std::nullopt), false, "user root"},
        RestoreCase{{{"preset.place", "user:Mine"}}, 1, Place::user(std::string("Mine")), false, "user folder"},
        RestoreCase{{{"preset.place", "elsewhere:x"}}, 1, std::nullopt, false, "unknown place kind"},
        RestoreCase{{{"preset.modified", "1"}}, 1, std::nullopt, true, "mark set"},
        RestoreCase{{{"preset.modified", "true"}}, 1, std::nullopt, false, "only 1 sets the mark"},
        RestoreCase{{{"preset.modified", "1"}, {"preset.modified", "0"}}, 1, std::nullopt, false, "later pairs win"}));

TEST_F(EditorStateTest, RestoreTakesNameAndComment) {
    // The key "zoom" is not one the state knows, and it does not keep the others from being
    // applied.
    state_->restore_ui_state({{"preset.name", "Bell"}, {"preset.comment", "bright"}, {"zoom", "2"}});
    EXPECT_EQ(state_->session().name, "Bell");
    EXPECT_EQ(state_->session().comment, "bright");
}

// A state saved without a preset name (a sound that never had one) or without a comment must
// not show, or save again, those of the sound that was here before.
TEST_F(EditorStateTest, RestoreWithoutANameOrCommentClearsThem) {
    Preset bell;
    bell.name = "Bell";
    bell.comment = "bright";
    state_->load_preset(bell);
    state_->restore_ui_state({{"page.fx", "1"}});
    EXPECT_EQ(state_->session().name, std::nullopt);
    EXPECT_EQ(state_->session().comment, std::nullopt);
    // The cleared name and comment are also gone from what would be saved next; just the two pages
    // remain.
    EXPECT_EQ(state_->ui_state(), (UiPairs{{"page.mod", "0"}, {"page.fx", "1"}}));

    state_->restore_ui_state({{"preset.name", "Bell"}, {"preset.comment", "bright"}});
    // The comment is forgotten even though this state does bring a name, so "bright" can't end up
    // attached to Organ.
    state_->restore_ui_state({{"preset.name", "Organ"}});
    EXPECT_EQ(state_->session().name, "Organ");
    EXPECT_EQ(state_->session().comment, std::nullopt);
}

TEST_F(EditorStateTest, LoadingAPresetIsOneUnmodifiedUndoStep) {
    // Moves Cutoff off its default, so that the undo at the end has a value of its own to return
    // to.
    drag(CUTOFF, 0.2f);
    sent();
    Preset p;
    p.name = "Deep";
    p.comment = "low";
    p.values = {{1, 0.9f}, {3, 0.5f}};  // ids: Cutoff, Gain; Wave takes its default
    state_->load_preset(p);
    EXPECT_EQ(state_->model().values()[CUTOFF], 0.9f);
    EXPECT_EQ(state_->model().values()[GAIN], 0.5f);
    EXPECT_EQ(state_->session().name, "Deep");
    EXPECT_EQ(state_->session().comment, "low");
    EXPECT_FALSE(state_->session().modified);
    EXPECT_TRUE(state_->host_dirty());
    const auto events = sent();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), EngineEvent::preset_loaded()) << "the marker precedes the values";
    // The marker and three events each for Cutoff and Gain make seven. Wave is already at its
    // default and has nothing to send.
    EXPECT_EQ(events.size(), 1u + 2 * 3);

    drag(WAVE, 2.f);
    EXPECT_TRUE(state_->session().modified) << "a single edit afterwards marks it";
    // The first undo takes back the drag of Wave, the second the loaded preset.
    ASSERT_TRUE(state_->undo());
    ASSERT_TRUE(state_->undo());
    EXPECT_EQ(state_->model().values()[CUTOFF], 0.2f) << "the whole load was one step";
    EXPECT_EQ(state_->model().values()[GAIN], 1.f);
}

TEST_F(EditorStateTest, InitSetsEveryDefaultAndForgetsNameAndPlace) {
    drag(CUTOFF, 0.2f);
    drag(WAVE, 2.f);
    state_->set_preset_name("Deep");
    state_->set_preset_place(Place::factory("Bass"));
    state_->init_preset();
    EXPECT_EQ(state_->model().values()[CUTOFF], 0.5f);
    EXPECT_EQ(state_->model().values()[WAVE], 0.f);
    EXPECT_FALSE(state_->session().name);
    EXPECT_FALSE(state_->session().place);
    EXPECT_FALSE(state_->session().modified);
    // A single undo brings back both parameters, so setting the defaults is one step, however many
    // of them change.
    ASSERT_TRUE(state_->undo());
    EXPECT_EQ(state_->model().values()[CUTOFF], 0.2f);
    EXPECT_EQ(state_->model().values()[WAVE], 2.f);
}

// ---- as panels see it ----

TEST_F(EditorStateTest, WhatAPanelDoesThroughItsAccessReachesTheEngineAndTheSession) {
    // Panels see the state through this interface, so the calls below go through it, while the
    // results are also looked up on the state itself.
    EditorAccess& access = *state_;
    sent();
    access.edit([](Edit& e) {
        e.begin(GAIN);
        e.set(GAIN, 1.5f);
        e.end(GAIN);
    });
    EXPECT_EQ(sent(), (std::vector<EngineEvent>{EngineEvent::gesture_begin(ParamIndex{GAIN}),
                                                EngineEvent::param_changed(ParamIndex{GAIN}, 1.5f),
                                                EngineEvent::gesture_end(ParamIndex{GAIN})}));
    EXPECT_TRUE(access.session().modified);
    ASSERT_TRUE(access.undo());
    EXPECT_EQ(access.model().value(GAIN), 1.f);
    EXPECT_EQ(sent().size(), 3u) << "the undo is forwarded as well";

    access.set_status("Saved");
    EXPECT_EQ(state_->session().status, "Saved");

    ASSERT_NE(access.store(), nullptr);
    ASSERT_TRUE(access.store()->write(PresetPath::root("Mine"), "# tapestrel preset\n").ok());
    ASSERT_TRUE(access.session().store);
    // The first folder of the tree is the root, where the preset was written.
    EXPECT_EQ(access.session().store->tree().front().presets, (std::vector<std::string>{"Mine"}))
        << "the store a panel writes to is the one the session lists";
}

TEST(EditorStateAccess, NoStoreWithoutOne) {
    EditorState state(TABLE, std::make_unique<FakeLink>());
    EXPECT_EQ(static_cast<EditorAccess&>(state).store(), nullptr);
}

// ---- through the real bridge ----

TEST(EditorStateBridge, EditsAndHostValuesCrossTheBridge) {
    // The bridge starts from the same defaults as the model, so both sides agree before the first
    // edit.
    std::vector<float> init{TABLE[0].default_value, TABLE[1].default_value, TABLE[2].default_value};
    auto ends = bridge(init, 3, 1024);
    EditorState state(TABLE, std::make_unique<EditorEnd>(std::move(ends.editor)));
    AudioEnd& audio = ends.audio;

    // A value set without a begin and an end travels as a single event; the engine's side finds
    // nothing behind it further down.
    state.edit([](Edit& e) { e.set(GAIN, 1.25f); });
    auto e = audio.take();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, EngineEvent::param_changed(ParamIndex{GAIN}, 1.25f));
    // Besides the event, the engine's side can look up the latest value the editor set.
    EXPECT_EQ(audio.ui_value(GAIN), 1.25f);

    audio.publish_host(CUTOFF, 0.125f);
    EXPECT_EQ(state.pump(), 1u);
    EXPECT_EQ(state.model().value(CUTOFF), 0.125f);
    EXPECT_FALSE(audio.take()) << "host values are not sent back";

    state.handle_host(HostReload{{{CUTOFF, 0.75f}}});
    // A reload is announced by its own signal. The values are then read from the shared set and
    // not from events.
    EXPECT_TRUE(audio.take_loaded());
    EXPECT_EQ(audio.ui_value(CUTOFF), 0.75f);
    // Gain was at 1.25 and is not named in the reload, so it is back at its default of 1.
    EXPECT_EQ(audio.ui_value(GAIN), 1.f);
}

// ---- the shared cell ----

TEST(SharedCell, ReentrantBorrowIsDetectedNotPerformed) {
    auto cell = SharedCell<int>::make(1);
    // Copying the handle shares the one value and its borrow state; it does not copy the int.
    auto other = cell;  // the window's reference
    EXPECT_EQ(cell.use_count(), 2);
    {
        auto w = cell.try_borrow_mut();
        ASSERT_TRUE(w);
        **w = 2;
        // The borrow taken through one handle is visible through the other, which is what lets a
        // nested call notice it.
        EXPECT_EQ(other.use(), SharedCell<int>::Use::Writing);
        EXPECT_FALSE(other.try_borrow()) << "a reader re-entering during a write";
        EXPECT_FALSE(other.try_borrow_mut()) << "a writer re-entering during a write";
    }
    // The guard gave the borrow back at the end of the block.
    EXPECT_EQ(cell.use(), SharedCell<int>::Use::Free);
    {
        auto r1 = cell.try_borrow();
        auto r2 = other.try_borrow();
        ASSERT_TRUE(r1 && r2);
        EXPECT_EQ(**r2, 2);
        EXPECT_EQ(cell.use(), SharedCell<int>::Use::Reading);
        EXPECT_FALSE(other.try_borrow_mut()) << "no writer while reading";
        // The borrow goes over to the new guard, so there are still two readers: this one and r2.
        auto moved = std::move(*r1);
        r1.reset();  // the moved-from guard must not release the borrow
        EXPECT_FALSE(other.try_borrow_mut());
    }
    // Both readers ended with the block, so the count is back at zero and a writer gets in.
    EXPECT_TRUE(cell.try_borrow_mut());
}

TEST(SharedCell, HoldsAnEditorStateThatAHostCallbackCannotReenter) {
    auto link = std::make_unique<FakeLink>();
    FakeLink* raw = link.get();
    auto cell = SharedCell<EditorState>::make(TABLE, std::move(link));
    bool skipped = false;
    // While the state is being changed, a nested call (as a host calling back into the plug-in
    // from inside an editor operation) finds the cell in use.
    raw->host = {{GAIN, 0.5f}};
    {
        auto state = cell.try_borrow_mut();
        ASSERT_TRUE(state);
        (*state)->edit([&](Edit& e) {
            e.set(CUTOFF, 0.1f);
            // Both kinds of borrow have to fail here, within the edit. The nested caller gets an
            // empty result and can turn back, with no wait and no second access to a state that is
            // half changed.
            skipped = !cell.try_borrow_mut() && !cell.try_borrow();
        });
    }
    EXPECT_TRUE(skipped);
    // Works again because the first guard ended with its block. The queued value is still there,
    // as nothing pumped it in the meantime.
    auto state = cell.try_borrow_mut();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)->pump(), 1u) << "the skipped work is done on the next call";
}

}  // namespace
}  // namespace tapestrel
