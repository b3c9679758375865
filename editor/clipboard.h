// Where pasted text comes from: a clipboard source service that the editor window installs on
// the editor state (the X11 window reads the CLIPBOARD selection). Without one, or when it holds
// no text, a paste does nothing. [main thread] only.
#pragma once

#include <optional>
#include <string>

namespace tapestrel {

class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    /// The clipboard's text now, or none when it holds no text.
    virtual std::optional<std::string> text() = 0;
};

}  // namespace tapestrel
