#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace quorel::pipewire {

class PipeWireContext;

// Whether `name` is a sink of a Quorel's, this one's or another's (the older name's too).
bool isQuorelSinkName(const std::string& name);

// Keeps our sink the configured default while processing holds it: when someone else (the
// desktop's sound menu, `pactl set-default-sink`) names a real output device instead, our sink is
// named again at once, on the loop's thread that tells of the change, before the session manager
// gets round to moving the applications to that device; the device is kept for the engine, which
// makes it the real default and its output (taken()). Only a change away from our sink under the
// same session manager counts: a session manager that starts chooses its own (the hand-over
// takes that back), and our own give-back at the stop comes after release().
class DefaultKeeper {
public:
    DefaultKeeper(PipeWireContext& context, std::string sinkName);
    ~DefaultKeeper();
    DefaultKeeper(const DefaultKeeper&) = delete;
    DefaultKeeper& operator=(const DefaultKeeper&) = delete;

    // Our sink is the default from now on (the start took it), or is being given back.
    void keep();
    void release();
    // The device last taken back from, once; empty when none since the last call.
    std::string taken();

private:
    void changed();  // loop's thread

    PipeWireContext& context_;
    const std::string sinkName_;
    uint64_t handler_ = 0;
    std::mutex mutex_;
    bool keeping_ = false;
    std::string last_;  // the configured default last seen (loop's thread)
    uint64_t lastManager_ = 0;
    std::string taken_;
};

}  // namespace quorel::pipewire
