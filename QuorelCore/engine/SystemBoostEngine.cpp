#include "SystemBoostEngine.h"

#include "AudioFailure.h"
#include "EngineNote.h"
#include "GraphChain.h"
#include "OutputRoute.h"
#include "ShortestDecimal.h"
#include "StatusText.h"
#include "L10n.h"
#include "QueuedCall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include <unistd.h>

namespace quorel {

namespace {

QString audioOutputName() { return L10n::render("Audio output", {}, L10n::language()); }

QString describedError(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error)) return described->description();
    return QString::fromUtf8(error.what());
}

// How often and how long a start looks for the players' sound.
constexpr int arrivalCheckMS = 4;
constexpr int arrivalWaitMS = 2000;

}  // namespace

// ---- Construction

SystemBoostEngine::SystemBoostEngine(std::shared_ptr<AudioBackend> backend, std::shared_ptr<AudioDevices> devices)
    : SystemBoostEngine(std::move(backend), std::move(devices), GraphChain::factory())
{
}

SystemBoostEngine::SystemBoostEngine(std::shared_ptr<AudioBackend> backend, std::shared_ptr<AudioDevices> devices,
                                     EngineChain::Factory chainFactory)
    : backend_(std::move(backend)), devices_(std::move(devices)), chainFactory_(std::move(chainFactory)),
      generation_(std::make_shared<std::atomic<uint64_t>>(0)), alive_(std::make_shared<int>(0)),
      worker_(std::make_unique<SerialWorker>())
{
    arrival_.setInterval(arrivalCheckMS);
    arrival_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&arrival_, &QTimer::timeout, [this] { checkArrival(); });
}

SystemBoostEngine::~SystemBoostEngine()
{
    alive_.reset();
    end({}, false);
    worker_.reset();  // runs the teardown to its end
}

uint32_t SystemBoostEngine::requestedBufferFrames(uint32_t minimum, uint32_t maximum)
{
    return std::min(std::max(minimum, 512u), std::min(maximum, maximumFrames));
}

// ---- Start

void SystemBoostEngine::start(const DSPSettings& settings, bool processed,
                              const std::optional<QString>& outputDeviceUID, Completion completion)
{
    stop();
    settings_ = settings;
    processed_ = processed;
    chosenOutput_ = outputDeviceUID;
    changedWhileStarting_ = false;
    devicesChangedWhileStarting_ = false;
    const uint64_t generation = ++*generation_;
    listenForDevices();
    std::shared_ptr<std::atomic<uint64_t>> current = generation_;
    std::shared_ptr<AudioBackend> backend = backend_;
    std::shared_ptr<AudioDevices> devices = devices_;
    EngineChain::Factory chainFactory = chainFactory_;
    std::weak_ptr<int> alive = alive_;
    // Read here: the settings store (the language) belongs to the main thread.
    const QString unnamedDevice = audioOutputName();
    worker_->post([this, backend, devices, chainFactory, current, generation, alive, settings, processed,
                   outputDeviceUID, unnamedDevice, completion = std::move(completion)] {
        std::shared_ptr<Running> running;
        std::exception_ptr error;
        if (current->load() != generation) {
            // Superseded while it waited behind the work before it: nothing to create.
            error = std::make_exception_ptr(Cancelled());
        } else {
            try {
                running = std::make_shared<Running>();
                running->capture = createCapture(*backend, *devices, outputDeviceUID, unnamedDevice);
            } catch (...) {
                running.reset();
                error = std::current_exception();
            }
        }
        if (running && current->load() != generation) {
            // Stopped while the capture was being made: take it down before it ever ran.
            destroyCapture(*backend, running->capture);
            running.reset();
            error = std::make_exception_ptr(Cancelled());
        }
        if (running) {
            try {
                bringUp(*backend, *devices, chainFactory, settings, processed, *running);
            } catch (...) {
                error = std::current_exception();
                tearDown(*backend, *running);
                running.reset();
            }
        }
        queuedCall(QCoreApplication::instance(), [this, backend, alive, generation, running, error, completion] {
            if (alive.lock())
                finishStart(generation, running, error, completion);
            else if (running)  // the engine is gone, and whoever waited with it
                tearDown(*backend, *running);
        });
    });
}

