#pragma once

#include "GraphPath.h"
#include "PipeWireContext.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quorel::pipewire {

class PipeWireContext;
class ServerObject;

// Carries a playing GraphPath across a restart of the session manager. A new session manager
// cannot take over our sink, which has carried sound, and links nothing while it waits for it;
// the sink is held until the output device has been configured for two checks in a row (the new
// one can then give a stream it looks at a target), for the output's grace at most, dropped, and
// made anew under the same name once the new one has chosen a default (GraphPath::renewSink),
// which it takes over and links the applications to. Meanwhile the applications keep playing
// through links of our own (keepApplicationsPlaying), and our sink becomes the default again if
// it was one. It also looks after the other players no session manager links or moves: JACK
// programs, the streams a Quorel before it linked and left, and streams that named their device
// (kept there as they come, keepNamedStreams). At the stop it leaves the players it linked on the
// output device (handBack). Main thread, while the path plays (sinkMade and handBack on the
// engine's worker, under the session's lock); destroyed before the path.
class SessionManagerHandOver {
public:
    // Between checks while a restarted session manager has not taken our sink over (the
    // hand-over counts checks in a row).
    static constexpr std::chrono::milliseconds checkPause{100};
    // How long the hand-over waits for the new default to be told before it reads it afresh,
    // and again between such readings (each binds the metadata once more).
    static constexpr std::chrono::milliseconds freshDefaultsPause{300};
    // How long the stop waits for the output device's playback ports, which a session manager
    // that has just started may be configuring anew.
    static constexpr std::chrono::milliseconds handBackPortsWait{2000};
    // How long the stop gives the session manager to move the players it linked into our sink.
    static constexpr std::chrono::milliseconds managerMoveWait{1000};

    // `outputGrace`: how long our sink is held for a new session manager at most.
    SessionManagerHandOver(PipeWireContext& context, GraphPath& path, std::chrono::milliseconds outputGrace);
    ~SessionManagerHandOver();
    SessionManagerHandOver(const SessionManagerHandOver&) = delete;
    SessionManagerHandOver& operator=(const SessionManagerHandOver&) = delete;

    // Our sink was made just now, under the session manager that runs, and is not the default
    // yet: the streams that named a device are kept there (keepNamedStreams), and the players
    // nothing links and the JACK programs that play to a device are to be taken in.
    void sinkMade();
    // One check, after the server told of a change or when checkPause is over: moves the
    // hand-over on, makes again the links the server dropped (GraphPath::relink) and links the
    // applications no session manager links. False when our sink could not be made anew.
    bool check();
    // A session manager started since our sink was made, and has not taken over a new one yet,
    // or has and our sink is not the default again yet: the default it chooses meanwhile (the
    // device, as WirePlumber 0.5 does before it links our new sink) is ours to take back, not a
    // change to follow. For the output's grace at most after the new sink was made.
    bool awaitsManager() const;
    // Before the output goes (processing stops or Quorel quits): the players linked here, and the
    // JACK programs that play into our sink, are linked to the output device by links that
    // outlive us, as no session manager would link them there; then their links into our sink go.
    void handBack();
    // Whether a player that plays into our sink also plays straight to a device: on its way in,
    // while the session manager's new link runs and the old one has not gone yet.
    bool playerOnDevice() const;

private:
    // Keeps applications playing across a session manager restart. Its links go with it, and
    // WirePlumber 0.4 never links again a stream that has already played (it waits for new
    // ports that never come), so the playback streams that no session manager links (those
    // older than the one running, or any while none runs) are linked here, with links of our
    // own: into our sink while it has its playback ports, straight to the output device while
    // it has none or is away (see GraphPath::renewSink). `nodes`: the server's, as the check read
    // them; `manager` counts the session managers seen (PipeWireContext::sessionManagerCount);
    // `present` tells whether one runs now.
    // Linked here too: the players taken in at the start (sinkMade), those on links a stopping
    // Quorel left (which go once ours run), and JACK programs once their own links into our sink
    // went with it. A player another client links (the session manager) is let go.
    void keepApplicationsPlaying(const std::map<uint32_t, PipeWireContext::Node>& nodes, bool present,
                                 uint64_t manager);
    // The links that carry application node `node` into our sink, or to the output device
    // while our sink has no playback ports; empty when neither can take it now.
    std::vector<GraphPath::Wanted> wantedApplicationLinks(uint32_t node) const;
    bool isOurApplicationLink(uint32_t link) const;
    // Whether the output device has its playback ports (the session manager configured it).
    bool isOutputReady() const;
    // A stream that named its device stays there: a session manager may take a stream that named
    // the default device along when the default becomes our sink (WirePlumber 0.4 does, a
    // player's and a recorder's of the device's monitor alike: at the start, and when the sound
    // menu names a device our sink takes the default back from), unless the stream's target is
    // also set where a sound settings panel sets it. Once a stream, as it comes.
    void keepNamedStreams(const std::map<uint32_t, PipeWireContext::Node>& nodes);
    // Whether `target`, the device a stream named, is an output device (not our sink).
    bool isDevice(const std::map<uint32_t, PipeWireContext::Node>& nodes, const std::string& target) const;
    // A node that plays: an application's playback stream, or a JACK program with outputs.
    bool isPlayer(const PipeWireContext::Node& node) const;
    bool isJack(uint32_t node) const;

    // Where a restart of the session manager stands, as said on standard error.
    enum class Stage { settled, gone, starting, renewed };
    void tell(Stage stage);

    using Clock = std::chrono::steady_clock;
    Stage told_ = Stage::settled;
    PipeWireContext& context_;
    GraphPath& path_;
    const std::chrono::milliseconds outputGrace_;
    uint64_t sinkManager_ = 0;                    // the session manager that took our sink over (its count)
    int readyChecks_ = 0;                         // checks in a row that a new one runs and the output is configured
    bool ownsDefault_ = false;                    // our sink was the default while its session manager ran
    bool reclaimDefault_ = false;                 // the renewed sink becomes the default again once linked
    bool defaultAsked_ = false;                   // ...and has been asked for
    Clock::time_point renewedAt_;                 // when our sink was made anew
    std::optional<Clock::time_point> heldSince_;  // our sink, for a new one
    Clock::time_point freshDefaultsAt_;           // next reading of the defaults afresh
    struct Application {
        std::vector<GraphPath::Wanted> made;
        std::vector<std::unique_ptr<ServerObject>> links;
    };
    std::map<uint32_t, Application> applications_;  // those linked here, by node
    // Players no session manager links, taken in as our sink was made: streams that nothing
    // linked and JACK programs that played to a device.
    std::set<uint32_t> takenAtStart_;
    std::set<uint32_t> keptOnDevice_;  // streams whose device was set where a sound panel sets it,
    uint64_t keptUnder_ = 0;           // under this session manager (sessionManagerCount)
    // JACK programs seen playing into our sink by themselves, with the sink (its node).
    std::map<uint32_t, uint32_t> jackIntoSink_;
    std::set<uint32_t> replaced_;  // others' links we asked the server to destroy, until they are gone
};

}  // namespace quorel::pipewire
