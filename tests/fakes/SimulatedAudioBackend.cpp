/*
 * Simulates the sound system for engine tests: fields the test sets decide each call's answer, and
 * the engine's calls are appended to a mutex-guarded log. createTap and setServerDefaultSink can
 * block on one condition variable until release(), so a test can catch the engine mid-start or
 * mid-switch and see it through waitingInCapture and waitingInDefaultChange. Listeners live in
 * id-keyed maps and are removed by their handle's destructor. fire, fault and setSourceRunning
 * copy the handlers out under the lock and call them after dropping it. runCycle drives the
 * registered IO proc with a synthetic buffer.
 */
#include "SimulatedAudioBackend.h"

#include <utility>
#include <algorithm>
#include <cerrno>

#include "AudioFailure.h"

namespace quorel::test {

// One handle type serves event and source listeners; their ids come from one counter, so erasing
// the id from both maps removes only the entry it registered.
class SimulatedAudioBackend::SimulatedListener : public AudioBackend::Listener {
public:
    SimulatedListener(SimulatedAudioBackend& backend, int id) : backend_(backend), id_(id) {}
    ~SimulatedListener() override
    {
        // Handlers are called with the lock released, so a handler may drop its own handle without
        // blocking on this mutex.
        std::lock_guard lock(backend_.mutex_);
        backend_.listeners_.erase(id_);
        backend_.sourceListeners_.erase(id_);
    }

private:
    SimulatedAudioBackend& backend_;
    int id_;
};

void SimulatedAudioBackend::note(const QString& entry)
{
    std::lock_guard lock(mutex_);
    log_.append(entry);
}

QStringList SimulatedAudioBackend::log() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

bool SimulatedAudioBackend::logContains(const QString& prefix) const
{
    // Goes through log(), so it searches a copy taken under the lock.
    for (const QString& entry : log())
        if (entry.startsWith(prefix)) return true;
    return false;
}

void SimulatedAudioBackend::release()
{
    std::lock_guard lock(mutex_);
    // Clears both holds at once, so every thread parked in createTap or setServerDefaultSink wakes
    // and goes on.
    holdCapture = false;
    holdDefaultChanges = false;
    released_.notify_all();
}

bool SimulatedAudioBackend::waitingInCapture() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool SimulatedAudioBackend::waitingInDefaultChange() const
{
    std::lock_guard lock(mutex_);
    return waitingDefault_;
}

AudioBackend::ObjectID SimulatedAudioBackend::defaultOutputDevice()
{
    // The server check comes first, so with no server running the server message wins even when a
    // default is set.
    if (!serverRunning) throw AudioFailure::localized(LocalizedMessage("The sound server is not running."));
    if (!defaultDevice) throw AudioFailure::localized(LocalizedMessage("No default audio output."));
    return *defaultDevice;
}

QString SimulatedAudioBackend::deviceUID(ObjectID device)
{
    const auto it = devices.find(device);
    if (it == devices.end())
        throw AudioFailure::localized(LocalizedMessage("Could not read audio text ({0}, {1}).", {"'uid '", "'!obj'"}));
    return it->second.uid;
}

std::optional<QString> SimulatedAudioBackend::deviceName(ObjectID device)
{
    const auto it = devices.find(device);
    return it == devices.end() ? std::nullopt : it->second.name;
}

std::optional<AudioBackend::ObjectID> SimulatedAudioBackend::device(const QString& uid)
{
    for (const auto& [id, d] : devices)
        if (d.uid == uid) return id;
    return std::nullopt;
}

int SimulatedAudioBackend::outputChannels(ObjectID device)
{
    const auto it = devices.find(device);
    return it == devices.end() ? 0 : it->second.channels;
}

AudioBackend::Status SimulatedAudioBackend::createTap(const QString& uid, uint32_t bufferFrames, ObjectID& tap)
{
    {
        std::unique_lock lock(mutex_);
        // waiting_ is true only while the hold is set, so a test can poll waitingInCapture until
        // the engine is parked here and then call release().
        waiting_ = holdCapture;
        released_.wait(lock, [this] { return !holdCapture; });
        waiting_ = false;
        // Recorded even for a call that then fails, so requestedFrames and tapUID tell the latest
        // attempt.
        requested_ = bufferFrames;
        tapUID_ = uid;
    }
    // note takes the mutex itself, which is why the scope above closes first; the entry is logged
    // after the hold ends.
    note("createTap " + uid);
    std::lock_guard lock(mutex_);
    // A name in takenNames or still live is refused with -EEXIST before tapStatus is consulted, so
    // a second capture under one name fails until the first tap is destroyed.
    if (takenNames.count(uid) > 0 || std::find(liveTaps_.begin(), liveTaps_.end(), uid) != liveTaps_.end())
        return -EEXIST;
    // Only a successful tap is marked live; a non-zero tapStatus returns without writing tap.
    if (tapStatus == 0) {
        tap = tapID;
        liveTaps_.push_back(uid);
    }
    return tapStatus;
}

AudioBackend::Status SimulatedAudioBackend::createAggregate(ObjectID, const QString& outputUID, ObjectID& aggregate)
{
    note("createAggregate " + outputUID);
    if (aggregateStatus == 0) aggregate = 200;
    return aggregateStatus;
}

AudioBackend::Status SimulatedAudioBackend::moveAggregate(ObjectID, const QString& outputUID)
{
    note("moveAggregate " + outputUID);
    // A successful move changes the output channel count only when channelsAfterMove is non-zero;
    // with 6, later channelCount(…, false) answers 6 instead of 2.
    if (moveStatus == 0 && channelsAfterMove != 0) outputChannelCount = channelsAfterMove;
    return moveStatus;
}

void SimulatedAudioBackend::destroyAggregate(ObjectID) { note("destroyAggregate"); }
void SimulatedAudioBackend::destroyTap(ObjectID)
{
    note("destroyTap");
    std::lock_guard lock(mutex_);
    if (!liveTaps_.empty()) liveTaps_.pop_front();  // the runs end in the order they began
}

QString SimulatedAudioBackend::serverDefaultSink()
{
    std::lock_guard lock(mutex_);
    return serverDefault;
}

bool SimulatedAudioBackend::setServerDefaultSink(const QString& uid)
{
    std::unique_lock lock(mutex_);
    waitingDefault_ = holdDefaultChanges;
    released_.wait(lock, [this] { return !holdDefaultChanges; });
    waitingDefault_ = false;
    // Appended to log_ directly because the mutex is already held; the attempt is logged even when
    // it is refused.
    log_.append("setDefault " + uid);
    // Each refusal uses up one: with 2, the first two calls fail and leave serverDefault
    // unchanged, and the third succeeds.
    if (refuseDefaultChanges > 0) {
        --refuseDefaultChanges;
        return false;
    }
    serverDefault = uid;
    // Setting a sink with the aggregate prefix lands on takenBackTo instead, and only once, since
    // std::exchange empties it.
    if (!takenBackTo.isEmpty() && uid.startsWith("local.quorel.aggregate."))
        serverDefault = std::exchange(takenBackTo, {});
    return true;
}

std::unique_ptr<AudioBackend::Listener> SimulatedAudioBackend::listen(Event event, std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    const int id = nextListener_++;
    listeners_[id] = {event, std::move(handler)};
    return std::make_unique<SimulatedListener>(*this, id);
}

class SimulatedAudioBackend::FaultListener : public AudioBackend::Listener {
public:
    FaultListener(SimulatedAudioBackend& backend, int id) : backend_(backend), id_(id) {}
    ~FaultListener() override
    {
        std::lock_guard lock(backend_.mutex_);
        backend_.faultListeners_.erase(id_);
    }

private:
    SimulatedAudioBackend& backend_;
    int id_;
};

std::unique_ptr<AudioBackend::Listener> SimulatedAudioBackend::listenForFault(ObjectID,
                                                                              std::function<void(Fault)> handler)
{
    std::lock_guard lock(mutex_);
    const int id = nextListener_++;
    // Kept beyond the listener's life so a test can still call a handler after its listener is
    // destroyed.
    faultHandlersGiven.push_back(handler);
    faultListeners_[id] = std::move(handler);
    return std::make_unique<FaultListener>(*this, id);
}

void SimulatedAudioBackend::fault(Fault fault)
{
    std::vector<std::function<void(Fault)>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, handler] : faultListeners_) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) handler(fault);
}

