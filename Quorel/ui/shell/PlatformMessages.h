#pragma once

namespace quorel {

// Keeps Qt's platform chatter out of standard error: the offscreen platform (window pictures,
// tests) warns "This plugin does not support propagateSizeHints()" each time a window's minimum
// or maximum changes, a dozen lines a run that bury Quorel's own messages. That one message is
// dropped; every other goes to the handler installed before.
class PlatformMessages {
public:
    PlatformMessages() = delete;

    static void install();
};

}  // namespace quorel
