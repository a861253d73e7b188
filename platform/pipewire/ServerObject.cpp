/*
 * Creates an object on the server through a factory, then blocks with the thread loop's lock held
 * until the server binds it, removes it or reports an error, or the timeout passes. Proxy and link
 * events arrive on the loop thread through ServerObjectCallbacks. They write the object's flags
 * and signal the loop, so a waiter in create or waitForLinkState wakes and checks again. Readers
 * on other threads take the loop lock because those callbacks write the same fields.
 */
#include "ServerObject.h"

#include "LoopLock.h"
#include "PipeWireContext.h"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <string_view>

namespace quorel::pipewire {

// Kept behind a pointer so the header needs no spa types. The link hook is registered, and so
// removed, only when isLink is set.
struct ServerObject::Hook {
    spa_hook listener{};
    spa_hook link{};
    bool isLink = false;
};

struct ServerObjectCallbacks {
    static void bound(void* data, uint32_t globalID)
    {
        auto* self = static_cast<ServerObject*>(data);
        self->id_ = globalID;
        self->bound_ = true;
        pw_thread_loop_signal(self->context_.loop(), false);
    }

    static void removed(void* data)
    {
        auto* self = static_cast<ServerObject*>(data);
        self->removed_ = true;
        pw_thread_loop_signal(self->context_.loop(), false);
        // Removal and errors also wake the context's change handlers, so watchers check the object
        // again.
        self->context_.changed();
    }

    static void error(void* data, int, int result, const char*)
    {
        auto* self = static_cast<ServerObject*>(data);
        // Only the first error is kept. A non-negative result still counts as failure (-EIO), so a
        // nonzero error_ always means failed.
        if (self->error_ == 0) self->error_ = result < 0 ? result : -EIO;
        pw_thread_loop_signal(self->context_.loop(), false);
        self->context_.changed();
    }

    static void linkInfo(void* data, const pw_link_info* info)
    {
        auto* self = static_cast<ServerObject*>(data);
        self->linkState_ = info->state;
        pw_thread_loop_signal(self->context_.loop(), false);
    }
};

ServerObject::ServerObject(PipeWireContext& context) : context_(context), hook_(std::make_unique<Hook>()) {}

std::unique_ptr<ServerObject> ServerObject::create(PipeWireContext& context, const char* factory, const char* type,
                                                   uint32_t version, const Properties& properties, int& error,
                                                   int timeoutMS)
{
    std::unique_ptr<ServerObject> self(new ServerObject(context));
    LoopLock lock(context.loop());
    // Linger defaults to false. An "object.linger" entry in `properties` is set afterwards and
    // overrides it.
    pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
    if (!props) {
        error = -ENOMEM;
        return nullptr;
    }
    for (const auto& [key, value] : properties) pw_properties_set(props, key.c_str(), value.c_str());
    self->proxy_ =
        static_cast<pw_proxy*>(pw_core_create_object(context.core(), factory, type, version, &props->dict, 0));
    pw_properties_free(props);
    if (!self->proxy_) {
        // errno may be zero here; -ENOMEM is reported then.
        error = errno ? -errno : -ENOMEM;
        return nullptr;
    }
    static const pw_proxy_events events = [] {
        pw_proxy_events e{};
        e.version = PW_VERSION_PROXY_EVENTS;
        e.bound = &ServerObjectCallbacks::bound;
        e.removed = &ServerObjectCallbacks::removed;
        e.error = &ServerObjectCallbacks::error;
        return e;
    }();
    pw_proxy_add_listener(self->proxy_, &self->hook_->listener, &events, self.get());
    if (std::string_view(type) == PW_TYPE_INTERFACE_Link) {
        static const pw_link_events linkEvents = [] {
            pw_link_events e{};
            e.version = PW_VERSION_LINK_EVENTS;
            e.info = &ServerObjectCallbacks::linkInfo;
            return e;
        }();
        pw_link_add_listener(reinterpret_cast<pw_link*>(self->proxy_), &self->hook_->link, &linkEvents, self.get());
        self->hook_->isLink = true;
    }
    timespec deadline{};
    // The deadline is absolute, so wakeups for other signals do not lengthen the wait. A nonzero
    // return from the timed wait ends the loop, and the check below decides.
    pw_thread_loop_get_time(context.loop(), &deadline, int64_t(timeoutMS) * SPA_NSEC_PER_MSEC);
    while (!self->bound_ && !self->removed_ && self->error_ == 0)
        if (pw_thread_loop_timed_wait_full(context.loop(), &deadline) != 0) break;
    if (!self->bound_ || self->removed_ || self->error_ != 0) {
        // An error wins over removal (-ENOENT), which wins over a timeout (-ETIMEDOUT). Returning
        // null destroys `self` and its proxy.
        error = self->error_ != 0 ? self->error_ : self->removed_ ? -ENOENT : -ETIMEDOUT;
        return nullptr;
    }
    return self;
}

ServerObject::~ServerObject()
{
    // An object whose creation failed before a proxy existed has nothing to undo.
    if (!proxy_) return;
    LoopLock lock(context_.loop());
    // Hooks go before the proxy, so no late event reaches this object.
    spa_hook_remove(&hook_->listener);
    if (hook_->isLink) spa_hook_remove(&hook_->link);
    // Destroys the object on the server too, unless it was made to linger.
    pw_proxy_destroy(proxy_);
}

bool ServerObject::isGone() const
{
    LoopLock lock(context_.loop());
    return removed_ || error_ != 0;
}

int ServerObject::linkState() const
{
    LoopLock lock(context_.loop());
    return linkState_;
}

bool ServerObject::waitForLinkState(int state, int timeoutMS)
{
    LoopLock lock(context_.loop());
    timespec deadline{};
    pw_thread_loop_get_time(context_.loop(), &deadline, int64_t(timeoutMS) * SPA_NSEC_PER_MSEC);
    // The wait stops early once the link can no longer get there. Waiting for ACTIVE returns false
    // if the link is still PAUSED at the deadline.
    while (linkState_ < state && !removed_ && error_ == 0 && linkState_ != PW_LINK_STATE_ERROR)
        if (pw_thread_loop_timed_wait_full(context_.loop(), &deadline) != 0) break;
    return linkState_ >= state;
}

}  // namespace quorel::pipewire
