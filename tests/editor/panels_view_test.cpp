// Panels in the editor view over a faceplate of drop-downs: the drop-down field and its value
// menu, the Save As dialog the save commands open, and what every panel draws at the zoom steps
// and display scales (inside its rectangle, with crisp one-device-pixel outlines).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/dialogs.h"
#include "editor/dropdown.h"
#include "editor/editor_view.h"
#include "editor/table.h"
#include "editor/tip.h"
#include "fake_editor.h"
#include "full_repaint.h"
#include "small_faceplate.h"

namespace tapestrel {
namespace {

using testing::RecordingLink;
using Kind = Reply::Kind;

// Twenty choices are more than the twelve rows a menu shows at most, so a menu over this list
// never shows them all at once.
constexpr std::array<std::string_view, 20> WAVES = {
    "Sine",  "Triangle", "Saw",   "Square", "Pulse 25", "Pulse 10", "Noise", "Formant A", "Formant B", "Bell",
    "Organ", "Reed",     "Glass", "Choir",  "Metal",    "Hollow",   "Buzz",  "Sub",       "Vox",       "Wide Saw"};
constexpr std::array<std::string_view, 3> RANGES = {"Low", "Mid", "High"};
// The values are indices into DROP_TABLE, so the two must keep the same order. The numbers given
// to with_id are separate from these indices.
enum DropParam : uint32_t { WAVE, RANGE };
// The last argument is the starting choice: index 2 for Wave, which the tests rely on as the value
// before any edit, and index 0 for Range.
const ParamSpec DROP_TABLE[] = {ParamSpec::stepped("Wave", WAVES, 2).with_id(1),
                                ParamSpec::stepped("Range", RANGES, 0).with_id(2)};

// The order here is shared by DROP_CONTROLS, which is indexed by these values, and by
// drop_bindings(). A new control needs an entry at the same place in all three.
enum DropControl : uint16_t { WAVE_MENU, LOW_MENU, RIGHT_MENU, SAVE_AS, SAVE };
// The positions matter to the placement test. "low" ends at y = 188 in a window 200 high, which
// leaves no room for a menu below it, and "range" ends at x = 290 in a window 300 wide.
const Control DROP_CONTROLS[] = {
    {{20, 20, 80, 18}, "wave", nullptr, ControlKind::of(ControlTag::Dropdown), {WAVE_MENU}, {}},
    {{20, 170, 80, 18}, "low", nullptr, ControlKind::of(ControlTag::Dropdown), {LOW_MENU}, {}},
    {{250, 60, 40, 18}, "range", nullptr, ControlKind::of(ControlTag::Dropdown), {RIGHT_MENU}, {}},
    {{150, 20, 40, 14}, "saveas", nullptr, ControlKind::of(ControlTag::Action), {SAVE_AS}, {}},
    {{150, 40, 40, 14}, "save", nullptr, ControlKind::of(ControlTag::Action), {SAVE}, {}},
};
const Layout DROP_LAYOUT{DROP_CONTROLS, {}, 300.f, 200.f};

// One binding for each control, in control order. The first two drop-downs both drive WAVE, so
// they show the same choice.
std::vector<std::unique_ptr<Binding>> drop_bindings() {
    std::vector<std::unique_ptr<Binding>> b;
    b.push_back(std::make_unique<ParamDropDown>(WAVE));
    b.push_back(std::make_unique<ParamDropDown>(WAVE));
    b.push_back(std::make_unique<ParamDropDown>(RANGE));
    b.push_back(std::make_unique<PresetCommand>(PresetCommand::Command::SaveAs));
    b.push_back(std::make_unique<PresetCommand>(PresetCommand::Command::Save));
    return b;
}

RawInput down(Point p, double t) { return {raw::PointerDown{{}, p, PointerButton::primary()}, t}; }
RawInput up(Point p, double t) { return {raw::PointerUp{{}, p, PointerButton::primary()}, t}; }
Point centre(const Rect& r) { return {r.x + r.w / 2.f, r.y + r.h / 2.f}; }

class DropDowns : public ::testing::Test {
protected:
    DropDowns() {
        auto link = std::make_unique<RecordingLink>();
        link_ = link.get();
        state_ = std::make_unique<EditorState>(DROP_LAYOUT, DROP_TABLE, drop_bindings(), std::move(link));
        // Gives the session an in-memory store, so the save commands have somewhere to write and a
        // test can ask whether a preset exists.
        state_->set_presets(std::make_unique<MemoryStore>(), {});
        view_ = std::make_unique<EditorView>(*state_,
                                             std::make_unique<EmbeddedRaster>(pngs_, ColorF{0.1f, 0.1f, 0.1f, 1.f}));
        frame_ = *Surface::create(300, 200);
        view_->render(*state_, frame_);
        // Drops whatever was sent during set-up, so a test can compare the whole list with the
        // events of its own gesture.
        link_->sent.clear();
    }
    ~DropDowns() override { view_->close(*state_); }

