// The host link between the editor's end of the bridge, the host's output events and the engine.
#include "plugin/link.h"

#include <gtest/gtest.h>

#include "product/params.h"
#include "tools/host/clap_host.h"
#include "recording_product.h"

namespace {

using tapestrel::EngineEvent;
using tapestrel::ParamIndex;
using namespace tapestrel::host;
using testing_product::EngineCall;
using testing_product::RecordingEngine;

// Holds both ends of one bridge on a single thread: a test sends through `ui`, calls forward_edits
// on `link`, and then looks at what arrived in `out` and in `engine`.
class LinkTest : public ::testing::Test {
protected:
    LinkTest() {
        std::vector<float> defaults;
        for (const auto& p : bramlet::PARAMS) defaults.push_back(p.default_value);
        // 117 is the number of parameters; 1024 is the queue capacity that the replay test exceeds
        // by one event.
        auto ends = tapestrel::bridge(defaults, 117, 1024);
        ui = std::make_unique<tapestrel::EditorEnd>(std::move(ends.editor));
        link = std::make_unique<tapestrel::HostLink>(std::move(ends.audio));
    }
    // Host events as text: V<id>=<value>, B<id>, E<id>.
    std::string host_events() const {
        std::string s;
        for (size_t i = 0; i < out.size(); ++i) {
            const auto* h = out.at(i);
            EXPECT_EQ(h->time, 0u);
            EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
            if (h->type == CLAP_EVENT_PARAM_VALUE) {
                // The cast relies on the type checked just above and on the header being the first
                // member of the CLAP event structs.
                const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
                EXPECT_EQ(v->cookie, nullptr);
                EXPECT_EQ(v->note_id, -1);
                EXPECT_EQ(v->port_index, -1);
                EXPECT_EQ(v->channel, -1);
                EXPECT_EQ(v->key, -1);
                char buf[64];
                // %g drops trailing zeros, so 0.25f reads as 0.25 and the expected strings stay
                // short.
                std::snprintf(buf, sizeof buf, "V%u=%g ", v->param_id, v->value);
                s += buf;
            } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
                const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
                s += (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "B" : "E") + std::to_string(g->param_id) + " ";
            }
        }
        return s;
    }
    // Counts parameter calls alone, so other kinds of recorded calls do not disturb the totals.
    size_t engine_sets() const {
        return static_cast<size_t>(std::count_if(engine.calls.begin(), engine.calls.end(),
                                                 [](const EngineCall& c) { return c.kind == EngineCall::SetParam; }));
    }

    std::unique_ptr<tapestrel::EditorEnd> ui;
    std::unique_ptr<tapestrel::HostLink> link;
    OutputEvents out;
    RecordingEngine engine{48000.f};
};

TEST_F(LinkTest, EditsBecomeValueEventsInsideGestures) {
    ui->send(EngineEvent::gesture_begin(ParamIndex{13}));
    ui->send(EngineEvent::param_changed(ParamIndex{13}, 0.25f));
    ui->send(EngineEvent::gesture_begin(ParamIndex{13}));  // already open: nothing
    ui->send(EngineEvent::param_changed(ParamIndex{13}, 0.5f));
    ui->send(EngineEvent::gesture_end(ParamIndex{13}));
    ui->send(EngineEvent::gesture_end(ParamIndex{13}));  // no open gesture: nothing
    // Page and preset notices are for the plug-in's own use; they must leave no trace in the
    // host's list.
    ui->send(EngineEvent::page_shown(0, 2));
    ui->send(EngineEvent::preset_loaded());
    link->forward_edits(bramlet::PARAMS, out.clap(), &engine);
    // Host ids are the index plus one, so index 13 appears as 14. Both values lie inside a single
    // begin and end pair.
    EXPECT_EQ(host_events(), "B14 V14=0.25 V14=0.5 E14 ");
    // Must hold before calls[1] is read below. Two sets for two edits also shows that the gestures
    // set nothing.
    ASSERT_EQ(engine_sets(), 2u);
    EXPECT_EQ(engine.calls[1].value, 0.5f);
    EXPECT_EQ(link->end().cached(13), 0.5f);
}

// Passing no engine must still send the value to the host and store it, so that an engine created
// later can be seeded with it.
TEST_F(LinkTest, MainThreadVariantHasNoEngineButKeepsTheCache) {
    ui->send(EngineEvent::param_changed(ParamIndex{28}, 1.5f));
    link->forward_edits(bramlet::PARAMS, out.clap(), nullptr);
    EXPECT_EQ(host_events(), "V29=1.5 ");
    EXPECT_EQ(link->end().seed(28), 1.5f);
}

TEST_F(LinkTest, ReplayResendsEverythingAndClosesOpenGestures) {
    // Forwarded before the overflow, so the link already holds this gesture open when the replay
    // starts.
    ui->send(EngineEvent::gesture_begin(ParamIndex{3}));
    link->forward_edits(bramlet::PARAMS, out.clap(), &engine);
    // Empties both records, so the counts below come from the replay alone.
    out.clear();
    engine.calls.clear();
    // Fill the queue past its capacity: one event is lost and the replay flag is set.
    for (int i = 0; i < 1025; ++i) ui->send(EngineEvent::param_changed(ParamIndex{0}, static_cast<float>(i % 5)));
    EXPECT_EQ(ui->overflow_count(), 1u);
    link->forward_edits(bramlet::PARAMS, out.clap(), &engine);
    // 117 parameter values plus the one gesture end for index 3.
    ASSERT_EQ(out.size(), 118u);
    // The replay goes through the parameters in index order, giving ids 1 to 117, whatever was
    // still in the queue.
    for (uint32_t i = 0; i < 117; ++i) {
        ASSERT_EQ(out.at(i)->type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(reinterpret_cast<const clap_event_param_value_t*>(out.at(i))->param_id, i + 1);
    }
    // The end comes after the last value, and its id 4 is index 3 plus one.
    EXPECT_EQ(out.at(117)->type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(reinterpret_cast<const clap_event_param_gesture_t*>(out.at(117))->param_id, 4u);
    EXPECT_EQ(engine_sets(), 117u);
    EXPECT_FALSE(link->gesture_open(3));
}

TEST_F(LinkTest, LoadSendsNothingToTheHostButEverythingToTheEngine) {
    // An edit still queued when the load happens must not reach the host either.
    ui->send(EngineEvent::param_changed(ParamIndex{5}, 0.f));
    std::vector<float> values(117, 0.f);
    values[28] = 0.75f;
    ui->load(values);
    link->forward_edits(bramlet::PARAMS, out.clap(), &engine);
    EXPECT_EQ(host_events(), "");
    // One set per parameter: the queued edit does not add a 118th.
    EXPECT_EQ(engine_sets(), 117u);
    EXPECT_EQ(link->end().cached(28), 0.75f);
}

TEST_F(LinkTest, RefusedHostEventsAreIgnored) {
    out.refuse = true;
    ui->send(EngineEvent::param_changed(ParamIndex{1}, 2.f));
    link->forward_edits(bramlet::PARAMS, out.clap(), &engine);
    // The engine must get the value even though the host's list turned the event down.
    EXPECT_EQ(engine_sets(), 1u);
    link->forward_edits(bramlet::PARAMS, nullptr, &engine);  // no output list at all
}

}  // namespace
