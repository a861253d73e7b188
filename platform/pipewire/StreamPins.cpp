#include "StreamPins.h"

#include "DefaultKeeper.h"

#include <algorithm>
#include <utility>

namespace quorel::pipewire {

StreamPins::StreamPins(PipeWireContext& context, std::string sinkName)
    : context_(context), sinkName_(std::move(sinkName))
{
}

StreamPins::~StreamPins() { release(); }

void StreamPins::hold() { held_ = true; }

void StreamPins::handTo(const std::string& device)
{
    held_ = false;
    pinned_.clear();
    if (!context_.isConnected()) return;
    for (const auto& [id, target] : context_.streamTargets())
        if (target == sinkName_ && context_.setStreamTarget(id, device) && !device.empty()) handed_[id] = device;
}

void StreamPins::letGo()
{
    // Those whose target is still the one set here (the user may have moved one meanwhile).
    const std::map<uint32_t, std::string> targets =
        context_.isConnected() ? context_.streamTargets() : std::map<uint32_t, std::string>();
    for (const auto& [id, device] : handed_)
        if (const auto target = targets.find(id); target != targets.end() && target->second == device)
            context_.setStreamTarget(id, std::string());
    handed_.clear();
}

void StreamPins::release()
{
    handTo(std::string());
    letGo();
}

void StreamPins::pin(const std::map<uint32_t, PipeWireContext::Node>& nodes, uint32_t sink)
{
    // A session manager that starts anew brings a new "default" metadata, without them.
    const uint64_t manager = context_.sessionManagerCount();
    if (manager != pinnedUnder_) {
        pinned_.clear();
        pinnedUnder_ = manager;
    }
    // A stream whose target someone else set since (the user moved it) is pinned again only once
    // that target went.
    const std::map<uint32_t, std::string> targets = context_.streamTargets();
    std::erase_if(pinned_, [&](uint32_t id) {
        const auto target = targets.find(id);
        return !nodes.contains(id) || (target != targets.end() && target->second != sinkName_);
    });
    std::set<uint32_t> players;
    if (held_ && sink != 0)
        for (const PipeWireContext::Link& l : context_.linksOf(sink))
            if (l.inputNode == sink && !l.handedBack) players.insert(l.outputNode);
    for (const auto& [id, node] : nodes) {
        const auto target = targets.find(id);
        const bool stale =
            target != targets.end() && target->second != sinkName_ && isQuorelSinkName(target->second)
            && !std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.second.name == target->second; });
        // Streams that named no device (JACK programs no session manager moves).
        const bool wanted = players.contains(id) && node.mediaClass == "Stream/Output/Audio" && !node.jack
                            && node.target.empty() && !pinned_.contains(id) && (target == targets.end() || stale);
        if (wanted) {
            if (context_.setStreamTarget(id, sinkName_)) pinned_.insert(id);
        } else if (stale) {
            context_.setStreamTarget(id, std::string());
        }
    }
}

}  // namespace quorel::pipewire