SystemBoostEngine::Info SystemBoostEngine::startAndWait(const DSPSettings& settings, bool processed,
                                                        const std::optional<QString>& outputDeviceUID)
{
    QEventLoop loop;
    std::optional<Info> result;
    std::exception_ptr failure;
    bool done = false;
    start(settings, processed, outputDeviceUID, [&](std::optional<Info> info, std::exception_ptr error) {
        result = info;
        failure = error;
        done = true;
        loop.quit();
    });
    if (!done) loop.exec();
    if (failure) std::rethrow_exception(failure);
    return *result;
}

void SystemBoostEngine::finishStart(uint64_t generation, std::shared_ptr<Running> running, std::exception_ptr error,
                                    const Completion& completion)
{
    if (error) {
        completion(std::nullopt, error);
        return;
    }
    if (generation != generation_->load()) {
        // Overtaken after the worker finished: the newer start or stop is already queued behind
        // this teardown's place in line.
        std::shared_ptr<AudioBackend> backend = backend_;
        worker_->post([backend, running] { tearDown(*backend, *running); });
        completion(std::nullopt, std::make_exception_ptr(Cancelled()));
        return;
    }
    install(std::move(running));
    completion(info_, nullptr);
}

void SystemBoostEngine::install(std::shared_ptr<Running> running)
{
    running_ = std::move(running);
    info_ = running_->info;
    running_->graph->setSpectrumWanted(spectrumWanted_);
    if (running_->playersMoveIn) fadeInOnArrival();
    // What changed while the worker built the chain reaches it now.
    if (changedWhileStarting_) {
        changedWhileStarting_ = false;
        try {
            running_->graph->apply(settings_);
        } catch (...) {
            // Kept as stored; the next apply reports the failure.
        }
        const float trim = DSPSettings::linearGain(settings_.comparisonTrimDB);
        running_->graph->setPathGains(processed_ ? 0.0f : 1.0f, processed_ ? trim : 0.0f);
    }
    {
        // A fault told late belongs to this run only.
        std::weak_ptr<int> alive = alive_;
        const uint64_t generation = generation_->load();
        auto listener =
            backend_->listenForFault(running_->capture.aggregate, [this, alive, generation](AudioBackend::Fault fault) {
                if (alive.lock() && generation == generation_->load()) faulted(fault);
            });
        if (listener) listeners_.push_back(std::move(listener));
    }
    {
        std::weak_ptr<int> alive = alive_;
        auto listener = backend_->listenForRate(running_->capture.aggregate, [this, alive] {
            if (alive.lock()) followGraphRate();
        });
        if (listener) listeners_.push_back(std::move(listener));
    }
    // The first cycles may have run at another rate already.
    followGraphRate();
    // A choice made while the start was on its way: the run that came up goes to it; so does a
    // default taken from us after the start took it, now or later.
    {
        std::weak_ptr<int> alive = alive_;
        auto listener = backend_->listen(AudioBackend::Event::serverDefault, [this, alive] {
            if (alive.lock()) deviceChanged();
        });
        if (listener) listeners_.push_back(std::move(listener));
    }
    devicesChangedWhileStarting_ = false;
    followOutput();
}

void SystemBoostEngine::listenForDevices()
{
    for (const AudioBackend::Event event : {AudioBackend::Event::defaultOutput, AudioBackend::Event::deviceList}) {
        std::weak_ptr<int> alive = alive_;
        auto listener = backend_->listen(event, [this, alive] {
            if (alive.lock()) deviceChanged();
        });
        if (listener) listeners_.push_back(std::move(listener));
    }
}

