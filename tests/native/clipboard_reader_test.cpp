// The clipboard reader against a CLIPBOARD owner on a second connection: what the owner answers,
// no owner at all, and an owner that does not answer in time.
#include "native/clipboard_reader.h"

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

// Plays both sides of a paste: the reader works on the app connection for the target window, while
// the peer connection acts as the owner. Tests set the owner's behaviour first, then send a
// request and let both handlers run.
class ClipboardTest : public testing::XSession {
protected:
    void SetUp() override {
        XSession::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the code below would go on with a session that failed to start.
        if (HasFatalFailure()) return;
        clipboard_ = atom(peer, "CLIPBOARD");
        utf8_string_ = atom(peer, "UTF8_STRING");
        reader_ = std::make_unique<ClipboardReader>(app, target);
        // Two levels of optional: the outer one is empty when the event brought no answer, and the
        // inner one is empty when the answer holds no text. Only the inner one is stored.
        on_app_ = [this](const xcb_generic_event_t& e) {
            if (auto answer = reader_->handle(&e)) answers_.push_back(*answer);
        };
        on_peer_ = [this](const xcb_generic_event_t& e) {
            // The top bit marks events sent by another client and is masked off to get the type.
            if ((e.response_type & 0x7f) != XCB_SELECTION_REQUEST) return;
            const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(e);
            // Recorded even when the owner stays silent, so that a test can answer the same
            // request later.
            requests_.push_back(request);
            if (answering_) answer_request(request, answer_);
        };
    }

    void own() {
        xcb_set_selection_owner(peer, peer_window, clipboard_, XCB_CURRENT_TIME);
        // The server keeps no order between two connections, so the ownership must be in place
        // before the app connection sends its request.
        sync(peer);
    }
    bool wait_for_answer() {
        return pump(on_app_, on_peer_, [this] { return !answers_.empty(); });
    }

    xcb_atom_t clipboard_{}, utf8_string_{};
    std::unique_ptr<ClipboardReader> reader_;
    Handler on_app_, on_peer_;
    // False means no reply at all, which differs from an empty answer_, a reply that refuses.
    bool answering_ = true;
    std::optional<Answer> answer_;
    std::vector<xcb_selection_request_event_t> requests_;
    std::vector<std::optional<std::string>> answers_;
};

/// About 200 KB of numbered words with two-byte letters, so the reads split characters.
std::string long_text() {
    std::string text;
    // The digits shift the letters: a two-digit word takes 5 bytes and a three-digit one 6, so the
    // two-byte letters fall on varying offsets.
    for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i) + "ä ";
    return text;
}

struct PasteCase {
    const char* why;
    bool owned;
    /// The owner's answer type; nothing for a refusal.
    std::optional<std::string> type;
    std::string bytes;
    std::optional<std::string> text;
};
// Prints the reason alone, which keeps the 200 KB text out of failure messages.
void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.why; }

class Paste : public ClipboardTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(Paste, AnswerGivesTextOrNone) {
    const PasteCase& c = GetParam();
    if (c.owned) own();
    if (c.type) answer_ = Answer{atom(peer, *c.type), c.bytes};
    reader_->request(0.0);
    EXPECT_TRUE(reader_->pending());
    ASSERT_TRUE(wait_for_answer());
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], c.text);
    EXPECT_FALSE(reader_->pending());
    // Without an owner the server itself refuses the request, so the peer sees none and there is
    // no property to look at.
    if (!c.owned) return;
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].requestor, target);
    EXPECT_EQ(requests_[0].selection, clipboard_);
    EXPECT_EQ(requests_[0].target, utf8_string_);
    sync(app);
    EXPECT_EQ(property_type(target, requests_[0].property), XCB_ATOM_NONE) << "the answer stays on the window";
}

// Empty text and no text are different results. The byte E9 starts a three-byte sequence that
// never follows, and such text is dropped as a whole instead of being repaired.
INSTANTIATE_TEST_SUITE_P(
    Cases, Paste,
    ::testing::Values(PasteCase{"UTF-8 text", true, "UTF8_STRING", "Grüße, 日本 ♪", "Grüße, 日本 ♪"},
                      PasteCase{"empty text", true, "UTF8_STRING", "", ""},
                      PasteCase{"text over several reads", true, "UTF8_STRING", long_text(), long_text()},
                      PasteCase{"owner refuses", true, std::nullopt, "", std::nullopt},
                      PasteCase{"no owner", false, std::nullopt, "", std::nullopt},
                      PasteCase{"not UTF-8", true, "UTF8_STRING", "caf\xe9", std::nullopt},
                      PasteCase{"incremental transfer", true, "INCR", std::string(4, '\0'), std::nullopt}),
    test_support::case_name<PasteCase>);

TEST_F(ClipboardTest, OwnerThatDoesNotAnswerIsGivenUpAfterOneSecond) {
    own();
    answering_ = false;
    reader_->request(0.0);
    reader_->request(10.0);  // still pending: neither sent nor restarting the wait
    settle(on_app_, on_peer_);
    ASSERT_EQ(requests_.size(), 1u);
    // The limit itself still counts as waiting. Had the second request restarted the wait at 10,
    // the reader would still be pending at 1000.5, after only 990.5 ms.
    reader_->expire(1000.0);
    EXPECT_TRUE(reader_->pending());
    reader_->expire(1000.5);
    EXPECT_FALSE(reader_->pending());

    // The late answer is cleaned up and not taken.
    answer_request(requests_[0], Answer{utf8_string_, "late"});
    settle(on_app_, on_peer_);
    EXPECT_TRUE(answers_.empty());
    EXPECT_EQ(property_type(target, requests_[0].property), XCB_ATOM_NONE);

    answering_ = true;
    answer_ = Answer{utf8_string_, "fresh"};
    // Giving up must leave the reader ready for a new request. The list of answers is still empty
    // here, so the wait below can end only with the fresh text.
    reader_->request(2000.0);
    EXPECT_TRUE(reader_->pending());
    ASSERT_TRUE(wait_for_answer());
    EXPECT_EQ(answers_, (std::vector<std::optional<std::string>>{"fresh"}));
}

}  // namespace
}  // namespace tapestrel::x11