    // Each half moves the fixture's clock on by 50, so event times keep rising across a test: the
    // first click goes down at 50 and up at 100.
    void click(Point p) {
        view_->handle(*state_, down(p, t_ += 50.0));
        view_->handle(*state_, up(p, t_ += 50.0));
    }
    void click(DropControl c) { click(centre(DROP_CONTROLS[c].rect)); }
    /// The top panel, which must be a list.
    List& top_list() {
        auto top = view_->top_panel();
        EXPECT_TRUE(top);
        auto p = top->try_borrow_mut();
        // The borrow ends on return, so the view can borrow the panel again when input arrives.
        // Use the reference only while that panel is open. A top panel of another type makes the
        // cast throw std::bad_cast.
        return dynamic_cast<List&>(***p);
    }
    /// The frame after a render equals a full repaint.
    ::testing::AssertionResult frame_is_full() { return testing::frame_is_full(*view_, *state_, frame_); }

    EmbeddedPngs pngs_{};
    RecordingLink* link_ = nullptr;
    std::unique_ptr<EditorState> state_;
    std::unique_ptr<EditorView> view_;
    Surface frame_;
    double t_ = 0.0;
};

TEST_F(DropDowns, EveryDropDownIsDrawnByADropDownFieldWithItsParametersLabels) {
    for (DropControl c : {WAVE_MENU, LOW_MENU, RIGHT_MENU}) {
        auto* field = dynamic_cast<DropDownField*>(&const_cast<Compositor&>(view_->compositor()).widget(ControlId{c}));
        ASSERT_NE(field, nullptr) << c;
        EXPECT_EQ(field->labels().size(), c == RIGHT_MENU ? 3u : 20u);
    }
    // The index stays within the list even for odd states: a value of 1.7 gives the last of 20
    // entries, 19, and zero steps give index 0.
    const struct {
        float value;
        uint16_t steps;
        size_t index;
    } cases[] = {{0.f, 20, 0}, {1.f, 20, 19}, {0.5f, 3, 1}, {0.49f, 20, 9}, {1.7f, 20, 19}, {0.3f, 0, 0}};
    for (const auto& c : cases) {
        WidgetState s;
        s.value = c.value;
        s.steps = c.steps;
        EXPECT_EQ(DropDownField::shown_index(s), c.index) << c.value << " of " << c.steps;
    }
}

TEST_F(DropDowns, AClickOpensTwelveRowsOfChoicesAndChoosingOneIsAGestureThatClosesTheMenu) {
    click(WAVE_MENU);
    ASSERT_EQ(view_->panel_count(), 1u);
    List& menu = top_list();
    EXPECT_EQ(menu.items().size(), 20u);
    const Rect r = menu.rect();
    // The menu starts at y = 40 and eight rows make it 150 high, ending at 190. A ninth row would
    // end at 208, past the window's 200.
    EXPECT_FLOAT_EQ(r.h, 18.f * 8 + 6.f) << "as many as fit below the control";
    EXPECT_FLOAT_EQ(r.y, 20.f + 18.f + 2.f);
    EXPECT_GE(r.w, 80.f);
    EXPECT_EQ(menu.selected(), 2u) << "the current choice";
    EXPECT_TRUE(frame_is_full());

    // Moves the selection only; the model changes when Enter chooses the row. The reference to the
    // menu must not be used after that, because choosing closes it.
    menu.with_selected(7);
    view_->handle(*state_, {raw::KeyChange{Key::ENTER, {}, true}, t_ += 10.0});
    EXPECT_EQ(view_->panel_count(), 0u);
    EXPECT_EQ(state_->model().value(WAVE), 7.f);
    // The exact list shows that opening the menu sent nothing and that the choice is one complete
    // gesture, with the value sent as the row's index.
    EXPECT_EQ(link_->sent, (std::vector<EngineEvent>{EngineEvent::gesture_begin(ParamIndex{WAVE}),
                                                     EngineEvent::param_changed(ParamIndex{WAVE}, 7.f),
                                                     EngineEvent::gesture_end(ParamIndex{WAVE})}));
    // Closing has to damage the area the menu covered, or its pixels would remain in the frame.
    EXPECT_TRUE(frame_is_full());
}

TEST_F(DropDowns, MenuSizeAndPlacementFollowTheControlAndTheWindow) {
    const float scale = 1.f;
    auto at = [&](DropControl c) { return state_->layout().controls[c].rect; };
    // Here the menus are built directly from a state and a rectangle, without a view, so size and
    // position are checked apart from input.
    const auto tall = dropdown::menu(*state_, at(WAVE_MENU), WAVE, scale);
    EXPECT_EQ(tall->items().size(), 20u);

    // A faceplate tall enough shows 12 rows.
    const Control big_controls[] = {
        {{20, 20, 80, 18}, "wave", nullptr, ControlKind::of(ControlTag::Dropdown), {0}, {}}};
    // All twenty rows would need 18 x 20 + 6 = 366 and would fit in a height of 600, so the
    // expected 222 shows the limit of twelve rows and not a lack of room.
    const Layout big{big_controls, {}, 300.f, 600.f};
    std::vector<std::unique_ptr<Binding>> b;
    b.push_back(std::make_unique<ParamDropDown>(WAVE));
    EditorState tall_state(big, DROP_TABLE, std::move(b), std::make_unique<RecordingLink>());
    EXPECT_FLOAT_EQ(dropdown::menu(tall_state, big_controls[0].rect, WAVE, scale)->rect().h, 18.f * 12 + 6.f);

    const auto low = dropdown::menu(*state_, at(LOW_MENU), WAVE, scale);
    // The menu's bottom edge is at 168, two above the control. Eight rows put its top at 18; a
    // ninth would bring it to 0, the very edge of the window.
    EXPECT_FLOAT_EQ(low->rect().y + low->rect().h, 170.f - 2.f) << "above a control near the bottom";
    EXPECT_FLOAT_EQ(low->rect().h, 18.f * 8 + 6.f);

    const auto right = dropdown::menu(*state_, at(RIGHT_MENU), RANGE, scale);
    const Lettering l = Lettering::shared();
    const float widest = l.text->width(*l.face, "High", 11.f, scale);
    // The menu is as wide as its longest label plus 26, but never narrower than the control, which
    // is 40 wide.
    EXPECT_FLOAT_EQ(right->rect().w, std::max(widest + 26.f, 40.f));
    // The menu lines up with the control's left edge at 250 while it is at most 48 wide. A wider
    // one moves left so that its right edge stays at 298.
    EXPECT_FLOAT_EQ(right->rect().x, std::min(250.f, 300.f - 2.f - right->rect().w));
    EXPECT_FLOAT_EQ(right->rect().h, 18.f * 3 + 6.f);
}

TEST_F(DropDowns, EscapeClosesOnlyTheTopPanelAndAPressOutsideReachesNoControl) {
    click(WAVE_MENU);
    // The confirmation lies over the open menu. Its callback is not meant to run here, since
    // Escape dismisses it without a choice.
    view_->push_panel(*state_, std::make_unique<Confirm>(Rect{100, 100, 180, 60}, "Sure?", "Yes",
                                                         [](EditorAccess&) { return Reply::close(); }));
    view_->handle(*state_, {raw::KeyChange{Key::ESCAPE, {}, true}, t_ += 10.0});
    EXPECT_EQ(view_->panel_count(), 1u);
    // The centre of this button is at y = 27, above the menu's top edge at 40, so the press counts
    // as outside. A panel count of 0 also shows that no dialog was opened by it.
    click(SAVE_AS);  // outside the menu: closes it, and the save command does not see the press
    EXPECT_EQ(view_->panel_count(), 0u);
    EXPECT_EQ(state_->model().value(WAVE), 2.f);
    EXPECT_TRUE(frame_is_full());
}

TEST_F(DropDowns, SaveAsOpensACentredDialogAndSaveDoesWithoutAUserPlace) {
    click(SAVE_AS);
    ASSERT_EQ(view_->panel_count(), 1u);
    // The window is 300 x 200, so the limits of 520 and 320 do not come into play: 300 - 16 = 284
    // and 200 - 16 = 184, which leaves a margin of 8 on each side.
    EXPECT_EQ(view_->top_panel_rect(), (Rect{8, 8, 284, 184})) << "min(window - 16, 520) x min(window - 16, 320)";
    EXPECT_TRUE(view_->takes_text());
    EXPECT_TRUE(frame_is_full());
    // Leaves the dialog without saving, so the session still has no user place when Save is
    // clicked next.
    view_->handle(*state_, {raw::KeyChange{Key::ESCAPE, {}, true}, t_ += 10.0});

    click(SAVE);
    ASSERT_EQ(view_->panel_count(), 1u) << "no user place yet";
    // The keys arrive one at a time, and the saved name must be exactly "Pad": typing replaces the
    // suggested name instead of adding to it.
    for (char32_t c : std::u32string_view(U"Pad"))
        view_->handle(*state_, {raw::KeyChange{Key{c}, {}, true}, t_ += 10.0});
    view_->handle(*state_, {raw::KeyChange{Key::ENTER, {}, true}, t_ += 10.0});
    EXPECT_EQ(view_->panel_count(), 0u);
    EXPECT_EQ(state_->session().name, "Pad");
    // A user place without a folder is the root, which is where the store is asked for the preset
    // below.
    EXPECT_EQ(state_->session().place, Place::user(std::nullopt));
    EXPECT_EQ(state_->session().status, "Saved “Pad”");
    EXPECT_TRUE(state_->store()->exists(PresetPath::root("Pad")));
    EXPECT_TRUE(frame_is_full());

    click(SAVE);
    EXPECT_EQ(view_->panel_count(), 0u) << "a preset with a user place is saved where it is";
}

/// A clipboard holding a fixed text, or none.
struct HeldText final : ClipboardSource {
    explicit HeldText(std::optional<std::string> t) : held(std::move(t)) {}
    // Returns a copy and keeps the text, so the same clipboard can be pasted from repeatedly.
    std::optional<std::string> text() override { return held; }
    std::optional<std::string> held;
};

TEST_F(DropDowns, APasteTakesTheTextOfTheClipboardTheWindowInstalled) {
    click(SAVE_AS);
    // Looks the panel up anew on each call and gives up its borrow on return, so the view is free
    // to change the dialog at the next paste.
    auto name = [&] {
        auto top = view_->top_panel();
        auto p = top->try_borrow();
        return dynamic_cast<const SaveAs&>(***p).name().text();
    };
    Modifiers command;
    // Both modifiers are set, so the shortcut is recognised whichever of the two it is read from.
    command.command = command.control = true;
    const RawInput paste{raw::KeyChange{Key{'v'}, command, true}, 0.0};
    view_->handle(*state_, paste);
    EXPECT_EQ(name(), "New Preset") << "no clipboard source";
    state_->set_clipboard(std::make_unique<HeldText>(std::nullopt));
    view_->handle(*state_, paste);
    EXPECT_EQ(name(), "New Preset") << "no text on the clipboard";
    state_->set_clipboard(std::make_unique<HeldText>("Warm\tPad"));
    view_->handle(*state_, paste);
    // The tab becomes a space, because the name is a single line, and the pasted text replaces the
    // suggested name as a whole.
    EXPECT_EQ(name(), "Warm Pad");
    EXPECT_TRUE(frame_is_full());
    view_->handle(*state_, {raw::KeyChange{Key::ENTER, {}, true}, t_ += 10.0});
    EXPECT_EQ(state_->session().name, "Warm Pad");
}

// ---- what panels draw ----

const ParamSpec PIXEL_TABLE[] = {ParamSpec::toggle("On", true), ParamSpec::stepped("Wave", WAVES, 3),
                                 ParamSpec::continuous("Depth", -1.f, 1.f, 0.3f).with_taper(Taper::bipolar())};

/// Each kind of panel, at awkward positions: every edge on an odd logical pixel.
std::vector<std::unique_ptr<Panel>> every_panel(testing::FakeEditor& editor) {
    std::vector<std::unique_ptr<Panel>> panels;
    auto list = std::make_unique<List>(Rect{11, 13, 101, 97}, std::vector<std::string>(WAVES.begin(), WAVES.end()),
                                       List::Action{});
    // A list 97 high has room for about five rows, (97 - 6) / 18, so row 6 lies beyond the first
    // screenful.
    list->with_selected(6);
    panels.push_back(std::move(list));
    std::vector<Row> rows;
    // The numbers in the toggle, choice and value cells are indices into PIXEL_TABLE, so the
    // editor passed in has to be built over that table.
    for (int i = 0; i < 4; ++i)
        rows.push_back(Row{{cell::Toggle{0}, cell::Label{"Slot " + std::to_string(i)}, cell::Choice{1}, cell::Value{2},
                            cell::Action{"\u00d7", nullptr}}});
    auto table = std::make_unique<Table>(
        Rect{121, 13, 251, 71}, std::vector<Column>{{"On", 25}, {"#", 41}, {"Wave", 81}, {"Depth", 81}, {"", 21}},
        std::move(rows), editor);
    table->with_close_box();
    panels.push_back(std::move(table));
    panels.push_back(std::make_unique<Confirm>(Rect{121, 101, 259, 73}, "Replace “A very long name that runs off”?",
                                               "Replace", nullptr));
    auto save = std::make_unique<SaveAs>(Rect{11, 121, 281, 131}, "An overlong preset name", std::nullopt,
                                         std::vector<std::string>{}, 400, 300,
                                         [](std::string, std::optional<std::string>, EditorAccess&) -> Result<Reply> {
                                             // The callback refuses every save, so the dialog has
                                             // a long error message to show.
                                             return fail("something went wrong with a long message");
                                         });
    // Saving before the panel is handed over puts the failure into the dialog, so the pixel test
    // draws it in that state.
    save->save(editor);
    panels.push_back(std::move(save));
    panels.push_back(std::make_unique<TextField>(Rect{301, 201, 61, 21}, "Text running past the field's end"));
    return panels;
}

class PanelPixels : public ::testing::TestWithParam<float> {};

/// Nothing drawn outside `r`; across the top edge in the middle and the left edge below the
/// corner: transparent, then exactly one opaque outline pixel, then the panel's fill.
void expect_inside_with_crisp_outline(const Surface& dst, const Rect& r, float s) {
    const IRect inside = r.to_physical(s);
    // The surface starts out transparent, so any pixel that is not 0 was drawn. FAIL returns from
    // this function at the first stray pixel, and the outline checks are then skipped.
    for (int32_t y = 0; y < dst.height(); ++y)
        for (int32_t x = 0; x < dst.width(); ++x)
            if (dst.pixel(x, y) != 0 && !(x >= inside.x && x < inside.right() && y >= inside.y && y < inside.bottom()))
                FAIL() << "drawn outside " << r << " at " << x << "," << y;
    const Theme theme = Theme::defaults();
    // The theme's surface colour with full alpha, as the pixel just inside the outline must be
    // opaque.
    const Color fill{theme.surface.r, theme.surface.g, theme.surface.b, 255};
    // Walks inward from the given start to the first drawn pixel and takes that as the outline. An
    // edge lying between device pixels would show up as a partly transparent first pixel or as a
    // second pixel that is not yet the fill.
    auto edge = [&](int32_t x, int32_t y, int32_t dx, int32_t dy, const char* which) {
        while (dst.pixel(x, y) == 0) x += dx, y += dy;
        const Color outline = dst.rgba_at(x, y);
        EXPECT_EQ(outline.a, 255) << which << " outline of " << r << " is not a whole pixel";
        EXPECT_NE(outline, fill) << which << " of " << r;
        EXPECT_EQ(dst.rgba_at(x + dx, y + dy), fill) << which << " outline of " << r << " spreads";
    };
    edge(static_cast<int32_t>((r.x + r.w / 2.f) * s), inside.y, 0, 1, "top");
    // Starts four logical pixels below the top edge to stay clear of the corner. With r.y = 13 at
    // scale 1.25 that is ceil(16.25) + 5 = 22.
    edge(inside.x, static_cast<int32_t>(std::ceil(r.y * s) + 4.f * s), 1, 0, "left");
}

TEST_P(PanelPixels, StayInsideTheirRectanglesWithCrispOutlines) {
    const float s = GetParam();
    testing::FakeEditor editor(PIXEL_TABLE);
    for (auto& panel : every_panel(editor)) {
        // Each panel gets a fresh surface, because their rectangles overlap and pixels of one
        // would count as stray for another. At scale 1.25 it measures 500 x 375.
        Surface dst = *Surface::create(static_cast<int32_t>(400 * s), static_cast<int32_t>(300 * s));
        panel->draw(dst, Transform::scale(s, s), editor);
        expect_inside_with_crisp_outline(dst, panel->rect(), s);
    }
    // The control's rectangle sits at fractional coordinates, so the tip cannot get crisp edges
    // just by copying its position.
    Tip tip("Depth  0.30", Rect{151.3f, 40.7f, 29, 29}, Lettering::shared(), 400, 300, s);
    Surface dst = *Surface::create(static_cast<int32_t>(400 * s), static_cast<int32_t>(300 * s));
    tip.draw(dst, Transform::scale(s, s));
    expect_inside_with_crisp_outline(dst, tip.rect(), s);
}

// The scale is multiplied by 100 because a test name cannot contain a dot: 1.25 becomes
// "scale125".
INSTANTIATE_TEST_SUITE_P(Scales, PanelPixels, ::testing::Values(1.f, 1.25f, 1.5f, 2.f), [](const auto& scale) {
    return "scale" + std::to_string(static_cast<int>(scale.param * 100));
});

}  // namespace
}  // namespace tapestrel