// A default set to a real device while we run (the desktop's sound menu, a session manager that
// restores its own as it starts) would leave every application playing past us: our sink is made
// the default again at once, and that device becomes the real default, and the output where no
// other was chosen. A device list that leaves the output where it should be changes nothing; the
// device played to gone with no other to go to is left to the fault watch (a session manager
// that restarts brings it back). Read and moved on the worker: the server may be slow to answer.
void SystemBoostEngine::followOutput(std::function<void(bool)> done)
{
    if (!running_ || running_->capture.aggregateUID.isEmpty()) return;
    const uint64_t generation = generation_->load();
    std::shared_ptr<std::atomic<uint64_t>> current = generation_;
    std::shared_ptr<AudioBackend> backend = backend_;
    std::shared_ptr<AudioDevices> devices = devices_;
    std::shared_ptr<Running> running = running_;
    std::weak_ptr<int> alive = alive_;
    worker_->post([this, backend, devices, running, current, generation, alive, chosen = chosenOutput_,
                   unnamedDevice = audioOutputName(), info = running_->info, done = std::move(done)] {
        if (current->load() != generation) return;
        Followed followed;
        Capture& capture = running->capture;
        try {
            if (OutputRoute::takeDefaultBack(*backend, *devices, capture.aggregateUID, running->previousDefault))
                followed.tookDefaultFrom = running->previousDefault;
            const OutputRoute::Target target = OutputRoute::resolve(*backend, *devices, chosen, unnamedDevice);
            if (target.uid != capture.outputUID) {
                const int channels = capture.outputChannels;
                if (!backend->device(target.uid) || backend->moveAggregate(capture.aggregate, target.uid) != 0
                    || backend->channelCount(capture.aggregate, false) != channels)
                    followed.failed = true;  // the chain is built for the device's channels: a restart
                else
                    capture.outputUID = target.uid;
            }
            if (!followed.failed) {
                capture.device = target.defaultDevice;
                capture.defaultUID = target.defaultUID;
                capture.deviceName = target.name;
                capture.capturedDeviceName = target.capturedDeviceName;
                Info moved = info;
                moved.deviceName = target.name;
                moved.capturedDeviceName = target.capturedDeviceName;
                if (moved != info) followed.info = moved;
            }
        } catch (const std::exception& error) {
            // No real default output now (the only device went): the fault watch decides. Else the
            // server did not answer in time, or refused: looked at again in a moment.
            const QString text = describedError(error);
            if (text != LocalizedMessage("No default audio output.").text()) followed.error = text;
        }
        queuedCall(QCoreApplication::instance(), [this, alive, current, generation, followed, done] {
            if (alive.lock() && current->load() == generation) outputFollowed(followed, done);
        });
    });
}

void SystemBoostEngine::outputFollowed(const Followed& followed, const std::function<void(bool)>& done)
{
    if (!running_) return;
    if (!followed.tookDefaultFrom.isEmpty())
        engineNote(QStringLiteral("the default was set to %1; Quorel's output is the default again, and %1 its real "
                                  "default.")
                       .arg(followed.tookDefaultFrom));
    if (followed.error) {
        // Never left for good: the default or the device someone chose meanwhile would go
        // unfollowed, and the applications play past processing.
        if (followRetries_ < followRetriesMax) {
            engineNote(QStringLiteral("could not follow the output (%1); trying again.").arg(*followed.error));
            ++followRetries_;
            const uint64_t generation = generation_->load();
            std::weak_ptr<int> alive = alive_;
            QTimer::singleShot(followRetryMS, [this, alive, generation, done] {
                if (alive.lock() && generation == generation_->load()) followOutput(done);
            });
            return;
        }
        engineNote(QStringLiteral("could not follow the output (%1).").arg(*followed.error));
    }
    followRetries_ = 0;
    if (followed.failed) {
        if (done)
            done(false);
        else if (onDefaultDeviceChange)
            onDefaultDeviceChange();
        return;
    }
    // Told once: follows posted together each find the same change.
    if (followed.info
        && (followed.info->deviceName != running_->info.deviceName
            || followed.info->capturedDeviceName != running_->info.capturedDeviceName)) {
        running_->info.deviceName = followed.info->deviceName;
        running_->info.capturedDeviceName = followed.info->capturedDeviceName;
        info_ = running_->info;
        if (onOutputMoved) onOutputMoved();
    }
    if (done) done(true);
}

