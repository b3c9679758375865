// The text-prompt hook: a way for a platform that cannot deliver keystrokes to the editor to ask
// the user for a text in a window of its own. A field hands its question to the hook
// (`TextPrompt::prompt`) and polls the `Prompt` it gets back until the answer arrives through
// the paired `PromptReply`. No hook is installed by default, so fields edit in place.
// [main thread] only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tapestrel {

/// What the user answered: a confirmed text, or none when the question was dismissed.
struct PromptAnswer {
    std::optional<std::string> text;
    friend bool operator==(const PromptAnswer&, const PromptAnswer&) = default;
};

class PromptReply;

/// The asking side of one question.
class Prompt {
public:
    /// Nothing while the question is pending; else the answer. Taking the answer closes the
    /// prompt: later calls give nothing.
    std::optional<PromptAnswer> answer();
    /// True once the answer has been taken.
    bool closed() const noexcept;

    /// A new question and the end that answers it.
    static std::pair<Prompt, PromptReply> open();

private:
    struct Channel {
        std::optional<PromptAnswer> answer;
        bool sent = false;
        bool taken = false;
    };
    friend class PromptReply;
    explicit Prompt(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<Channel> channel_;
};

/// The answering side of one question.
class PromptReply {
public:
    /// Delivers the answer (a text, or none for a dismissal); only the first answer counts.
    void send(std::optional<std::string> text);

private:
    friend class Prompt;
    explicit PromptReply(std::shared_ptr<Prompt::Channel> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<Prompt::Channel> channel_;
};

/// The hook itself: asks the user for a text titled `title`, starting from `current`.
class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    virtual Prompt prompt(std::string_view title, std::string_view current) = 0;
};

}  // namespace tapestrel
