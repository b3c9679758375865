// Names inside messages, in the program's two quote styles: typographic quotes in the status
// messages the editor shows, plain double quotes in store, parser and diagnostic messages.
#pragma once

#include <string>
#include <string_view>

namespace tapestrel {

/// `text` in typographic quotes: “text”. For the faceplate's status messages and dialogs.
std::string curly_quoted(std::string_view text);

/// `text` in plain double quotes: "text". For store, parser and diagnostic messages.
std::string plain_quoted(std::string_view text);

}  // namespace tapestrel