void SystemBoostEngine::moveOutput(const std::optional<QString>& outputDeviceUID, std::function<void(bool)> done)
{
    chosenOutput_ = outputDeviceUID;
    if (running_)
        followOutput(std::move(done));
    else
        devicesChangedWhileStarting_ = true;  // a start on its way follows it once it runs
}

// A default-output and a device-list change that arrive together are told once; one that comes
// while a start is on its way is told once it runs (install). One that a stop overtook belongs
// to the run it stopped, but a change that comes after that stop is told on its own: it belongs
// to the next run.
void SystemBoostEngine::deviceChanged()
{
    const uint64_t generation = generation_->load();
    if (deviceChangePending_ == generation) return;
    deviceChangePending_ = generation;
    std::weak_ptr<int> alive = alive_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, generation] {
            if (!alive.lock()) return;
            if (deviceChangePending_ == generation) deviceChangePending_.reset();
            if (generation != generation_->load()) return;
            if (!running_)
                devicesChangedWhileStarting_ = true;
            else
                followOutput();
        },
        Qt::QueuedConnection);
}

// Processing ended under us: stop in order (the default goes back while the server answers),
// then tell the owner.
void SystemBoostEngine::faulted(AudioBackend::Fault fault)
{
    if (!running_) return;
    const char* key = fault == AudioBackend::Fault::connectionLost ? "The connection to the sound server was lost."
                      : fault == AudioBackend::Fault::outputGone   ? "The output device is no longer available."
                                                                   : "The sound server stopped the audio stream.";
    const Failure failure = Failure::localized(LocalizedMessage(QString::fromUtf8(key)));
    end({}, false);
    if (onFailure) onFailure(failure);
}

// The chain's filters, times and look-ahead are designed for one rate: at another, every band
// lands elsewhere (a 1 kHz band near 919 Hz at 44.1 kHz). The old chain plays on until the new
// one takes over on the worker, a moment later.
void SystemBoostEngine::followGraphRate()
{
    if (!running_ || rebuildingChain_) return;
    const std::optional<double> rate = backend_->graphRate(running_->capture.aggregate);
    if (!rate || *rate == running_->capture.sampleRate || !(*rate >= 8000 && *rate <= 192000)) return;
    rebuildingChain_ = true;
    std::shared_ptr<Running> running = running_;
    std::shared_ptr<AudioBackend> backend = backend_;
    std::weak_ptr<int> alive = alive_;
    // A stop that comes meanwhile queues its teardown behind this: the run is still whole here.
    // While the players are still on their way the new chain starts silent too.
    const bool muted = arrival_.isActive();
    worker_->post([this, backend, running, alive, chainFactory = chainFactory_, settings = settings_,
                   processed = processed_, sampleRate = *rate, muted] {
        std::shared_ptr<std::unique_ptr<EngineChain>> chain = std::make_shared<std::unique_ptr<EngineChain>>();
        std::exception_ptr error;
        try {
            *chain = buildChain(chainFactory, running->capture, sampleRate, *running->io, settings, processed, muted);
            switchChain(*backend, *running, **chain);
        } catch (...) {
            error = std::current_exception();
        }
        queuedCall(QCoreApplication::instance(), [this, alive, running, chain, sampleRate, muted, error] {
            // Without the engine its teardown has run: nothing renders the chain any longer.
            if (alive.lock()) chainRebuilt(running, std::move(*chain), sampleRate, muted, error);
        });
    });
}

