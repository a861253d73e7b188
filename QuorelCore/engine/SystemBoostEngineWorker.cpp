// What the engine's worker does: the capture made and torn down, the real-time path brought up
// on it, the default taken and given back, and the wait for the fade at the stop.
#include "SystemBoostEngine.h"

#include "AudioFailure.h"
#include "OutputRoute.h"
#include "ShortestDecimal.h"
#include "StatusText.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace quorel {

namespace {

AudioFailure localizedFailure(const char* key, const QStringList& arguments = {})
{
    return AudioFailure::localized(LocalizedMessage(QString::fromUtf8(key), arguments));
}

constexpr const char* sinkPrefix = "local.quorel.aggregate.";

// Our virtual sink's name: the same for this user on every start. The session manager keeps the
// last few configured defaults by name, and a new name each start would push the user's own
// devices out of that history.
QString ownSinkName()
{
    static const QUuid space = QUuid::fromString(QStringLiteral("{5b0e7f6c-3d1a-4c8e-9f57-2a61d4c0b9e3}"));
    const QByteArray user = "uid:" + QByteArray::number(qulonglong(::getuid()));
    return sinkPrefix + QUuid::createUuidV5(space, user).toString(QUuid::WithoutBraces).toUpper();
}

Status renderThroughChain(void* context, uint32_t frames, AudioBufferList& output)
{
    return static_cast<EngineChain*>(context)->render(frames, output);
}

void restartChain(void* context) { static_cast<EngineChain*>(context)->restart(); }

}  // namespace

SystemBoostEngine::Capture SystemBoostEngine::createCapture(AudioBackend& backend, AudioDevices& devices,
                                                            const std::optional<QString>& outputDeviceUID,
                                                            const QString& unnamedDevice)
{
    Capture capture;
    const OutputRoute::Target target = OutputRoute::resolve(backend, devices, outputDeviceUID, unnamedDevice);
    const QString outputUID = target.uid;
    capture.deviceName = target.name;
    capture.device = target.defaultDevice;
    capture.defaultUID = target.defaultUID;
    capture.outputUID = target.uid;
    capture.capturedDeviceName = target.capturedDeviceName;

    // The capture: our virtual sink, asking for the cycle size the server's range allows.
    const AudioBackend::Clock clock = backend.clock();
    const uint32_t requested = requestedBufferFrames(clock.minimumFrames, clock.maximumFrames);
    capture.aggregateUID = ownSinkName();
    AudioBackend::ObjectID tap = 0;
    AudioBackend::Status tapStatus = backend.createTap(capture.aggregateUID, requested, tap);
    if (tapStatus == -EEXIST) {
        // Another process of this user processes already under that name: this run takes a
        // name of its own.
        capture.aggregateUID = sinkPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        tapStatus = backend.createTap(capture.aggregateUID, requested, tap);
    }
    if (tapStatus == status::illegalOperation || tapStatus == status::notRunning || tapStatus == status::unspecified)
        throw Failure::permission(tapStatus);
    if (tapStatus != 0 || tap == 0)
        throw Failure::localized(
            LocalizedMessage("Could not create system audio capture ({0}).", {statusText(uint32_t(tapStatus))}));
    capture.tap = tap;
    try {
        const int tapChannels = backend.tapChannels(tap);
        if (tapChannels != 1 && tapChannels != 2)
            throw Failure::localized(LocalizedMessage("Capture delivered {0} channels; expected mono or stereo.",
                                                      {QString::number(tapChannels)}));
        AudioBackend::ObjectID aggregate = 0;
        const AudioBackend::Status aggregateStatus = backend.createAggregate(tap, outputUID, aggregate);
        if (aggregateStatus != 0 || aggregate == 0)
            throw Failure::localized(LocalizedMessage("Could not create the aggregate device ({0}).",
                                                      {statusText(uint32_t(aggregateStatus))}));
        capture.aggregate = aggregate;
    } catch (...) {
        backend.destroyTap(tap);
        throw;
    }
    try {
        capture.bufferFrames = backend.bufferFrames(capture.aggregate);
        if (capture.bufferFrames < 1 || capture.bufferFrames > maximumFrames)
            throw Failure::localized(
                LocalizedMessage("Unexpected buffer size: {0} frames.", {QString::number(capture.bufferFrames)}));
        capture.sampleRate = clock.sampleRate;
        if (!(capture.sampleRate >= 8000 && capture.sampleRate <= 192000))
            throw Failure::localized(
                LocalizedMessage("Unexpected sample rate: {0} Hz.", {shortestDecimal(capture.sampleRate)}));
        capture.inputChannels = backend.channelCount(capture.aggregate, true);
        capture.outputChannels = backend.channelCount(capture.aggregate, false);
        if (capture.inputChannels < 1 || capture.outputChannels < 1)
            throw Failure::localized(
                LocalizedMessage("The aggregate device did not expose input and output ({0}/{1}).",
                                 {QString::number(capture.inputChannels), QString::number(capture.outputChannels)}));
        capture.reportedLatencyMS =
            double(backend.latencyFrames(capture.aggregate).value_or(0)) / capture.sampleRate * 1000;
    } catch (...) {
        destroyCapture(backend, capture);
        throw;
    }
    return capture;
}

