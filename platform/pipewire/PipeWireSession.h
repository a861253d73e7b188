#pragma once

// The backend's one capture (PipeWireAudioBackend::Session): its own file, included by the
// backend only.
#include "PipeWireAudioBackend.h"

#include "ChainFilter.h"
#include "DefaultKeeper.h"
#include "GraphPath.h"
#include "OutputGrace.h"
#include "PipeWireContext.h"
#include "SessionManagerHandOver.h"
#include "StreamPins.h"
#include "VolumeMirror.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorel {

// ---- One capture: the virtual sink, the filter that runs the chain, and the links to the
// output device, all inside the server's graph.

class PipeWireAudioBackend::Session : public QRAudioDevice {
public:
    // How long the output device may be away while a session manager runs before the capture
    // ends.
    static constexpr std::chrono::milliseconds outputGrace{3000};

    Session(std::shared_ptr<pipewire::PipeWireContext> context, uint32_t requestedFrames)
        : context_(std::move(context)), requestedFrames_(requestedFrames)
    {
    }

    ~Session() override { close(); }

    // Stops and removes everything this capture made on the server. The object may outlive
    // it a moment in a call from another thread, which then finds nothing to do.
    void close()
    {
        std::unique_ptr<VolumeMirror> volume;
        std::lock_guard lock(mutex_);
        handBackLocked();
        stopLocked();
        volume = std::move(volume_);
        playing_ = false;
        keeper_.reset();
        pins_.reset();
        handOver_.reset();  // its links, then the path they join
        path_.reset();
    }

    QString uid() const
    {
        std::lock_guard lock(mutex_);
        return path_ ? QString::fromStdString(path_->sinkName()) : QString();
    }
    const std::shared_ptr<pipewire::PipeWireContext>& context() const { return context_; }

    // Before the session is shared.
    int createSink(const QString& uid)
    {
        std::lock_guard lock(mutex_);
        int error = 0;
        pipewire::GraphPath::Options options;
        options.sinkName = uid.toStdString();
        options.description = "Quorel";
        options.rate = context_->clockRate();
        options.latencyFrames = requestedFrames_;
        path_ = pipewire::GraphPath::create(*context_, options, error);
        if (!path_) return error ? error : -EIO;
        handOver_ = std::make_unique<pipewire::SessionManagerHandOver>(*context_, *path_, outputGrace);
        handOver_->sinkMade();
        keeper_ = std::make_unique<pipewire::DefaultKeeper>(*context_, options.sinkName);
        pins_ = std::make_unique<pipewire::StreamPins>(*context_, options.sinkName);
        return 0;
    }

    // The server's default is about to name `name`: our sink keeps it, and the applications in
    // it, while that is ours; they go to the one named otherwise, and follow the default again
    // once it is in effect (defaultSettled).
    void defaultNamed(const QString& name)
    {
        std::lock_guard lock(mutex_);
        if (!keeper_ || !path_) return;
        if (name.toStdString() == path_->sinkName()) {
            keeper_->keep();
            pins_->hold();
        } else {
            keeper_->release();
            pins_->handTo(name.toStdString());
        }
    }

    void defaultSettled()
    {
        std::lock_guard lock(mutex_);
        if (pins_) pins_->letGo();
    }

    // The real device our sink took the default back from since the last call; empty when none.
    QString takenDefault()
    {
        std::lock_guard lock(mutex_);
        return keeper_ ? QString::fromStdString(keeper_->taken()) : QString();
    }

    // The engine's worker, as are the IO proc's calls below. The volume's mirror, which may wait
    // a moment for the server, is made and let go outside the lock, so a watch on the main
    // thread never waits for it.
    int createPlayback(const QString& outputUID)
    {
        QString sinkName;
        {
            std::lock_guard lock(mutex_);
            if (!path_) return -ENODEV;
            const int result = path_->connectOutput(outputUID.toStdString());
            playing_ = result == 0;
            if (!playing_) return result;
            sinkName = QString::fromStdString(path_->sinkName());
        }
        auto volume = std::make_unique<VolumeMirror>(sinkName, outputUID);
        std::lock_guard lock(mutex_);
        volume_.swap(volume);
        return 0;
    }

    // The engine's worker, while the IO proc may run: the filter's outputs linked to another
    // device, its new links made before the old ones go (GraphPath::connectOutput), and the
    // volume's mirror on it. The same device again changes nothing.
    int movePlayback(const QString& outputUID)
    {
        std::lock_guard lock(mutex_);
        if (!path_ || !playing_) return -ENODEV;
        const std::string target = outputUID.toStdString();
        if (path_->target() == target && context_->nodeNamed(target)) return 0;
        // Linked to a device that would not drive the graph, our sink would drive it: a path made
        // anew, after the device, lets the device drive (the engine restarts on it).
        if (!path_->wouldDrive(target)) return -EXDEV;
        const int result = path_->connectOutput(target);
        if (result != 0) return result;
        // A cycle writes as many outputs as the device now takes.
        if (running_ && ioProc_)
            path_->filter().setProcessor(&Session::process, ioProc_.get(), path_->outputChannels());
        if (volume_) volume_->setDevice(outputUID);
        return 0;
    }