void SystemBoostEngine::chainRebuilt(const std::shared_ptr<Running>& running, std::unique_ptr<EngineChain> chain,
                                     double sampleRate, bool muted, std::exception_ptr error)
{
    if (running != running_) {
        // Stopped meanwhile: the teardown queued on the worker ends the callback that may still
        // run this chain, and the chain goes after it.
        if (chain) worker_->post([gone = std::shared_ptr<EngineChain>(std::move(chain))] {});
        return;
    }
    rebuildingChain_ = false;
    if (error) {
        Failure failure = Failure::message(QString());
        try {
            std::rethrow_exception(error);
        } catch (const Failure& f) {
            failure = f;
        } catch (const DescribedError& e) {
            failure = Failure::message(e.description());
        } catch (const std::exception& e) {
            failure = Failure::message(QString::fromUtf8(e.what()));
        }
        end({}, false);
        if (chain) worker_->post([gone = std::shared_ptr<EngineChain>(std::move(chain))] {});
        if (onFailure) onFailure(failure);
        return;
    }
    // The callback runs the new chain: the old one is called no more.
    std::unique_ptr<EngineChain> old = std::exchange(running_->graph, std::move(chain));
    old->stop();
    old.reset();
    running_->capture.sampleRate = sampleRate;
    Info& info = running_->info;
    info.sampleRate = sampleRate;
    info.effectsLatencyMS = running_->graph->reportedLatency() * 1000;
    if (const std::optional<uint32_t> latency = backend_->latencyFrames(running_->capture.aggregate))
        info.reportedDeviceLatencyMS = double(*latency) / sampleRate * 1000;
    info_ = info;
    // What changed while the worker built it.
    running_->graph->setSpectrumWanted(spectrumWanted_);
    try {
        running_->graph->apply(settings_);
    } catch (...) {
        // Kept as stored; the next apply reports the failure.
    }
    const float trim = DSPSettings::linearGain(settings_.comparisonTrimDB);
    running_->graph->setPathGains(processed_ ? 0.0f : 1.0f, processed_ ? trim : 0.0f);
    // Started silent for players that have arrived meanwhile.
    if (muted && !arrival_.isActive()) running_->graph->setAudible(true);
    // The graph may have moved on again meanwhile.
    followGraphRate();
}

// ---- The fades at either end

void SystemBoostEngine::fadeInOnArrival()
{
    arrivalDeadline_ = QDeadlineTimer(arrivalWaitMS);
    arrival_.start();
    checkArrival();
}

void SystemBoostEngine::checkArrival()
{
    if (!running_) {
        arrival_.stop();
        return;
    }
    // Arrived once it has come through the chain to the output stage: a fade that started as it
    // reached the capture would be under way before the chain's latency let the sound out, and
    // the sound would start at the fade's level of that moment.
    const bool arrived = running_->graph->meter().mixPeakDB > DSPSettings::decibels(0);
    // A player comes into our sink a moment before its straight link to the device goes: heard
    // twice meanwhile, and the device's port, rearranged as that link goes, loses a cycle of
    // what else it plays. The fade starts once the player has left the device.
    const bool onDevice = arrived && backend_->isApplicationStillOnDevice(running_->capture.tap).value_or(false);
    if (arrived && (!onDevice || arrivalDeadline_.hasExpired())) {
        arrival_.stop();
        running_->graph->setAudible(true);
    } else if (!arrived && arrivalDeadline_.hasExpired()) {
        // Nothing came: the next sound starts from silence and keeps its own onset.
        arrival_.stop();
        running_->graph->setAudibleAtOnce();
    }
}

// ---- Running

void SystemBoostEngine::stop(std::function<void()> teardownDone) { end(std::move(teardownDone), true); }

