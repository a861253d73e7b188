#pragma once

#include <QTimer>

#include <functional>

namespace quorel::pipewire {

// Tells a change of the default or of the device list that came while a restarted session manager
// was taking our sink over, once that is over. Such a change is the new session manager's own
// choice, not the user's, and is not followed while it settles; but the default it leaves once
// settled (the device, where it kept its own choice) must still reach the engine, or the
// applications would play past processing with nothing told again. Main thread.
class HeldChange {
public:
    // Between looks at whether the hand-over is over.
    static constexpr int pauseMS = 100;

    // `changing`: whether a session manager is taking our sink over now.
    HeldChange(std::function<bool()> changing, std::function<void()> handler);
    HeldChange(const HeldChange&) = delete;
    HeldChange& operator=(const HeldChange&) = delete;

    // A change: told at once, or once the hand-over is over.
    void changed();

private:
    void look();

    std::function<bool()> changing_;
    std::function<void()> handler_;
    QTimer later_;
};

}  // namespace quorel::pipewire
