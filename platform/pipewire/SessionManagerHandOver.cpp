#include "SessionManagerHandOver.h"

#include "PipeWireContext.h"
#include "ServerObject.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace quorel::pipewire {

SessionManagerHandOver::SessionManagerHandOver(PipeWireContext& context, GraphPath& path,
                                               std::chrono::milliseconds outputGrace)
    : context_(context), path_(path), outputGrace_(outputGrace)
{
}

// Our links first, then the path with the nodes they join.
SessionManagerHandOver::~SessionManagerHandOver() = default;

void SessionManagerHandOver::sinkMade()
{
    sinkManager_ = context_.sessionManagerCount();
    const std::map<uint32_t, PipeWireContext::Node> nodes = context_.nodes();
    keepNamedStreams(nodes);
    // What nothing else will link: the players nothing links (a Quorel before us linked them
    // itself and ended), and the JACK programs that play to a device.
    for (const auto& [id, node] : nodes) {
        if (!isPlayer(node) || path_.isOwnNode(id)) continue;
        bool linked = false, toDevice = false;
        for (const PipeWireContext::Link& l : context_.linksOf(id)) {
            if (l.outputNode != id) continue;
            linked = true;
            const auto peer = nodes.find(l.inputNode);
            toDevice = toDevice || (peer != nodes.end() && peer->second.mediaClass == "Audio/Sink");
        }
        if (!linked || (node.jack && toDevice)) takenAtStart_.insert(id);
    }
}

void SessionManagerHandOver::keepNamedStreams(const std::map<uint32_t, PipeWireContext::Node>& nodes)
{
    // A session manager that starts anew brings a new "default" metadata, without them.
    if (const uint64_t manager = context_.sessionManagerCount(); manager != keptUnder_) {
        keptOnDevice_.clear();
        keptUnder_ = manager;
    }
    std::erase_if(keptOnDevice_, [&](uint32_t id) { return !nodes.contains(id); });
    for (const auto& [id, node] : nodes) {
        const bool stream = node.mediaClass == "Stream/Output/Audio" || node.mediaClass == "Stream/Input/Audio";
        if (!stream || node.target.empty() || keptOnDevice_.contains(id) || !isDevice(nodes, node.target)) continue;
        if (context_.setStreamTarget(id, node.target)) keptOnDevice_.insert(id);
    }
}

bool SessionManagerHandOver::isDevice(const std::map<uint32_t, PipeWireContext::Node>& nodes,
                                      const std::string& target) const
{
    // By name, or by serial (which the snapshot does not keep).
    if (std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    return std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) {
        return n.second.name == target && n.second.mediaClass == "Audio/Sink" && n.first != path_.sinkNode();
    });
}

bool SessionManagerHandOver::isPlayer(const PipeWireContext::Node& node) const
{
    if (node.mediaClass == "Stream/Output/Audio") return true;
    if (!node.jack) return false;
    for (const PipeWireContext::Port& port : context_.ports(node.id))
        if (!port.input && !port.monitor && port.audio) return true;
    return false;
}

bool SessionManagerHandOver::isJack(uint32_t node) const
{
    const std::optional<PipeWireContext::Node> n = context_.node(node);
    return n && n->jack;
}

bool SessionManagerHandOver::isOutputReady() const
{
    const auto node = context_.nodeNamed(path_.target());
    return node && !GraphPath::playbackPorts(context_.ports(node->id)).empty();
}

