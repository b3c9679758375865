/*
 * Joins the asking and answering ends of one question through a shared channel, which lives as
 * long as either end holds it.
 */
#include "editor/text_prompt.h"

namespace tapestrel {

std::optional<PromptAnswer> Prompt::answer() {
    if (!channel_ || channel_->taken || !channel_->sent) return std::nullopt;
    channel_->taken = true;
    return std::move(channel_->answer);
}

bool Prompt::closed() const noexcept { return !channel_ || channel_->taken; }

std::pair<Prompt, PromptReply> Prompt::open() {
    auto channel = std::make_shared<Channel>();
    return {Prompt(channel), PromptReply(channel)};
}

void PromptReply::send(std::optional<std::string> text) {
    // A dismissal also sets sent, so a text sent after it is dropped.
    if (!channel_ || channel_->sent) return;
    channel_->sent = true;
    channel_->answer = PromptAnswer{std::move(text)};
}

}  // namespace tapestrel
