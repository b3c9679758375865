// The drop target against a drag source on a second connection: what it offers decides the
// status answer, a drop brings the dropped list over the selection, and every drag is finished.
#include "native/xdnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "x_session.h"

namespace tapestrel::x11 {
namespace {

using testing::Answer;

// The target window's origin on the root is (130, 70).
constexpr int16_t ROOT_X = 200, ROOT_Y = 110;
// Root coordinates less the target's origin on the root: 200 - 130 = 70 and 110 - 70 = 40.
// Changing any of the window offsets or ROOT_X and ROOT_Y means recomputing these.
constexpr int32_t LOCAL_X = 70, LOCAL_Y = 40;

// Plays the drag source on `peer` while `drop_target_` lives on `app`. The enter, position and
// drop helpers only send. Events are handled when `next` or `settle` pumps both connections, and
// the two handlers then record what each side saw in the vectors and counters that the tests
// check.
class DropTargetTest : public testing::XSession {
protected:
    void SetUp() override {
        XSession::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code below would go on with connections that may be null.
        if (HasFatalFailure()) return;
        enter_ = atom(peer, "XdndEnter");
        position_ = atom(peer, "XdndPosition");
        status_ = atom(peer, "XdndStatus");
        leave_ = atom(peer, "XdndLeave");
        drop_ = atom(peer, "XdndDrop");
        finished_ = atom(peer, "XdndFinished");
        selection_ = atom(peer, "XdndSelection");
        copy_ = atom(peer, "XdndActionCopy");
        uri_list_ = atom(peer, "text/uri-list");
        // The peer must own the selection before any drop, since the server sends conversion
        // requests to the owner. The sync makes sure the ownership is in place before the other
        // connection acts, as requests on two connections have no order between them.
        xcb_set_selection_owner(peer, peer_window, selection_, XCB_CURRENT_TIME);
        sync(peer);
        drop_target_ = std::make_unique<DropTarget>(app, target);
        on_app_ = [this](const xcb_generic_event_t& e) {
            bool consumed = true;
            // An event may be consumed without producing a drop, so results and the consumed count
            // are kept apart.
            if (auto dropped = drop_target_->handle(&e, consumed)) drops_.push_back(*dropped);
            (consumed ? consumed_ : ignored_) += 1;
        };
        on_peer_ = [this](const xcb_generic_event_t& e) {
            // The server sets the top bit of the type on events that come from xcb_send_event.
            // Masking it lets a sent client message, 33 | 0x80 = 161, compare equal to
            // XCB_CLIENT_MESSAGE, 33.
            const uint8_t kind = e.response_type & 0x7f;
            if (kind == XCB_CLIENT_MESSAGE) {
                // Stored as a copy, because `pump` and `settle` free the event as soon as the
                // handler returns.
                messages_.push_back(reinterpret_cast<const xcb_client_message_event_t&>(e));
            } else if (kind == XCB_SELECTION_REQUEST) {
                const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(e);
                requests_.push_back(request);
                // Uses `answer_` as it stands when the request arrives, so a test sets it before
                // pumping for the drop's result. Left empty, it makes the source refuse.
                answer_request(request, answer_);
            }
        };
    }

    void enter(const std::vector<std::string>& slots, uint32_t version = 5, bool more = false) {
        // The version sits in the top byte and bit 0 says that more types are listed in a
        // property: version 5 with `more` gives 0x05000001. The message has room for three types,
        // so unused slots stay 0 and names after the third are not sent.
        std::array<uint32_t, 5> data{peer_window, (version << 24) | (more ? 1u : 0u), 0, 0, 0};
        for (size_t i = 0; i < slots.size() && i < 3; ++i) data[2 + i] = atom(peer, slots[i]);
        send_message(target, enter_, data);
    }
    // Packs x into the high and y into the low 16 bits, so (200, 110) becomes 0x00C8006E. Going
    // through uint16_t first keeps the sign bits of a negative y out of the x half.
    void position(int16_t x, int16_t y) {
        send_message(target, position_,
                     {peer_window, 0, (uint32_t(uint16_t(x)) << 16) | uint16_t(y), XCB_CURRENT_TIME, copy_});
    }
    // The time travels in the third data word. The first test expects the same value back as the
    // time of the selection request.
    void drop(uint32_t time) { send_message(target, drop_, {peer_window, 0, time, 0, 0}); }

    /// Waits for the next client message of `type` to the source.
    std::optional<xcb_client_message_event_t> next(xcb_atom_t type) {
        // Only messages that arrive after this point count. If an earlier pump already took in the
        // reply, this waits for another one and gives nothing after the timeout, so call it once
        // after each message whose reply matters.
        const size_t seen = count(type);
        if (!pump(on_app_, on_peer_, [&] { return count(type) > seen; })) return std::nullopt;
        // Searches from the back so that a second drag in the same test gets its own reply and not
        // the first drag's.
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
            if (it->type == type) return *it;
        return std::nullopt;
    }
    size_t count(xcb_atom_t type) const {
        size_t n = 0;
        for (const auto& m : messages_) n += m.type == type;
        return n;
    }
    /// Checks a status or finished message: addressed to the source, from the target, and
    /// whether it accepts (with the copy action in `action_slot`) or not (no action).
    void expect_answer(const xcb_client_message_event_t& m, bool accepted, int action_slot) {
        EXPECT_EQ(m.window, peer_window);
        EXPECT_EQ(m.format, 32);
        EXPECT_EQ(m.data.data32[0], target);
        EXPECT_EQ(m.data.data32[1] & 1u, accepted ? 1u : 0u);
        // The action's place depends on the message: word 4 in a status, word 2 in a finished
        // message, which is why callers pass the slot.
        EXPECT_EQ(m.data.data32[action_slot], accepted ? copy_ : xcb_atom_t{XCB_ATOM_NONE});
    }