bool SessionManagerHandOver::check()
{
    const bool present = context_.hasSessionManager();
    const uint64_t count = context_.sessionManagerCount();
    const bool outputReady = isOutputReady();
    const bool newManager = present && count != sinkManager_;
    tell(!present ? Stage::gone : newManager ? Stage::starting : reclaimDefault_ ? Stage::renewed : Stage::settled);
    // Whether our sink is the default, as long as the session manager that took it over
    // runs: what the next one should find again.
    if (present && !newManager && path_.hasSink()) {
        const std::string current = context_.defaultSink();
        if (!current.empty()) ownsDefault_ = current == path_.sinkName();
    }
    if (!newManager)
        heldSince_.reset();
    else if (!heldSince_)
        heldSince_ = Clock::now();
    readyChecks_ = newManager && outputReady ? readyChecks_ + 1 : 0;
    if (path_.hasSink() && (readyChecks_ >= 2 || (heldSince_ && Clock::now() - *heldSince_ >= outputGrace_))) {
        path_.dropSink();
        freshDefaultsAt_ = Clock::now() + freshDefaultsPause;
    }
    // The change of default that follows the drop may never be told: the server tells the
    // listeners of the "default" metadata no change while another client's bind of it
    // waits for the session manager's answer (its own parts bind it as it starts), nor ever
    // again once a client went before that answer came. So it is read afresh now and then.
    if (!path_.hasSink() && !path_.isManagerSettled() && Clock::now() >= freshDefaultsAt_) {
        context_.refreshDefaults(int(checkPause.count()));
        freshDefaultsAt_ = Clock::now() + freshDefaultsPause;
    }
    if (!path_.hasSink() && path_.isManagerSettled()) {
        if (path_.renewSink() != 0) return false;
        sinkManager_ = count;
        reclaimDefault_ = ownsDefault_;
        defaultAsked_ = false;
        renewedAt_ = Clock::now();
    }
    path_.relink();
    const std::map<uint32_t, PipeWireContext::Node> nodes = context_.nodes();
    keepNamedStreams(nodes);
    keepApplicationsPlaying(nodes, present, count);
    // The new session manager keeps the default it settled on unless the choice it finds
    // stored names our sink: WirePlumber 0.5 stores a choice about a second after it was
    // made, so one restarted soon after processing started would leave the device the
    // default for good, and applications would play past Quorel. Once it has taken our new
    // sink over (its monitor is linked again), ours is made the default again, as it was; the
    // hand-over ends once the session manager has put that choice in effect. Ours in effect is
    // not enough: one that restored no choice picks a default of its own, which may be our sink
    // for now, and would pick another at its next start.
    if (reclaimDefault_ && path_.isSinkLinked()) {
        if (context_.defaultSink() == path_.sinkName() && context_.configuredDefaultSink() == path_.sinkName()) {
            reclaimDefault_ = false;
        } else if (!defaultAsked_) {
            defaultAsked_ = true;
            context_.setConfiguredDefaultSink(path_.sinkName());
        }
    }
    return true;
}

// Each stage of a restart is said once on standard error, so a user's report shows how
// processing went through it.
void SessionManagerHandOver::tell(Stage stage)
{
    if (stage == told_) return;
    const Stage before = std::exchange(told_, stage);
    const char* line = nullptr;
    switch (stage) {
    case Stage::gone: line = "went away; the applications play on through Quorel's own links"; break;
    case Stage::starting: line = "started again; Quorel's output waits for it to settle"; break;
    case Stage::renewed: line = "took Quorel's output over; it becomes the default again"; break;
    case Stage::settled:
        if (before == Stage::settled) return;
        line = "settled; processing runs as before";
        break;
    }
    std::fprintf(stderr, "Quorel: session manager: %s.\n", line);
}

bool SessionManagerHandOver::awaitsManager() const
{
    if (!path_.hasSink() || sinkManager_ != context_.sessionManagerCount()) return true;
    return reclaimDefault_ && Clock::now() - renewedAt_ < outputGrace_;
}

bool SessionManagerHandOver::isOurApplicationLink(uint32_t link) const
{
    for (const auto& [node, application] : applications_)
        for (const auto& l : application.links)
            if (l->id() == link) return true;
    return false;
}

std::vector<GraphPath::Wanted> SessionManagerHandOver::wantedApplicationLinks(uint32_t node) const
{
    // To our sink; while it has no ports, straight to the output device.
    std::vector<GraphPath::Wanted> wanted = path_.sameChannelLinks(node, path_.sinkNode());
    if (wanted.empty() && !path_.target().empty())
        if (const std::optional<PipeWireContext::Node> device = context_.nodeNamed(path_.target()))
            wanted = path_.sameChannelLinks(node, device->id);
    return wanted;
}

