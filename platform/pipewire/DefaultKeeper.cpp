/*
 * Keeps our sink as the server's configured default while keeping is on. The context calls
 * changed() on the loop's thread for each change. When the default moves from our sink to another
 * real Audio/Sink that is not a Quorel sink, under the same session manager, it names our sink
 * again and records the device it replaced. keep() and release() set the flag, and taken() hands
 * the record out once.
 */
#include "DefaultKeeper.h"

#include "PipeWireContext.h"

#include <optional>
#include <utility>

namespace quorel::pipewire {

bool isQuorelSinkName(const std::string& name)
{
    return name.starts_with("local.quorel.aggregate") || name.starts_with("local.corvanta.aggregate");
}

DefaultKeeper::DefaultKeeper(PipeWireContext& context, std::string sinkName)
    : context_(context), sinkName_(std::move(sinkName))
{
    // Seeding these means a change made before construction is not mistaken for a move away from
    // our sink.
    last_ = context_.configuredDefaultSink();
    lastManager_ = context_.sessionManagerCount();
    handler_ = context_.addChangeHandler([this] { changed(); });
}

DefaultKeeper::~DefaultKeeper() { context_.removeChangeHandler(handler_); }

void DefaultKeeper::keep()
{
    std::lock_guard lock(mutex_);
    keeping_ = true;
}

void DefaultKeeper::release()
{
    std::lock_guard lock(mutex_);
    keeping_ = false;
}

std::string DefaultKeeper::taken()
{
    std::lock_guard lock(mutex_);
    // Returns the recorded device and leaves it empty, so each device is reported only once.
    return std::exchange(taken_, std::string());
}

void DefaultKeeper::changed()
{
    const std::string now = context_.configuredDefaultSink();
    const uint64_t manager = context_.sessionManagerCount();
    // A change counts only if our sink was the default and the manager count is unchanged: 3 then
    // 4 means a restarted manager chose its own default.
    const bool fromOurs = last_ == sinkName_ && manager == lastManager_ && context_.hasSessionManager();
    // These are updated before any early return, so the next change is compared with this one.
    last_ = now;
    lastManager_ = manager;
    if (!fromOurs || now.empty() || now == sinkName_ || isQuorelSinkName(now)) return;
    const std::optional<PipeWireContext::Node> node = context_.nodeNamed(now);
    if (!node || node->mediaClass != "Audio/Sink") return;
    std::lock_guard lock(mutex_);
    if (!keeping_) return;
    if (context_.sendConfiguredDefaultSink(sinkName_)) {
        taken_ = now;
        // Our sink is recorded as the default again, so a later move away from it is caught too.
        last_ = sinkName_;
    }
}

}  // namespace quorel::pipewire