    xcb_atom_t enter_{}, position_{}, status_{}, leave_{}, drop_{}, finished_{}, selection_{}, copy_{}, uri_list_{};
    std::unique_ptr<DropTarget> drop_target_;
    Handler on_app_, on_peer_;
    std::optional<Answer> answer_;
    std::vector<xcb_client_message_event_t> messages_;
    std::vector<xcb_selection_request_event_t> requests_;
    std::vector<Dropped> drops_;
    int consumed_ = 0, ignored_ = 0;
};

TEST_F(DropTargetTest, DropOfUriListGivesLocalPathsAtWindowPosition) {
    // Lets the server process what the drop target's constructor sent on `app` before the peer
    // reads the property over its own connection.
    sync(app);
    xcb_get_property_reply_t* aware = xcb_get_property_reply(
        peer, xcb_get_property(peer, 0, target, atom(peer, "XdndAware"), XCB_ATOM_ATOM, 0, 1), nullptr);
    ASSERT_NE(aware, nullptr);
    ASSERT_EQ(xcb_get_property_value_length(aware), 4);
    EXPECT_EQ(*static_cast<const uint32_t*>(xcb_get_property_value(aware)), 5u);
    std::free(aware);

    // Three entries, two of them local: %20 must be decoded to a space, the http entry skipped and
    // the localhost host name removed, which leaves /tmp/a b.txt and /tmp/c.
    answer_ = Answer{uri_list_, "file:///tmp/a%20b.txt\r\nhttp://x/y\r\nfile://localhost/tmp/c\r\n"};
    send_message(target, atom(peer, "WM_PROTOCOLS"), {1, 2, 3, 4, 5});  // not part of a drag
    enter({"text/plain", "text/uri-list"});
    position(ROOT_X, ROOT_Y);
    const auto status = next(status_);
    ASSERT_TRUE(status);
    expect_answer(*status, true, 4);

    drop(4242);
    const auto finished = next(finished_);
    ASSERT_TRUE(finished);
    expect_answer(*finished, true, 2);

    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].requestor, target);
    EXPECT_EQ(requests_[0].selection, selection_);
    EXPECT_EQ(requests_[0].target, uri_list_);
    EXPECT_EQ(requests_[0].time, 4242u);
    ASSERT_EQ(drops_.size(), 1u);
    EXPECT_EQ(drops_[0].paths, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/c"}));
    EXPECT_EQ(drops_[0].x, LOCAL_X);
    EXPECT_EQ(drops_[0].y, LOCAL_Y);
    EXPECT_EQ(property_type(target, requests_[0].property), XCB_ATOM_NONE) << "the dropped list stays on the window";
    EXPECT_EQ(ignored_, 1);   // the foreign client message
    EXPECT_EQ(consumed_, 4);  // enter, position, drop and the selection's answer
}

TEST_F(DropTargetTest, LeaveForgetsTheDrag) {
    answer_ = Answer{uri_list_, "file:///tmp/x\r\n"};
    enter({"text/uri-list"});
    position(ROOT_X, ROOT_Y);
    auto status = next(status_);
    ASSERT_TRUE(status);
    expect_answer(*status, true, 4);

    send_message(target, leave_, {peer_window, 0, 0, 0, 0});
    // No new enter precedes this position. The target must still answer it, but as a refusal,
    // although the same position was accepted before the leave.
    position(ROOT_X, ROOT_Y);
    status = next(status_);
    ASSERT_TRUE(status);
    expect_answer(*status, false, 4);

    drop(7);
    const auto finished = next(finished_);
    ASSERT_TRUE(finished);
    expect_answer(*finished, false, 2);
    // `next` returns once the finished message is in, when a stray request or drop could still be
    // on its way. Draining both connections first gives the two emptiness checks their meaning.
    settle(on_app_, on_peer_);
    EXPECT_TRUE(requests_.empty());
    EXPECT_TRUE(drops_.empty());
}

struct OfferCase {
    const char* why;
    std::vector<std::string> slots;
    /// Published as XdndTypeList (and flagged in the enter message) when not empty.
    std::vector<std::string> type_list;
    uint32_t version;
    bool accepted;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's reason instead of its
// raw bytes.
void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.why; }

class DropOffer : public DropTargetTest, public ::testing::WithParamInterface<OfferCase> {};

// The status answer follows the offered types, and a drop is taken exactly when it was accepted:
// otherwise the source hears at once that it is finished, and nothing is asked of it.
TEST_P(DropOffer, AcceptsOnlyAUriList) {
    const OfferCase& c = GetParam();
    answer_ = Answer{uri_list_, "file:///tmp/x\r\n"};
    // The list has to be on the source window before the enter message that flags it. Both go out
    // on the peer's connection, so the server handles them in that order.
    if (!c.type_list.empty()) {
        std::vector<xcb_atom_t> types;
        for (const auto& name : c.type_list) types.push_back(atom(peer, name));
        xcb_change_property(peer, XCB_PROP_MODE_REPLACE, peer_window, atom(peer, "XdndTypeList"), XCB_ATOM_ATOM,
                            32, static_cast<uint32_t>(types.size()), types.data());
    }
    enter(c.slots, c.version, !c.type_list.empty());
    position(ROOT_X, ROOT_Y);
    const auto status = next(status_);
    ASSERT_TRUE(status);
    expect_answer(*status, c.accepted, 4);

    // Sent even after a refusing status, to check that the target still finishes such a drag.
    drop(99);
    const auto finished = next(finished_);
    ASSERT_TRUE(finished);
    // Older sources get no result in the finished message.
    EXPECT_EQ(finished->data.data32[1] & 1u, c.accepted && c.version >= 5 ? 1u : 0u);
    // The version 3 case parts these counts from the flag above: its finished message carries no
    // accepted bit, yet one request and one drop are expected.
    EXPECT_EQ(requests_.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(drops_.size(), c.accepted ? 1u : 0u);
}

// The fifth-in-list case can pass only if the target reads the property, since its three slots
// hold no URI list. The version 6 case offers a URI list and is still expected to get a refusing
// status and a finished message.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropOffer,
    ::testing::Values(
        OfferCase{"uri list in a slot", {"text/plain", "text/uri-list"}, {}, 5, true},
        OfferCase{"text only", {"text/plain", "UTF8_STRING", "STRING"}, {}, 5, false},
        OfferCase{"uri list fifth in the type list",
                  {"text/plain", "UTF8_STRING", "STRING"},
                  {"text/plain", "UTF8_STRING", "STRING", "TEXT", "text/uri-list"},
                  5,
                  true},
        OfferCase{"type list without uri list",
                  {"text/plain", "UTF8_STRING", "STRING"},
                  {"text/plain", "UTF8_STRING", "STRING", "TEXT"},
                  5,
                  false},
        OfferCase{"version 3 source", {"text/uri-list"}, {}, 3, true},
        OfferCase{"source newer than the target is ignored", {"text/uri-list"}, {}, 6, false}),
    test_support::case_name<OfferCase>);

struct ListCase {
    const char* why;
    /// The source's answer; nothing for a refusal. A type of "" stands for text/uri-list.
    std::optional<std::string> type;
    std::string bytes;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.why; }

class DropWithoutFiles : public DropTargetTest, public ::testing::WithParamInterface<ListCase> {};

// Drops that bring no local file yield nothing, are finished as not accepted, leave no property
// behind, and do not stop the next drag.
TEST_P(DropWithoutFiles, FinishesNotAccepted) {
    const ListCase& c = GetParam();
    // Without a type `answer_` stays empty and the source refuses. Other names become atoms here
    // because that needs the connection, which does not exist when the case table is built.
    if (c.type) answer_ = Answer{c.type->empty() ? uri_list_ : atom(peer, *c.type), c.bytes};
    enter({"text/uri-list"});
    position(ROOT_X, ROOT_Y);
    ASSERT_TRUE(next(status_));
    drop(5);
    auto finished = next(finished_);
    ASSERT_TRUE(finished);
    expect_answer(*finished, false, 2);
    // The request is made in every case, the refusal included, so the failure comes from the
    // answer and not from the offer.
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(drops_.empty());
    EXPECT_EQ(property_type(target, requests_[0].property), XCB_ATOM_NONE);

    answer_ = Answer{uri_list_, "file:///next\r\n"};
    enter({"text/uri-list"});
    position(ROOT_X, ROOT_Y);
    ASSERT_TRUE(next(status_));
    drop(6);
    finished = next(finished_);
    ASSERT_TRUE(finished);
    expect_answer(*finished, true, 2);
    // One entry in total shows that the second drag delivered its file and the first added
    // nothing.
    ASSERT_EQ(drops_.size(), 1u);
    EXPECT_EQ(drops_[0].paths, std::vector<std::string>{"/next"});
}

// The first list holds a web address and a comment line, so it is well formed but names no file.
// The last answers with type INCR, which announces a transfer in pieces instead of carrying the
// list itself.
INSTANTIATE_TEST_SUITE_P(Cases, DropWithoutFiles,
                         ::testing::Values(ListCase{"no local file in the list", "", "http://x/y\r\n# c\r\n"},
                                           ListCase{"source refuses", std::nullopt, ""},
                                           ListCase{"incremental transfer", "INCR", std::string(4, '\0')}),
                         test_support::case_name<ListCase>);

}  // namespace
}  // namespace tapestrel::x11