void SystemBoostEngine::destroyCapture(AudioBackend& backend, const Capture& capture)
{
    if (capture.aggregate != 0) backend.destroyAggregate(capture.aggregate);
    if (capture.tap != 0) backend.destroyTap(capture.tap);
}

// ---- Bring-up and teardown (worker)

void SystemBoostEngine::bringUp(AudioBackend& backend, AudioDevices& devices, const EngineChain::Factory& chainFactory,
                                const DSPSettings& settings, bool processed, Running& running)
{
    const Capture& capture = running.capture;
    const uint32_t channels = uint32_t(std::min(capture.inputChannels, 2));
    auto io = QRSystemIO::create(channels, uint32_t(capture.outputChannels), maximumFrames);
    if (!io) throw localizedFailure("Could not prepare the real-time buffers.");
    // Silent until the players that play now arrive (fadeInOnArrival): their sound fades in rather
    // than starting with a cut. With nothing playing, the first sound to come keeps its onset.
    auto playing = [&backend](const QString& uid) {
        const std::optional<AudioBackend::ObjectID> device = backend.device(uid);
        return !device || backend.isDevicePlaying(*device).value_or(true);
    };
    running.playersMoveIn = playing(capture.outputUID) || playing(capture.defaultUID);
    auto graph = buildChain(chainFactory, capture, capture.sampleRate, *io, settings, processed, running.playersMoveIn);
    io->setRenderBlock({&renderThroughChain, graph.get(), &restartChain});
    running.graph = std::move(graph);
    running.io = std::move(io);

    QRAudioDevice* device = backend.ioDevice(capture.aggregate);
    Status status = status::unspecified;
    if (!device || !running.io->start(*device, status))
        throw localizedFailure("The sound server could not start the audio stream ({0}).",
                               {statusText(uint32_t(status))});

    running.overloadsBase = backend.overloads(capture.aggregate);
    running.previousDefault = OutputRoute::takeDefault(backend, devices, capture.aggregateUID, capture.defaultUID);

    Info& info = running.info;
    info.deviceName = capture.deviceName;
    info.capturedDeviceName = capture.capturedDeviceName;
    info.sampleRate = capture.sampleRate;
    // The server settles the cycle size once the streams run: read it again.
    // Cycles longer than the chain takes at once are processed in slices, so the size that runs
    // is shown whatever it is.
    const uint32_t cycle = backend.bufferFrames(capture.aggregate);
    info.bufferFrames = cycle >= 1 ? cycle : capture.bufferFrames;
    info.realtime = backend.isRealtime(capture.aggregate).value_or(false);
    info.inputChannels = capture.inputChannels;
    info.outputChannels = capture.outputChannels;
    const std::optional<uint32_t> latency = backend.latencyFrames(capture.aggregate);
    info.reportedDeviceLatencyMS = latency ? double(*latency) / capture.sampleRate * 1000 : capture.reportedLatencyMS;
    info.effectsLatencyMS = running.graph->reportedLatency() * 1000;
}

