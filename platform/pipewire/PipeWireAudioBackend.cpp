#include "PipeWireAudioBackend.h"

#include "AudioFailure.h"
#include "HAL.h"
#include "HALListener.h"
#include "HeldChange.h"
#include "L10n.h"
#include "PipeWireContext.h"
#include "PipeWireSession.h"
#include "PipeWireWatches.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace quorel {

namespace {

AudioFailure readFailure(uint32_t selector, int error)
{
    return AudioFailure::localized(LocalizedMessage("Could not read audio property ({0}, {1}).",
                                                    {HAL::describe(selector), HAL::describe(uint32_t(error))}));
}

AudioBackend::Status streamStatus(int error)
{
    return error == -EACCES || error == -EPERM ? status::illegalOperation : AudioBackend::Status(error);
}

}  // namespace

// ---- Backend

PipeWireAudioBackend::PipeWireAudioBackend() = default;

PipeWireAudioBackend::~PipeWireAudioBackend() { sessions_.clear(); }

std::shared_ptr<pipewire::PipeWireContext> PipeWireAudioBackend::connectedContext(int& error)
{
    std::lock_guard lock(mutex_);
    error = 0;
    if (context_ && sessions_.empty() && !context_->sync(1000)) context_.reset();
    if (!context_) {
        context_ = pipewire::PipeWireContext::connect(error);
        if (!context_) return nullptr;
    }
    return context_;
}

std::shared_ptr<pipewire::PipeWireContext> PipeWireAudioBackend::context()
{
    int error = 0;
    std::shared_ptr<pipewire::PipeWireContext> context = connectedContext(error);
    if (!context) throw readFailure(HAL::selector::defaultOutputDevice, status::notRunning);
    return context;
}

std::shared_ptr<PipeWireAudioBackend::Session> PipeWireAudioBackend::session(ObjectID id)
{
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) it = sessions_.find(id - 1);
    return it == sessions_.end() ? nullptr : it->second;
}

AudioBackend::ObjectID PipeWireAudioBackend::defaultOutputDevice() { return HAL::defaultOutputDevice(); }

QString PipeWireAudioBackend::deviceUID(ObjectID device)
{
    return HAL::string(device, HAL::selector::deviceUID, HAL::scope::global);
}

std::optional<QString> PipeWireAudioBackend::deviceName(ObjectID device)
{
    try {
        return HAL::string(device, HAL::selector::name, HAL::scope::global);
    } catch (const AudioFailure&) {
        return std::nullopt;
    }
}

std::optional<AudioBackend::ObjectID> PipeWireAudioBackend::device(const QString& uid) { return HAL::device(uid); }

int PipeWireAudioBackend::outputChannels(ObjectID device) { return HAL::channelCount(device, HAL::scope::output); }

AudioBackend::Clock PipeWireAudioBackend::clock()
{
    int error = 0;
    const std::shared_ptr<pipewire::PipeWireContext> pw = connectedContext(error);
    if (!pw) throw readFailure(HAL::selector::nominalSampleRate, status::notRunning);
    // A rate the server forces is the one every graph runs at.
    const uint32_t forced = pw->forcedRate();
    return Clock{double(forced > 0 ? forced : pw->clockRate()), pw->minimumQuantum(), pw->maximumQuantum()};
}

AudioBackend::Status PipeWireAudioBackend::createTap(const QString& uid, uint32_t bufferFrames, ObjectID& tap)
{
    int error = 0;
    std::shared_ptr<pipewire::PipeWireContext> pw = connectedContext(error);
    if (!pw) return streamStatus(error);
    // Two sinks under one name would be one to the session manager. Synced first: a sink of
    // ours destroyed just before is gone from the snapshot by then.
    pw->sync();
    if (pw->nodeNamed(uid.toStdString())) return -EEXIST;
    auto session = std::make_shared<Session>(std::move(pw), bufferFrames);
    const int result = session->createSink(uid);
    if (result != 0) return streamStatus(result);
    std::lock_guard lock(mutex_);
    tap = nextID_;
    nextID_ += 2;
    sessions_[tap] = std::move(session);
    return 0;
}

int PipeWireAudioBackend::tapChannels(ObjectID tap)
{
    const std::shared_ptr<Session> s = session(tap);
    return s ? int(s->inputChannels()) : 0;
}

AudioBackend::Status PipeWireAudioBackend::createAggregate(ObjectID tap, const QString& outputUID, ObjectID& aggregate)
{
    const std::shared_ptr<Session> s = session(tap);
    if (!s) return -ENOENT;
    const int result = s->createPlayback(outputUID);
    if (result != 0) return streamStatus(result);
    aggregate = tap + 1;
    return 0;
}

