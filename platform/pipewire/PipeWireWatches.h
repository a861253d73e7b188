#pragma once

// The backend's listeners (PipeWireAudioBackend::EventListener, FaultWatch, ChangeWatch): their
// own file, included by the backend only.
#include "PipeWireAudioBackend.h"
#include "PipeWireSession.h"

#include "HALListener.h"
#include "PipeWireContext.h"
#include "QueuedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cassert>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorel {

// ---- Listener handle

class PipeWireAudioBackend::EventListener : public AudioBackend::Listener {
public:
    explicit EventListener(std::unique_ptr<HALListener> listener) : listener_(std::move(listener)) {}

private:
    std::unique_ptr<HALListener> listener_;
};

// ---- Fault watch: checks the session's streams and connection from the main thread whenever
// the server tells of a change (its registry, the "default" metadata, the connection, our own
// objects' states), once the output device's grace is over, and every 100 ms only while a
// restarted session manager takes our sink over. Nothing else is polled: with nothing
// playing and nothing changing, it costs nothing.

class PipeWireAudioBackend::FaultWatch : public AudioBackend::Listener {
public:
    FaultWatch(PipeWireAudioBackend& backend, ObjectID aggregate, std::shared_ptr<pipewire::PipeWireContext> context,
               std::function<void(Fault)> handler)
        : backend_(backend), aggregate_(aggregate), context_(std::move(context)), handler_(std::move(handler))
    {
        assert(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
               && "the fault watch checks on the main thread");
        later_.setSingleShot(true);
        QObject::connect(&later_, &QTimer::timeout, [this] { check(); });
        // Loop thread: at most one check waits on the main thread, however many changes come.
        changes_ = context_->addChangeHandler([this] { post(); });
        post();
    }

    ~FaultWatch() override { context_->removeChangeHandler(changes_); }

private:
    // Any thread. Queued on `receiver_`, so a check still waiting when the watch goes is dropped.
    void post()
    {
        if (pending_.exchange(true)) return;
        queuedCall(&receiver_, [this] {
            pending_ = false;
            check();
        });
    }

    void check()
    {
        if (done_) return;
        const std::shared_ptr<Session> s = backend_.session(aggregate_);
        const std::optional<Fault> fault = s ? s->watch() : std::optional<Fault>(Fault::streamFailed);
        if (!fault) {
            // Looked at again when the output device's grace is over, or soon while a restarted
            // session manager takes our sink over.
            if (const std::optional<std::chrono::milliseconds> next = s->nextCheckIn())
                later_.start(int(next->count()) + 1);
            return;
        }
        done_ = true;
        later_.stop();
        // Told from the event loop: the handler may release this watch.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handler = handler_, fault = *fault] { handler(fault); },
            Qt::QueuedConnection);
    }

    PipeWireAudioBackend& backend_;
    ObjectID aggregate_;
    std::shared_ptr<pipewire::PipeWireContext> context_;
    std::function<void(Fault)> handler_;
    QTimer later_;  // a check due without news from the server
    QObject receiver_;
    std::atomic<bool> pending_{false};
    uint64_t changes_ = 0;
    bool done_ = false;
};

// ---- Change watch: tells the main thread, at most one call waiting there however many changes
// come, after the server told of a change (a cycle at a new rate is one, see ChainFilter); with a
// `state`, only when what it reads of the context differs from what it read last.

class PipeWireAudioBackend::ChangeWatch : public AudioBackend::Listener {
public:
    using State = std::function<std::string(const pipewire::PipeWireContext&)>;

    ChangeWatch(std::shared_ptr<pipewire::PipeWireContext> context, std::function<void()> handler, State state = {})
        : context_(std::move(context)), handler_(std::move(handler)), state_(std::move(state)),
          seen_(state_ ? state_(*context_) : std::string())
    {
        assert(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
               && "the change watch tells the main thread");
        // Loop thread: the handlers run with the loop's (recursive) lock held.
        changes_ = context_->addChangeHandler([this] {
            if (state_) {
                std::string now = state_(*context_);
                if (now == seen_) return;
                seen_ = std::move(now);
            }
            if (pending_.exchange(true)) return;
            queuedCall(&receiver_, [this] {
                pending_ = false;
                handler_();
            });
        });
    }

    ~ChangeWatch() override { context_->removeChangeHandler(changes_); }

private:
    std::shared_ptr<pipewire::PipeWireContext> context_;
    std::function<void()> handler_;
    State state_;
    std::string seen_;  // on the loop's thread once watching
    QObject receiver_;  // a call still waiting when the watch goes is dropped
    std::atomic<bool> pending_{false};
    uint64_t changes_ = 0;
};

}  // namespace quorel