void SystemBoostEngine::end(std::function<void()> teardownDone, bool fadeOut)
{
    ++*generation_;
    listeners_.clear();
    rebuildingChain_ = false;
    arrival_.stop();
    wake_ = nullptr;
    cycleNotifier_.reset();
    sourceListener_.reset();
    info_.reset();
    std::shared_ptr<Running> running = std::move(running_);
    running_.reset();
    if (!running && !teardownDone) return;
    // The processed sound fades out while the players still play into our sink.
    const bool fade = fadeOut && running && running->graph && running->io;
    if (fade) running->graph->setAudible(false);
    std::shared_ptr<AudioBackend> backend = backend_;
    std::weak_ptr<int> alive = alive_;
    worker_->post([backend, running, alive, fade, teardownDone = std::move(teardownDone)] {
        if (fade) awaitFade(*running);
        if (running) tearDown(*backend, *running);
        if (!teardownDone) return;
        queuedCall(QCoreApplication::instance(), [alive, teardownDone] {
            if (alive.lock()) teardownDone();
        });
    });
}

void SystemBoostEngine::cancelStart() { ++*generation_; }

bool SystemBoostEngine::waitUntilIdle(int timeoutMS) const
{
    return worker_->waitUntilIdle(std::chrono::milliseconds(timeoutMS));
}

bool SystemBoostEngine::isBusy() const { return !worker_->isIdle(); }

void SystemBoostEngine::apply(const DSPSettings& settings)
{
    settings_ = settings;
    if (running_)
        running_->graph->apply(settings);
    else
        changedWhileStarting_ = true;
}

void SystemBoostEngine::setProcessed(bool processed)
{
    processed_ = processed;
    if (!running_) {
        changedWhileStarting_ = true;
        return;
    }
    const float trim = DSPSettings::linearGain(settings_.comparisonTrimDB);
    running_->graph->setPathGains(processed ? 0.0f : 1.0f, processed ? trim : 0.0f);
}

std::optional<bool> SystemBoostEngine::isSourceRunningSomewhere() const
{
    if (!running_ || running_->capture.tap == 0) return std::nullopt;
    return backend_->isSourceRunning(running_->capture.tap);
}

std::optional<MeterReading> SystemBoostEngine::meter() const
{
    if (!running_) return std::nullopt;
    return running_->graph->meter();
}

std::optional<SpectrumReading> SystemBoostEngine::spectrum() const
{
    if (!running_) return std::nullopt;
    return running_->graph->spectrum();
}

void SystemBoostEngine::setSpectrumWanted(bool wanted)
{
    spectrumWanted_ = wanted;
    if (running_) running_->graph->setSpectrumWanted(wanted);
}

bool SystemBoostEngine::wakeOnActivity(std::function<void()> wake)
{
    wake_ = nullptr;
    if (!running_) return false;
    CycleSignal& signal = running_->io->cycleSignal();
    signal.disarm();
    if (!wake) return true;
    if (signal.fd() < 0) return false;
    // Made at each request, not at the start: by then the server has told everyone of our sink,
    // whose streams the backend watches, under the name it has now. What a replaced listener
    // had yet to tell, the caller reads from the same snapshot once this returns.
    std::weak_ptr<int> alive = alive_;
    sourceListener_ = backend_->listenForSource(running_->capture.tap, [this, alive] {
        if (alive.lock()) woke();
    });
    if (!sourceListener_) return false;
    if (!cycleNotifier_) {
        cycleNotifier_ = std::make_unique<QSocketNotifier>(signal.fd(), QSocketNotifier::Read);
        QObject::connect(cycleNotifier_.get(), &QSocketNotifier::activated, [this] {
            if (running_) running_->io->cycleSignal().take();
            woke();
        });
    }
    wake_ = std::move(wake);
    signal.arm();
    return true;
}

void SystemBoostEngine::woke()
{
    if (!wake_) return;
    if (running_) running_->io->cycleSignal().disarm();
    const std::function<void()> wake = std::exchange(wake_, nullptr);
    wake();
}

QRSystemIOStats SystemBoostEngine::stats() const
{
    if (!running_ || !info_) return {};
    QRSystemIOStats stats = running_->io->stats();
    stats.overloads = backend_->overloads(running_->capture.aggregate) - running_->overloadsBase;
    stats.sampleRate = info_->sampleRate;
    return stats;
}

}  // namespace quorel