std::unique_ptr<EngineChain> SystemBoostEngine::buildChain(const EngineChain::Factory& chainFactory,
                                                           const Capture& capture, double sampleRate, QRSystemIO& io,
                                                           const DSPSettings& settings, bool processed, bool muted)
{
    const uint32_t channels = uint32_t(std::min(capture.inputChannels, 2));
    QRSystemIO* ioPointer = &io;
    auto graph = chainFactory(channels, sampleRate, [ioPointer](uint32_t frames) { return ioPointer->input(frames); });
    graph->apply(settings);
    const float trim = DSPSettings::linearGain(settings.comparisonTrimDB);
    graph->setPathGains(processed ? 0.0f : 1.0f, processed ? trim : 0.0f);
    graph->setSpectrumWanted(false);  // until the main thread tells whether anyone reads it
    if (muted) graph->setAudible(false);
    graph->prepare();
    graph->start();
    return graph;
}

void SystemBoostEngine::switchChain(AudioBackend& backend, Running& running, EngineChain& chain)
{
    QRAudioDevice* device = backend.ioDevice(running.capture.aggregate);
    Status status = status::unspecified;
    if (device) {
        // A running callback keeps the render block it was started with: stopped (no cycle runs
        // the old chain on return) and started again on the new one.
        running.io->stop();
        running.io->setRenderBlock({&renderThroughChain, &chain, &restartChain});
    }
    if (!device || !running.io->start(*device, status))
        throw localizedFailure("The sound server could not start the audio stream ({0}).",
                               {statusText(uint32_t(status))});
}

void SystemBoostEngine::tearDown(AudioBackend& backend, Running& running)
{
    // The default goes back first, while our sink still plays: the applications move over
    // without a gap of silence.
    bool restored = true;
    try {
        restored = OutputRoute::giveDefaultBack(backend, running.capture.aggregateUID, running.previousDefault);
    } catch (...) {
        // A server that went away has no default to give back.
    }
    if (running.io) {
        running.io->stop();
        running.io.reset();
    }
    if (running.graph) {
        running.graph->stop();
        running.graph.reset();
    }
    destroyCapture(backend, running.capture);
    running.capture.aggregate = 0;
    running.capture.tap = 0;
    if (!restored) {
        try {
            OutputRoute::nameDefaultAgain(backend, running.capture.aggregateUID, running.previousDefault);
        } catch (...) {
            // A server that went away has no default to name.
        }
    }
}

// ---- The fade at the stop

void SystemBoostEngine::awaitFade(const Running& running)
{
    using Clock = std::chrono::steady_clock;
    const double rate = running.info.sampleRate > 0 ? running.info.sampleRate : 48000;
    const double cycle = double(std::max<uint32_t>(running.info.bufferFrames, 1)) / rate;
    const Clock::time_point start = Clock::now();
    const auto after = [start](double seconds) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    // The fade starts with the next cycle, which renders all of it when it is 20 ms or longer
    // (shorter cycles take 20 ms more); the device plays a cycle once the next one has begun. A
    // few milliseconds for the render itself.
    const Clock::time_point deadline =
        after(std::min(2 * cycle + (cycle < fadeSeconds ? fadeSeconds : 0) + 0.003, 0.1));
    // No cycle within one cycle's time and a little more: the graph stands still (nothing plays).
    const Clock::time_point standstill = after(cycle + 0.003);
    const auto cycles = [&running] { return running.io->stats().callbacks; };
    const uint64_t before = cycles();
    std::optional<uint64_t> faded;  // the cycles counted once the fade had been rendered
    while (!faded || cycles() == *faded) {
        if (!faded && running.graph->outputGainHasSettled()) {
            faded = cycles();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline || (now >= standstill && cycles() == before)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace quorel