AudioBackend::Status PipeWireAudioBackend::moveAggregate(ObjectID aggregate, const QString& outputUID)
{
    const std::shared_ptr<Session> s = session(aggregate);
    if (!s) return -ENOENT;
    return streamStatus(s->movePlayback(outputUID));
}

void PipeWireAudioBackend::destroyAggregate(ObjectID aggregate)
{
    if (const std::shared_ptr<Session> s = session(aggregate)) s->destroyPlayback();
}

void PipeWireAudioBackend::destroyTap(ObjectID tap)
{
    std::shared_ptr<Session> gone;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(tap);
        if (it == sessions_.end()) return;
        gone = std::move(it->second);
        sessions_.erase(it);
    }
    // Gone from the server on return, though a call from another thread may still hold it.
    gone->close();
}

QRAudioDevice* PipeWireAudioBackend::ioDevice(ObjectID aggregate)
{
    // Used by the worker that ends the capture (destroyAggregate, destroyTap), never after.
    const std::shared_ptr<Session> s = session(aggregate);
    return s && s->hasPlayback() ? s.get() : nullptr;
}

uint32_t PipeWireAudioBackend::bufferFrames(ObjectID aggregate)
{
    const std::shared_ptr<Session> s = session(aggregate);
    return s ? s->bufferFrames() : 0;
}

int PipeWireAudioBackend::channelCount(ObjectID aggregate, bool input)
{
    const std::shared_ptr<Session> s = session(aggregate);
    if (!s) return 0;
    return int(input ? s->inputChannels() : s->outputChannels());
}

std::optional<uint32_t> PipeWireAudioBackend::latencyFrames(ObjectID aggregate)
{
    const std::shared_ptr<Session> s = session(aggregate);
    return s ? s->latencyFrames() : std::nullopt;
}

uint64_t PipeWireAudioBackend::overloads(ObjectID aggregate)
{
    const std::shared_ptr<Session> s = session(aggregate);
    return s ? s->overloads() : 0;
}

std::optional<bool> PipeWireAudioBackend::isSourceRunning(ObjectID tap)
{
    const std::shared_ptr<Session> s = session(tap);
    if (!s) return std::nullopt;
    // Our virtual sink is a sink of the sound server like any other: is a stream playing into it?
    const std::optional<HAL::ObjectID> sink = HAL::device(s->uid());
    if (!sink) return std::nullopt;
    return isDevicePlaying(*sink);
}

std::optional<bool> PipeWireAudioBackend::isApplicationStillOnDevice(ObjectID tap)
{
    const std::shared_ptr<Session> s = session(tap);
    if (!s) return std::nullopt;
    return s->hasApplicationOnDevice();
}

std::optional<bool> PipeWireAudioBackend::isDevicePlaying(ObjectID device)
{
    try {
        return HAL::get<uint32_t>(device, HAL::address(HAL::selector::runningSomewhere, HAL::scope::global, 0)) != 0;
    } catch (const AudioFailure&) {
        return std::nullopt;
    }
}

QString PipeWireAudioBackend::serverDefaultSink()
{
    const std::shared_ptr<pipewire::PipeWireContext> pw = context();
    // Read afresh: the snapshot follows change events, which a session manager that was stopped
    // for a while can stop sending.
    pw->refreshDefaults();
    const std::string configured = pw->configuredDefaultSink();
    return QString::fromStdString(configured.empty() ? pw->defaultSink() : configured);
}

bool PipeWireAudioBackend::setServerDefaultSink(const QString& uid)
{
    const std::shared_ptr<pipewire::PipeWireContext> pw = context();
    for (const std::shared_ptr<Session>& s : allSessions()) s->defaultNamed(uid);
    const std::string name = uid.toStdString();
    const bool made = pw->setConfiguredDefaultSink(name) && isDefaultInEffect(*pw, name);
    for (const std::shared_ptr<Session>& s : allSessions()) s->defaultSettled();
    return made;
}

bool PipeWireAudioBackend::isDefaultInEffect(pipewire::PipeWireContext& pw, const std::string& name)
{
    // Wait until the session manager has followed, so the change is in effect on return. Change
    // events normally tell, but they may not come (see refreshDefaults): from the second look on,
    // the default is read afresh each time. A stop that learnt of it late would take our output
    // off the device a cycle or more after the applications arrived there, and the device would
    // lose a second cycle apart from the first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (int i = 1;; ++i) {
        if (pw.defaultSink() == name) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (i >= 2) pw.refreshDefaults(250);
    }
    pw.refreshDefaults();
    return pw.defaultSink() == name;
}

