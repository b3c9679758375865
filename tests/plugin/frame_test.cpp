// The frame with test products: id-map failures, init refusing an invalid table, and the
// product's editor view reached through the frame.
#include <gtest/gtest.h>

#include <variant>

#include "plugin/clap_frame.h"
#include "plugin/instance.h"
#include "plugin/param_ids.h"
#include "plugin/recording_product.h"
#include "product/params.h"
#include "tools/host/clap_host.h"

namespace {

using tapestrel::ParamIds;
using tapestrel::ParamSpec;

// Builds small parameter tables by id and checks how ParamIds::make judges them, then runs the
// plug-in frame on two products. bad_product has a table that make refuses, so
// ClapEntry<&bad_product> shows a failing init as well as the counting of Entry::init and
// Entry::deinit. That count lives on between tests in one process, which is why the inits here are
// balanced by deinits. The recording product supplies an instance with a real editor view, reached
// before and after p->init.
std::vector<ParamSpec> table_with_ids(std::initializer_list<uint32_t> ids) {
    std::vector<ParamSpec> t;
    uint32_t i = 0;
    for (uint32_t id : ids) {
        // Row i takes name i whatever its id, so a message that quotes a name shows which row was
        // meant. There are seven names, so a table can have at most seven ids.
        static const char* NAMES[] = {"Zero", "One", "Two", "Three", "Four", "Five", "Six"};
        t.push_back(ParamSpec::continuous(NAMES[i++], 0.f, 1.f, 0.f).with_id(id));
    }
    return t;
}

std::string error_of(const std::vector<ParamSpec>& t) {
    // make returns either the ids or a message; a table it accepts gives an empty string here.
    auto r = ParamIds::make(t);
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
}

TEST(ParamIds, DuplicateIdNamesBothRowsInIndexOrder) {
    // Id 3 stands in rows 0 and 5, which are "Zero" and "Five".
    EXPECT_EQ(error_of(table_with_ids({3, 1, 2, 4, 6, 3})),
              "params \"Zero\" and \"Five\" share id 3. Param ids must be unique");
}

TEST(ParamIds, MissingIdWinsOverDuplicates) {
    // Rows 0 and 1 share id 1, yet the message is about row 2: a missing id is reported ahead of a
    // duplicate that comes earlier.
    EXPECT_EQ(error_of(table_with_ids({1, 1, tapestrel::NO_ID, 5})),
              "param 2 (\"Two\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation "
              "and projects against it");
}

TEST(ParamIds, LookupIsBySearchNotPosition) {
    // The ids are out of order on purpose: 7 is the smallest but sits in row 1. The misses cover a
    // gap (8), a value below the smallest id (0) and the reserved invalid id.
    auto r = ParamIds::make(table_with_ids({40, 7, 19}));
    ASSERT_TRUE(std::holds_alternative<ParamIds>(r));
    const auto& ids = std::get<ParamIds>(r);
    EXPECT_EQ(ids.index(7), 1u);
    EXPECT_EQ(ids.index(19), 2u);
    EXPECT_EQ(ids.index(40), 0u);
    EXPECT_FALSE(ids.index(8));
    EXPECT_FALSE(ids.index(0));
    EXPECT_FALSE(ids.index(CLAP_INVALID_ID));
}

// A product whose table has a duplicate id.
class BadProduct final : public tapestrel::TapestrelPlugin {
public:
    const tapestrel::PluginIdentity& identity() const noexcept override {
        static const char* const features[] = {"instrument", nullptr};
        static const tapestrel::PluginIdentity who = {"test.bad", "Bad", "Tests", "1.0", features};
        return who;
    }
    std::span<const ParamSpec> params() const noexcept override { return table; }
    std::unique_ptr<tapestrel::Engine> engine(float) const override { return nullptr; }
    tapestrel::SharedCell<tapestrel::EditorState> editor_state(
        std::unique_ptr<tapestrel::EngineLink> link) const override {
        return tapestrel::SharedCell<tapestrel::EditorState>::make(params(), std::move(link));
    }
    std::string_view display_name() const noexcept override { return "Bad"; }
    // Rows 1 and 2 share id 2. params() hands out a span over this vector, so it must stay
    // unchanged while the frame uses the product.
    std::vector<ParamSpec> table = table_with_ids({1, 2, 2});
};

const tapestrel::TapestrelPlugin& bad_product() {
    // ClapEntry calls this function for its product, and the static makes the answer the same
    // object for the whole run.
    static const BadProduct p;
    return p;
}

TEST(Frame, InitRefusesAnInvalidTableWithOneStderrLine) {
    using Entry = tapestrel::ClapEntry<&bad_product>;
    ASSERT_TRUE(Entry::init("x"));
    const auto* f = static_cast<const clap_plugin_factory_t*>(Entry::get_factory("clap.plugin-factory"));
    ASSERT_NE(f, nullptr);
    tapestrel::host::HostExtensions no_log;
    no_log.log = false;  // so the message goes to standard error
    tapestrel::host::Host host(no_log);
    const clap_plugin_t* p = f->create_plugin(f, host.clap(), "test.bad");
    ASSERT_NE(p, nullptr);
    // Capturing starts after create_plugin, so the text compared below is what init alone writes.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p->init(p));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "test.bad: params \"One\" and \"Two\" share id 2. Param ids must be unique\n");
    p->destroy(p);
    Entry::deinit();
}

TEST(Frame, DeinitAtZeroDoesNothingAndFactoryComesOnDemand) {
    using Entry = tapestrel::ClapEntry<&bad_product>;
    Entry::deinit();  // reference count already 0
    EXPECT_NE(Entry::get_factory("clap.plugin-factory"), nullptr);  // built on demand before init
    ASSERT_TRUE(Entry::init("x"));
    ASSERT_TRUE(Entry::init("x"));
    // Two inits and one deinit leave the count at 1, so the factory must still answer.
    Entry::deinit();
    const auto* f = static_cast<const clap_plugin_factory_t*>(Entry::get_factory("clap.plugin-factory"));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->get_plugin_descriptor(f, 0)->id, "test.bad");
    // Brings the count back to 0 for whichever test runs next.
    Entry::deinit();
}

