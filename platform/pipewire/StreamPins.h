#pragma once

#include "PipeWireContext.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace quorel::pipewire {

// Keeps the applications that play into our sink there when the default changes. The sound menu
// that names a device makes the session manager move every stream that follows the default to
// that device, unprocessed, until our sink is the default again a moment later (DefaultKeeper);
// re-naming the device in use moves them away and back, a gap of a cycle or so. A stream whose
// target is set where a sound settings panel sets it (target.object in the "default" metadata)
// stays where it is. So the players the session manager linked into our sink get our sink as
// their target, by name (a sink made anew after a session manager restart has the same one),
// while our sink is the default. When the default goes back to a device, their target becomes
// that device first, which the session manager moves them to at once (as it would at the change
// of default, which has a step more), and goes once the default is in effect: they follow it
// again. Targets that name a sink of ours that is gone (Quorel ended without letting go) are taken
// away. A stream that has a target of its own (it named a device, or the user moved it) is left
// alone.
// Under the session's lock: pin() on the main thread, the others on the engine's worker.
class StreamPins {
public:
    StreamPins(PipeWireContext& context, std::string sinkName);
    ~StreamPins();
    StreamPins(const StreamPins&) = delete;
    StreamPins& operator=(const StreamPins&) = delete;

    // Our sink is the default from now on: pin() pins again.
    void hold();
    // The default is about to name `device`: the streams whose target is our sink get that device
    // as theirs until letGo(), and none is pinned until hold().
    void handTo(const std::string& device);
    // The default named last is in effect: the targets handTo() set go.
    void letGo();
    // Our sink goes: every target that names it, or that handTo() set, goes.
    void release();
    // Pins the players the session manager linked into our sink (node `sink`) that have no target,
    // once each under a session manager, while held; takes away targets that name a sink of ours
    // that is gone. `nodes`: the server's, as just read.
    void pin(const std::map<uint32_t, PipeWireContext::Node>& nodes, uint32_t sink);

private:
    PipeWireContext& context_;
    const std::string sinkName_;
    bool held_ = false;
    std::set<uint32_t> pinned_;  // pinned under this session manager (sessionManagerCount)
    uint64_t pinnedUnder_ = 0;
    std::map<uint32_t, std::string> handed_;  // streams handTo() gave a device, with it, until letGo()
};

}  // namespace quorel::pipewire