int SimulatedAudioBackend::faultListenerCount() const
{
    std::lock_guard lock(mutex_);
    return int(faultListeners_.size());
}

void SimulatedAudioBackend::fire(Event event)
{
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : listeners_)
            if (entry.first == event) handlers.push_back(entry.second);
    }
    for (const auto& h : handlers) h();
}

std::unique_ptr<AudioBackend::Listener> SimulatedAudioBackend::listenForSource(ObjectID, std::function<void()> handler)
{
    // With source changes off, nothing is registered and the caller gets no handle.
    if (!tellsSourceChanges) return nullptr;
    std::lock_guard lock(mutex_);
    const int id = nextListener_++;
    sourceListeners_[id] = std::move(handler);
    return std::make_unique<SimulatedListener>(*this, id);
}

void SimulatedAudioBackend::setSourceRunning(std::optional<bool> running)
{
    // An unchanged value tells no listener.
    if (running == sourceRunning) return;
    sourceRunning = running;
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, handler] : sourceListeners_) handlers.push_back(handler);
    }
    for (const auto& h : handlers) h();
}

int SimulatedAudioBackend::sourceListenerCount() const
{
    std::lock_guard lock(mutex_);
    return int(sourceListeners_.size());
}

int SimulatedAudioBackend::listenerCount() const
{
    std::lock_guard lock(mutex_);
    return int(listeners_.size());
}