void SessionManagerHandOver::keepApplicationsPlaying(const std::map<uint32_t, PipeWireContext::Node>& nodes,
                                                     bool present, uint64_t manager)
{
    const uint32_t sink = path_.sinkNode();
    for (const auto& [id, node] : nodes) {
        if (!isPlayer(node) || path_.isOwnNode(id)) continue;
        // Links that others made and that we may take over: those a stopping Quorel left, and
        // a JACK program's own to a device, which it made before processing started.
        const bool taken = applications_.count(id) > 0 || takenAtStart_.count(id) > 0;
        bool linkedByOthers = false, othersIntoSink = false, intoSink = false;
        std::vector<uint32_t> displaced;
        for (const PipeWireContext::Link& l : context_.linksOf(id)) {
            if (l.outputNode != id || isOurApplicationLink(l.id) || replaced_.count(l.id) > 0) continue;
            if (node.jack && sink != 0 && l.inputNode == sink)
                intoSink = true;  // it played into our sink by itself
            else if (l.handedBack || (node.jack && takenAtStart_.count(id) > 0))
                displaced.push_back(l.id);
            else {
                linkedByOthers = true;
                othersIntoSink = othersIntoSink || (sink != 0 && l.inputNode == sink);
            }
        }
        // A JACK program that plays into our sink by itself is left as it is, and linked here
        // once those links went with our sink (made anew after a session manager restart); one
        // that let go of them itself (its user disconnected it) is left alone.
        if (intoSink) {
            applications_.erase(id);
            jackIntoSink_[id] = sink;
            continue;
        }
        const auto into = jackIntoSink_.find(id);
        const bool sinkRenewed = into != jackIntoSink_.end() && into->second != sink;
        if (into != jackIntoSink_.end() && !sinkRenewed) jackIntoSink_.erase(into);
        const bool unmanaged = !present || node.sessionManager < manager || taken || sinkRenewed || !displaced.empty();
        if (linkedByOthers || !unmanaged) {
            // The session manager plays it into our sink again: what a stopping Quorel left it
            // would have it heard twice, once unprocessed.
            if (othersIntoSink)
                for (const uint32_t link : displaced)
                    if (context_.destroyObject(link)) replaced_.insert(link);
            applications_.erase(id);
            takenAtStart_.erase(id);
            continue;
        }
        const std::vector<GraphPath::Wanted> wanted = wantedApplicationLinks(id);
        if (wanted.empty()) continue;  // nowhere to play yet
        Application& application = applications_[id];
        bool whole = application.links.size() == wanted.size();
        for (size_t i = 0; whole && i < wanted.size(); ++i)
            whole = !application.links[i]->isGone() && application.made[i].outputPort == wanted[i].outputPort
                    && application.made[i].inputPort == wanted[i].inputPort;
        if (!whole) {
            // Elsewhere: the new links run before the old ones go. The same ends again: the
            // server refuses a second link between two ports.
            if (!application.made.empty() && application.made[0].inputNode == wanted[0].inputNode)
                application.links.clear();
            application.made = path_.makeLinks(wanted, application.links, GraphPath::Carries::application) == 0
                                   ? wanted
                                   : std::vector<GraphPath::Wanted>();
        }
        // Once ours run, the links they replace go (the player would be heard twice). A JACK
        // program's own are replaced once: what its user connects it to later stays.
        if (!application.made.empty()) {
            for (const uint32_t link : displaced)
                if (context_.destroyObject(link)) replaced_.insert(link);
            takenAtStart_.erase(id);
        }
    }
    // Those that stopped playing.
    for (auto it = applications_.begin(); it != applications_.end();)
        it = context_.node(it->first) ? std::next(it) : applications_.erase(it);
    for (auto it = takenAtStart_.begin(); it != takenAtStart_.end();)
        it = context_.node(*it) ? std::next(it) : takenAtStart_.erase(it);
    for (auto it = jackIntoSink_.begin(); it != jackIntoSink_.end();)
        it = context_.node(it->first) ? std::next(it) : jackIntoSink_.erase(it);
    for (auto it = replaced_.begin(); it != replaced_.end();)
        it = context_.hasLink(*it) ? std::next(it) : replaced_.erase(it);
}

