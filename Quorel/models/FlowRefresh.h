#pragma once

#include "Clock.h"

#include <memory>

namespace quorel {

class EngineLife;
class OutputFollowing;
class SystemBoostEngine;
class SystemStatus;

// The 0.2 s refresh: reads the device list when due and, while processing runs, the engine's
// counters; lets the watchdog look at the flow (its verdicts carried out by the EngineLife) and
// steps the meters. A refresh that finds no cycle since the last one marks the graph stopped
// (SystemStatus::graphStopped): the meters then fall as on silence, whatever the chain last read.
// While processing waits for audio with nothing left to do on time (no app plays, the meters
// rest, the primer's kicks are made), the refresh rests: the engine wakes it at the next cycle or
// when an app starts or stops playing. Owns the timer and the rest. Main thread only.
class FlowRefresh {
public:
    static constexpr const char* notAnsweringText =
        "The sound server's pulse layer (pipewire-pulse) does not answer; volume, mute and the output list "
        "wait until it does. Processing goes on.";

    FlowRefresh(SystemBoostEngine& engine, EngineLife& life, SystemStatus& status, OutputFollowing& output,
                std::shared_ptr<Clock> clock, bool preview);
    ~FlowRefresh();

    // One step of the meters and the watchdog (the timer calls it); then rests when there is
    // nothing to do until audio comes.
    void refresh();
    // Ends a rest: the engine told of activity, or processing starts or stops.
    void endRest();
    // Whether the refresh rests until the engine tells of a cycle or of an app playing.
    bool isResting() const { return resting_; }

private:
    void start();
    // refresh() without the rest that follows it.
    void step();
    // The watchdog's look at the flow: false when this refresh has nothing more to do.
    bool watchFlow();
    void stepMeters();
    void showAnswering();
    void restIfNothingToDo();

    SystemBoostEngine& engine_;
    EngineLife& life_;
    SystemStatus& status_;
    OutputFollowing& output_;
    std::shared_ptr<Clock> clock_;
    bool preview_;
    std::unique_ptr<ClockTimer> timer_;
    bool devicesAnswer_ = true;  // what the error line tells of the devices' server
    bool resting_ = false;       // the timer stopped until the engine tells of activity
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quorel