quorel::Status SimulatedAudioBackend::createIOProc(IOProc proc, void* context, uint64_t& procID)
{
    note("createIOProc");
    if (ioCreateStatus != 0) return ioCreateStatus;
    proc_ = proc;
    procContext_ = context;
    procID = 1;
    return 0;
}

quorel::Status SimulatedAudioBackend::startIOProc(uint64_t)
{
    note("startIO");
    // started_ becomes true only on a zero status; from then on bufferFrames answers
    // runningFramesValue when that is set.
    started_ = ioStartStatus == 0;
    return ioStartStatus;
}

void SimulatedAudioBackend::stopIOProc(uint64_t)
{
    note("stopIO");
    started_ = false;
}

void SimulatedAudioBackend::destroyIOProc(uint64_t)
{
    note("destroyIOProc");
    proc_ = nullptr;
}

std::vector<float> SimulatedAudioBackend::runCycle(uint32_t frames, float value, uint32_t silentFrames)
{
    // Interleaved stereo, two samples per frame; the output starts as 9.0, so any sample the proc
    // leaves unwritten comes back as 9.0.
    std::vector<float> in(size_t(frames) * 2, value), out(size_t(frames) * 2, 9.0f);
    // The silence is capped at frames: runCycle(4, 0.5f, 1) feeds 0, 0 and then six samples of
    // 0.5.
    std::fill_n(in.begin(), std::min<size_t>(silentFrames, frames) * 2, 0.0f);
    AudioBufferList inList;
    inList.numberBuffers = 1;
    inList.buffers[0] = AudioBuffer{2, uint32_t(in.size() * sizeof(float)), in.data()};
    AudioBufferList outList;
    outList.numberBuffers = 1;
    outList.buffers[0] = AudioBuffer{2, uint32_t(out.size() * sizeof(float)), out.data()};
    // Without a created IO proc the prefilled output is returned unchanged.
    if (proc_) proc_(procContext_, &inList, &outList, false);
    return out;
}

}  // namespace quorel::test