bool SessionManagerHandOver::playerOnDevice() const
{
    const uint32_t sink = path_.sinkNode();
    if (sink == 0) return false;
    const std::map<uint32_t, PipeWireContext::Node> nodes = context_.nodes();
    for (const PipeWireContext::Link& in : context_.linksOf(sink)) {
        if (in.inputNode != sink || path_.isOwnNode(in.outputNode)) continue;
        for (const PipeWireContext::Link& l : context_.linksOf(in.outputNode)) {
            const auto peer = nodes.find(l.inputNode);
            if (l.outputNode == in.outputNode && l.inputNode != sink && peer != nodes.end()
                && peer->second.mediaClass == "Audio/Sink" && !path_.isOwnNode(l.inputNode))
                return true;
        }
    }
    return false;
}

void SessionManagerHandOver::handBack()
{
    // A session manager that has just started configures the output device anew: its playback
    // ports are away for a moment, and a player given none would be left linked to nothing.
    const auto portsDeadline = Clock::now() + handBackPortsWait;
    while (context_.nodeNamed(path_.target()) && !isOutputReady() && Clock::now() < portsDeadline
           && context_.isConnected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        context_.sync(int(checkPause.count()));
    }
    const std::optional<PipeWireContext::Node> device = context_.nodeNamed(path_.target());
    if (!device) return;
    const uint32_t sink = path_.sinkNode();
    // The players we linked, and the JACK programs that play into our sink by themselves. While
    // a restarted session manager has not settled, every player in our sink: the new one may
    // never move those it linked there once our sink goes (WirePlumber waits for ever on a stream
    // it could not activate), and they would be left linked to nothing.
    // Those the session manager linked there follow the default given back a moment ago; one it
    // has not moved within a moment (a stuck WirePlumber waits for ever on a stream it could not
    // activate) is handed back too, or it would be left linked to nothing.
    const bool unsettled = awaitsManager();
    const auto inSink = [&](bool everyPlayer) {
        std::set<uint32_t> found;
        for (const auto& [id, node] : context_.nodes())
            if ((node.jack || (everyPlayer && isPlayer(node))) && sink != 0)
                for (const PipeWireContext::Link& l : context_.linksOf(id))
                    if (l.outputNode == id && l.inputNode == sink) found.insert(id);
        return found;
    };
    std::set<uint32_t> players = inSink(true);
    for (const auto movedBy = Clock::now() + managerMoveWait; !unsettled && Clock::now() < movedBy;) {
        bool waiting = false;
        for (const uint32_t id : players) waiting = waiting || (applications_.count(id) == 0 && !isJack(id));
        if (!waiting || !context_.isConnected()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        context_.sync(int(checkPause.count()));
        players = inSink(true);
    }
    for (const auto& [id, application] : applications_) players.insert(id);
    std::vector<std::unique_ptr<ServerObject>> left;
    std::vector<uint32_t> replaced;
    for (const uint32_t id : players) {
        // A player we link straight to the device (our sink was away for a restarted session
        // manager) plays there through links that go with us: they give way to ones that stay.
        const auto ours = applications_.find(id);
        if (ours != applications_.end()) {
            bool onDevice = false;
            for (const PipeWireContext::Link& l : context_.linksOf(id))
                onDevice = onDevice || (l.outputNode == id && l.inputNode == device->id && isOurApplicationLink(l.id));
            if (onDevice) {
                applications_.erase(ours);
                context_.sync(int(checkPause.count()));
            }
        }
        std::vector<GraphPath::Wanted> wanted;
        for (const GraphPath::Wanted& w : path_.sameChannelLinks(id, device->id))
            if (!context_.isLinked(w.outputPort, w.inputPort)) wanted.push_back(w);
        std::vector<std::unique_ptr<ServerObject>> links;
        if (wanted.empty() || path_.makeLinks(wanted, links, GraphPath::Carries::handedBack) != 0) continue;
        for (auto& l : links) left.push_back(std::move(l));
        for (const PipeWireContext::Link& l : context_.linksOf(id))
            if (l.outputNode == id && sink != 0 && l.inputNode == sink && !isOurApplicationLink(l.id))
                replaced.push_back(l.id);
    }
    // They play on the device before the links into our sink go: a cycle or two heard twice
    // rather than a gap.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (const auto& l : left) {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (rest.count() <= 0 || !l->waitForLinkState(PW_LINK_STATE_ACTIVE, int(rest.count()))) break;
    }
    applications_.clear();
    for (const uint32_t link : replaced) context_.destroyObject(link);
    // `left` goes, its links stay: they linger.
}

}  // namespace quorel::pipewire