    void destroyPlayback()
    {
        std::unique_ptr<VolumeMirror> volume;
        std::lock_guard lock(mutex_);
        handBackLocked();
        stopLocked();
        volume = std::move(volume_);
        if (path_) path_->disconnectOutput();
        playing_ = false;
    }

    bool hasPlayback() const
    {
        std::lock_guard lock(mutex_);
        return playing_;
    }
    uint32_t inputChannels() const { return pipewire::ChainFilter::channels; }
    uint32_t outputChannels() const
    {
        std::lock_guard lock(mutex_);
        return path_ ? path_->outputChannels() : 0;
    }
    // Read on the main thread: never waits for a move that holds the lock while its links
    // settle (up to several cycles), the count read last answers meanwhile.
    uint64_t overloads() const
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return overloads_.load(std::memory_order_relaxed);
        const uint64_t missed = path_ ? path_->filter().missedCycles() : 0;
        overloads_.store(missed, std::memory_order_relaxed);
        return missed;
    }

    // Once running, the size of the first cycle that ran (what the server settled on, which
    // may differ from what was asked for). The graph runs only while something plays: until
    // then, the size the server forces, else what was asked for.
    uint32_t bufferFrames()
    {
        const pipewire::ChainFilter* filter = runningFilter();
        if (!filter) return requestedFrames_;
        waitForFirstCycle(*filter);
        const uint32_t observed = filter->firstCycleFrames();
        if (observed > 0) return observed;
        const uint32_t forced = context_->forcedQuantum();
        return forced > 0 ? forced : requestedFrames_;
    }

    // The real-time module raises the thread just after starting it: look again for a moment.
    std::optional<bool> isRealtime()
    {
        const pipewire::ChainFilter* filter = runningFilter();
        if (filter) waitForFirstCycle(*filter);
        std::optional<bool> realtime = context_->realtimeThread();
        for (int i = 0; i < 10 && filter && realtime != true; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            realtime = context_->realtimeThread();
        }
        return realtime;
    }

    // Main thread, after the server told of a change: links the server dropped are made again;
    // a fault that ends this capture, if one happened.
    std::optional<Fault> watch()
    {
        std::lock_guard lock(mutex_);
        if (!context_->isConnected()) return Fault::connectionLost;
        if (!playing_ || !path_) return std::nullopt;
        if (path_->filter().isBroken() || path_->isSinkGone()) return Fault::streamFailed;
        // The output device is gone once it stays away (see OutputGrace).
        if (outputGrace_.isOver(context_->nodeNamed(path_->target()).has_value(), context_->hasSessionManager(),
                                context_->sessionManagerCount(), pipewire::OutputGrace::Clock::now()))
            return Fault::outputGone;
        if (!handOver_->check()) return Fault::streamFailed;
        pins_->pin(context_->nodes(), path_->sinkNode());
        return std::nullopt;
    }

    // A session manager started since our sink was made, and has not taken over a new one yet.
    bool awaitsManager() const
    {
        std::lock_guard lock(mutex_);
        return awaitsManagerLocked();
    }

    // How long until a check is due though the server tells of nothing: the rest of the output
    // device's grace while it is away, and a moment while a restarted session manager has not
    // taken our sink over (see SessionManagerHandOver).
    std::optional<std::chrono::milliseconds> nextCheckIn() const
    {
        using namespace std::chrono;
        std::lock_guard lock(mutex_);
        std::optional<milliseconds> next = outputGrace_.remaining(pipewire::OutputGrace::Clock::now());
        constexpr milliseconds handOverCheck = pipewire::SessionManagerHandOver::checkPause;
        if (playing_ && awaitsManagerLocked()) next = std::min(next.value_or(handOverCheck), handOverCheck);
        return next;
    }

    // The rate the filter's latest cycle ran at; 0 before the first.
    uint32_t graphRate() const
    {
        std::lock_guard lock(mutex_);
        return path_ ? path_->filter().graphRate() : 0;
    }

    std::optional<uint32_t> latencyFrames() const
    {
        std::lock_guard lock(mutex_);
        const uint32_t frames = path_ ? path_->filter().downstreamLatencyFrames() : 0;
        if (frames == 0) return std::nullopt;
        return frames;
    }

    // QRAudioDevice
    Status createIOProc(IOProc proc, void* context, uint64_t& procID) override
    {
        std::lock_guard lock(mutex_);
        assert(!running_ && "an IO proc is made while none runs");
        if (!path_ || !playing_) return -ENODEV;
        ioProc_ = std::make_unique<IOProcRecord>(IOProcRecord{proc, context});
        procID = 1;
        return 0;
    }

    Status startIOProc(uint64_t) override
    {
        std::lock_guard lock(mutex_);
        if (!ioProc_ || !ioProc_->proc) return -EINVAL;
        if (!path_) return -ENODEV;
        if (running_) return 0;
        pipewire::ChainFilter& filter = path_->filter();
        filter.reset();
        filter.setProcessor(&Session::process, ioProc_.get(), path_->outputChannels());
        const int result = filter.setActive(true);
        if (result < 0) {
            halt();
            return result;
        }
        running_ = true;
        return 0;
    }

    void stopIOProc(uint64_t) override
    {
        std::lock_guard lock(mutex_);
        stopLocked();
    }

    void destroyIOProc(uint64_t) override
    {
        std::lock_guard lock(mutex_);
        // No cycle may still call it: stopIOProc came first.
        assert(!running_ && "an IO proc is destroyed while it runs");
        ioProc_.reset();
    }