QString PipeWireAudioBackend::reclaimedDefault()
{
    QString taken;
    for (const std::shared_ptr<Session>& s : allSessions())
        if (const QString t = s->takenDefault(); !t.isEmpty()) taken = t;
    return taken;
}

std::vector<std::shared_ptr<PipeWireAudioBackend::Session>> PipeWireAudioBackend::allSessions()
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Session>> all;
    for (const auto& entry : sessions_) all.push_back(entry.second);
    return all;
}

std::optional<bool> PipeWireAudioBackend::isRealtime(ObjectID aggregate)
{
    const std::shared_ptr<Session> s = session(aggregate);
    if (!s) return std::nullopt;
    const std::optional<bool> realtime = s->isRealtime();
    // Said once per process: processing runs on, but may drop out on a busy system.
    static std::atomic<bool> told{false};
    if (realtime == false && !told.exchange(true)) {
        const QString text =
            L10n::render("The audio thread runs without real-time priority; the sound may drop out while the "
                         "system is busy.",
                         {}, L10n::language());
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
    return realtime;
}

std::unique_ptr<AudioBackend::Listener> PipeWireAudioBackend::listenForFault(ObjectID aggregate,
                                                                             std::function<void(Fault)> handler)
{
    const std::shared_ptr<Session> s = session(aggregate);
    if (!handler || !s) return nullptr;
    return std::make_unique<FaultWatch>(*this, aggregate, s->context(), std::move(handler));
}

std::optional<double> PipeWireAudioBackend::graphRate(ObjectID aggregate)
{
    const std::shared_ptr<Session> s = session(aggregate);
    const uint32_t rate = s ? s->graphRate() : 0;
    if (rate == 0) return std::nullopt;
    return double(rate);
}

std::unique_ptr<AudioBackend::Listener> PipeWireAudioBackend::listenForRate(ObjectID aggregate,
                                                                            std::function<void()> handler)
{
    const std::shared_ptr<Session> s = session(aggregate);
    if (!handler || !s) return nullptr;
    return std::make_unique<ChangeWatch>(s->context(), std::move(handler));
}

std::unique_ptr<AudioBackend::Listener> PipeWireAudioBackend::listenForSource(ObjectID tap,
                                                                              std::function<void()> handler)
{
    const std::shared_ptr<Session> s = session(tap);
    if (!s) return nullptr;
    // The same snapshot isSourceRunning reads: what it tells is in place when the handler runs.
    const std::optional<HAL::ObjectID> sink = HAL::device(s->uid());
    if (!sink) return nullptr;
    auto listener = HALListener::create(*sink, HAL::address(HAL::selector::runningSomewhere, HAL::scope::global, 0),
                                        std::move(handler));
    if (!listener) return nullptr;
    return std::make_unique<EventListener>(std::move(listener));
}

bool PipeWireAudioBackend::isChangingSessionManager()
{
    std::lock_guard lock(mutex_);
    if (context_ && context_->isConnected() && !context_->hasSessionManager()) return true;
    return std::any_of(sessions_.begin(), sessions_.end(), [](const auto& s) { return s.second->awaitsManager(); });
}

std::unique_ptr<AudioBackend::Listener> PipeWireAudioBackend::listen(Event event, std::function<void()> handler)
{
    if (!handler) return nullptr;
    // A session manager that stops takes the devices it made along and brings them back when it
    // starts again, and the new one chooses a default of its own: nothing to follow until it has
    // taken our sink over (the fault watch gives the output device a moment to come back). What
    // changed meanwhile is told once that is over.
    auto held =
        std::make_shared<pipewire::HeldChange>([this] { return isChangingSessionManager(); }, std::move(handler));
    if (event == Event::serverDefault) {
        // Watched on the connection a run uses; none is made for it (the main thread must not
        // wait for a server).
        std::shared_ptr<pipewire::PipeWireContext> pw;
        {
            std::lock_guard lock(mutex_);
            pw = context_;
        }
        if (!pw || !pw->isConnected()) return nullptr;
        // The "default" metadata naming another sink, configured or in effect.
        return std::make_unique<ChangeWatch>(
            std::move(pw), [held] { held->changed(); },
            [](const pipewire::PipeWireContext& context) {
                return context.configuredDefaultSink() + '\n' + context.defaultSink();
            });
    }
    const uint32_t selector =
        event == Event::defaultOutput ? HAL::selector::defaultOutputDevice : HAL::selector::devices;
    auto listener = HALListener::create(HAL::systemObject, HAL::address(selector, HAL::scope::global, 0),
                                        [held] { held->changed(); });
    if (!listener) return nullptr;
    return std::make_unique<EventListener>(std::move(listener));
}

}  // namespace quorel