TEST(Frame, EditorViewIsTheProductsOverTheInstancesOwnEditorState) {
    const auto* f = testing_product::factory();
    tapestrel::host::Host host;
    const clap_plugin_t* p = f->create_plugin(f, host.clap(), "test.recording");
    ASSERT_NE(p, nullptr);
    tapestrel::Instance& inst = tapestrel::instance_of(p);
    EXPECT_EQ(tapestrel::editor_view(inst), nullptr) << "no editor state before init";
    ASSERT_TRUE(p->init(p));

    const auto view = tapestrel::editor_view(inst);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->logical_size(), (std::pair<float, float>{100.f, 50.f}));
    auto& recording = static_cast<testing_product::RecordingView&>(*view);
    {
        // While this borrow is held, the instance's own handle must report Writing; a separate
        // copy would not notice it. The inner block ends before the instance is destroyed.
        auto seen = recording.state.try_borrow_mut();
        ASSERT_TRUE(seen);
        EXPECT_EQ(inst.main->editor.use(), tapestrel::SharedCell<tapestrel::EditorState>::Use::Writing)
            << "the view shares the instance's editor state, not a copy";
    }
    p->destroy(p);
}

TEST(Frame, AProductWithoutAnEditorGivesNoView) {
    const std::vector<float> defaults(3, 0.f);
    const auto state = bad_product().editor_state(
        std::make_unique<tapestrel::EditorEnd>(tapestrel::bridge(defaults, 3, 16).editor));
    EXPECT_EQ(bad_product().editor_view(state), nullptr) << "the default of a product that offers none";
}

}  // namespace