private:
    // What the filter's cycles call, made off the real-time thread and never changed while
    // published: the procedure and its context as one value.
    struct IOProcRecord {
        IOProc proc;
        void* context;
    };

    bool awaitsManagerLocked() const { return handOver_ && handOver_->awaitsManager(); }

public:
    // Whether a player linked into our sink is still linked to a device too.
    bool hasApplicationOnDevice() const
    {
        std::lock_guard lock(mutex_);
        return handOver_ && context_->isConnected() && handOver_->playerOnDevice();
    }

private:
    // The players that only we link play on the output device once the path goes.
    void handBackLocked()
    {
        if (pins_) pins_->release();
        if (playing_ && handOver_ && path_ && context_->isConnected()) handOver_->handBack();
    }

    void stopLocked()
    {
        if (running_) halt();
    }

    // The filter while the IO proc runs, else null. The filter lives as long as the session.
    const pipewire::ChainFilter* runningFilter() const
    {
        std::lock_guard lock(mutex_);
        return running_ && path_ ? &path_->filter() : nullptr;
    }

    // Waits a moment for the first cycle after a start: it comes at once while something plays;
    // while nothing does, the graph stays stopped.
    static void waitForFirstCycle(const pipewire::ChainFilter& filter)
    {
        for (int i = 0; i < 30 && filter.firstCycleFrames() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The filter paused and no real-time callback left that could still reach the IO proc
    // (setProcessor returns once none runs the one it replaces).
    void halt()
    {
        running_ = false;
        if (!path_) return;
        path_->filter().setActive(false);
        path_->filter().setProcessor(nullptr, nullptr, path_->outputChannels());
    }

    // Real-time thread: one slice of planar channels in, one out.
    static void process(void* context, const float* const* input, uint32_t inputChannels, float* const* output,
                        uint32_t outputChannels, uint32_t frames, bool resumed)
    {
        const auto* record = static_cast<const IOProcRecord*>(context);
        AudioBufferList in;
        in.numberBuffers = inputChannels;
        for (uint32_t c = 0; c < inputChannels; ++c)
            in.buffers[c] = AudioBuffer{1, frames * uint32_t(sizeof(float)), const_cast<float*>(input[c])};
        AudioBufferList out;
        out.numberBuffers = outputChannels;
        for (uint32_t c = 0; c < outputChannels; ++c)
            out.buffers[c] = AudioBuffer{1, frames * uint32_t(sizeof(float)), output[c]};
        record->proc(record->context, &in, &out, resumed);
    }

    // Shared with the backend: the connection outlives the objects made on it, even when the
    // backend replaces a connection that stopped answering.
    const std::shared_ptr<pipewire::PipeWireContext> context_;
    const uint32_t requestedFrames_;
    // Guards everything below: the engine's worker makes, starts and ends the capture while
    // the main thread watches it.
    mutable std::mutex mutex_;
    std::unique_ptr<pipewire::GraphPath> path_;
    std::unique_ptr<pipewire::SessionManagerHandOver> handOver_;
    std::unique_ptr<pipewire::DefaultKeeper> keeper_;
    std::unique_ptr<pipewire::StreamPins> pins_;
    bool playing_ = false;
    // While the path plays: our sink's volume and mute are the output device's (one volume).
    std::unique_ptr<VolumeMirror> volume_;
    pipewire::OutputGrace outputGrace_{outputGrace};  // whether the output device is gone
    std::unique_ptr<IOProcRecord> ioProc_;            // never changed while the filter may call it
    bool running_ = false;
    mutable std::atomic<uint64_t> overloads_{0};  // the missed cycles read last
};

}  // namespace quorel
