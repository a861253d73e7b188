/*
 * Keeps a client connection to a PipeWire server on a thread loop of its own and mirrors the
 * server's graph into a snapshot: nodes, links and ports by id, the sink names and stream targets
 * of the "default" metadata, and the forced rate and quantum of the "settings" metadata. The
 * ContextCallbacks fill this snapshot on the loop's thread and call the change handlers when the
 * graph or the defaults change. The public readers copy out of it under the loop lock. connect
 * initialises the library once, then start builds the loop, context, core and registry and syncs
 * twice, so the snapshot is complete on return. A broken pipe marks the connection failed and
 * wakes any waiter.
 */
#include "PipeWireContext.h"

#include "ClientConfig.h"
#include "LoopLock.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/utils/json.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <sched.h>

namespace quorel::pipewire {

namespace {

// The sink that was asked for; sinkKey holds the one the session manager has put in effect, and
// both are read by the backend.
constexpr const char* configuredSinkKey = "default.configured.audio.sink";
constexpr const char* sinkKey = "default.audio.sink";

// pw_init must come before any other PipeWire call: call_once runs it once per process, from
// whichever thread connects first, however many contexts are made.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Parses a whole decimal number and falls back on null, no digits, trailing characters, overflow,
// zero or anything above 1 << 20 (1048576). Example: "48000" gives 48000, while "48k", "0" and ""
// give `fallback`.
uint32_t parseUnsigned(const char* text, uint32_t fallback)
{
    if (!text) return fallback;
    char* end = nullptr;
    // strtoul reports overflow only through errno, so it is cleared first and a stale value cannot
    // reject a good number.
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 1u << 20) return fallback;
    return uint32_t(value);
}

// Null becomes empty, so the snapshot can store and compare properties the server left out without
// checking for null.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

}  // namespace

// Takes the "name" string out of a metadata value shaped like { "name": "sink-a" }, here giving
// sink-a. It returns empty for null, for text that is not an object, when there is no "name"
// member, or when that member is not a string.
std::string nameInMetadataValue(const char* json)
{
    if (!json) return {};
    // it[0] walks the whole text; it[1] walks the members once the object has been entered.
    spa_json it[2];
    spa_json_init(&it[0], json, std::strlen(json));
    if (spa_json_enter_object(&it[0], &it[1]) <= 0) return {};
    char key[64];
    while (spa_json_get_string(&it[1], key, sizeof key) > 0) {
        const char* value = nullptr;
        // This reads the member's value as a raw token with its length, skipping over whatever it
        // is; at the end or on bad input the loop stops.
        const int length = spa_json_next(&it[1], &value);
        if (length <= 0) break;
        if (std::strcmp(key, "name") == 0) {
            if (!spa_json_is_string(value, length)) return {};
            // Decoding drops the quotes and unescapes, so the result is never longer than the
            // token: length + 1 bytes hold it with its terminator, and the resize then trims to
            // what was written.
            std::string result(size_t(length) + 1, '\0');
            if (spa_json_parse_stringn(value, length, result.data(), int(result.size())) <= 0) return {};
            result.resize(std::strlen(result.c_str()));
            return result;
        }
    }
    return {};
}

// A stream's node, bound for the properties its global does not carry (which API made it, the
// device it named), or a link from one (whether a stopping Quorel left it).
struct ObjectWatch {
    PipeWireContext* self = nullptr;
    uint32_t id = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    // The hook comes off before the proxy is destroyed, so no info event can reach a watch that is
    // going away; globalRemove and the context's destructor erase watches from `watched`.
    ~ObjectWatch()
    {
        spa_hook_remove(&listener);
        pw_proxy_destroy(proxy);
    }
};

// The hooks of the long-lived listeners sit in one heap object, so their addresses stay fixed for
// the context's life, as registered hooks need. `watched` holds the node and link binds by global
// id.
struct PipeWireContext::Listener {
    spa_hook core{};
    spa_hook registry{};
    spa_hook metadata{};
    spa_hook settings{};
    std::map<uint32_t, std::unique_ptr<ObjectWatch>> watched;
};

// These are the static callbacks given to PipeWire. They run on the loop's thread, and `data` is
// the context, a FreshMetadata or an ObjectWatch, depending on how each was registered.
struct ContextCallbacks {
    // Reads the server-wide clock defaults. A key that is missing or unparseable keeps its
    // previous value, because the current field is the fallback. Example: "default.clock.rate"
    // "44100" sets 44100, while "abc" leaves the rate as it was.
    static void coreInfo(void* data, const pw_core_info* info)
    {
        auto* self = static_cast<PipeWireContext*>(data);
        if (!info->props) return;
        self->clockRate_ = parseUnsigned(spa_dict_lookup(info->props, "default.clock.rate"), self->clockRate_);
        self->minimumQuantum_ =
            parseUnsigned(spa_dict_lookup(info->props, "default.clock.min-quantum"), self->minimumQuantum_);
        self->maximumQuantum_ =
            parseUnsigned(spa_dict_lookup(info->props, "default.clock.max-quantum"), self->maximumQuantum_);
    }

    // Only the answer to the latest sync counts: an earlier sync's late answer carries another seq
    // and is ignored. The signal wakes sync's timed wait.
    static void coreDone(void* data, uint32_t id, int seq)
    {
        auto* self = static_cast<PipeWireContext*>(data);
        if (id == PW_ID_CORE && seq == self->pendingSync_) {
            self->synced_ = true;
            pw_thread_loop_signal(self->loop_, false);
        }
    }

    // Only a broken pipe on the core itself marks the connection lost; other errors are not acted
    // on here. Waiters in sync wake and return false at once, and the handlers learn of the loss.
    static void coreError(void* data, uint32_t id, int, int res, const char*)
    {
        auto* self = static_cast<PipeWireContext*>(data);
        if (id == PW_ID_CORE && res == -EPIPE) {
            self->failed_ = true;
            pw_thread_loop_signal(self->loop_, false);
            self->notifyChange();
        }
    }

    // Serves both the default sinks (subject PW_ID_CORE) and per-stream targets (any other
    // subject); a null key clears everything for that subject.
    static int metadataProperty(void* data, uint32_t subject, const char* key, const char*, const char* value)
    {
        auto* self = static_cast<PipeWireContext*>(data);
        if (subject != PW_ID_CORE) {
            // A stream's target: the one a sound settings panel set, else the older key's.
            if (key && std::strcmp(key, PW_KEY_TARGET_OBJECT) != 0 && std::strcmp(key, "target.node") != 0) return 0;
            // operator[] creates the entry on first use; if both parts end up empty, it is erased
            // again, so streamTargets() lists only streams that have a target.
            PipeWireContext::StreamTarget& target = self->streamTargets_[subject];
            if (!key)
                target = {};
            else if (std::strcmp(key, PW_KEY_TARGET_OBJECT) == 0)
                target.object = text(value);
            else
                target.node = text(value);
            if (target.object.empty() && target.node.empty()) self->streamTargets_.erase(subject);
            return 0;
        }
        // A clear on the core subject wipes the stream targets as well as both default names.
        if (!key) {
            self->streamTargets_.clear();
            self->defaultSink_.clear();
            self->configuredDefaultSink_.clear();
        } else if (std::strcmp(key, sinkKey) == 0) {
            self->defaultSink_ = nameInMetadataValue(value);
        } else if (std::strcmp(key, configuredSinkKey) == 0) {
            self->configuredDefaultSink_ = nameInMetadataValue(value);
        } else {
            // Other keys are neither stored nor told to the handlers.
            return 0;
        }
        self->notifyChange();
        return 0;
    }

    // A clearing (null key), a missing value or an unparseable one gives 0, meaning nothing is
    // forced. Example: clock.force-rate "48000" sets forcedRate_ to 48000, and "0" resets it to 0.
    // These changes call no handler.
    static int settingsProperty(void* data, uint32_t subject, const char* key, const char*, const char* value)
    {
        auto* self = static_cast<PipeWireContext*>(data);
        if (subject != PW_ID_CORE) return 0;
        if (!key || std::strcmp(key, "clock.force-quantum") == 0)
            self->forcedQuantum_ = key && value ? parseUnsigned(value, 0) : 0;
        if (!key || std::strcmp(key, "clock.force-rate") == 0)
            self->forcedRate_ = key && value ? parseUnsigned(value, 0) : 0;
        return 0;
    }

    // A property replayed to a fresh bind (refreshDefaults): taken only while that metadata is
    // still the one bound (a restarted session manager publishes a new one).
    static int freshMetadataProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value)
    {
        auto* reading = static_cast<PipeWireContext::FreshMetadata*>(data);
        PipeWireContext* self = reading->self;
        // If globalRemove released the metadata, or a newer one was bound in the meantime,
        // metadataID_ no longer matches and the replay is dropped.
        if (!self->metadata_ || self->metadataID_ != reading->id) return 0;
        return metadataProperty(self, subject, key, type, value);
    }

    // Objects of other types, and links and ports announced without properties, are not kept.
    static void global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        auto* self = static_cast<PipeWireContext*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            PipeWireContext::Node node;
            node.id = id;
            if (props) {
                node.name = text(spa_dict_lookup(props, PW_KEY_NODE_NAME));
                node.description = text(spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION));
                node.mediaClass = text(spa_dict_lookup(props, PW_KEY_MEDIA_CLASS));
                node.channels = parseUnsigned(spa_dict_lookup(props, PW_KEY_AUDIO_CHANNELS), 0);
                // Parsed with strtoll rather than parseUnsigned, so negative and zero priorities
                // are kept as they are.
                if (const char* priority = spa_dict_lookup(props, PW_KEY_PRIORITY_DRIVER))
                    node.driverPriority = std::strtoll(priority, nullptr, 10);
                if (const char* serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL))
                    node.serial = std::strtoull(serial, nullptr, 10);
            }
            // The node is stamped with the number of default metadata objects bound so far.
            // Example: after a session manager's restart the count goes from 1 to 2, and nodes
            // appearing from then on carry 2, while older ones keep 1.
            node.sessionManager = self->sessionManagers_;
            self->nodes_[id] = node;
            // A stream, or what may be a JACK program (its node tells its properties a moment
            // after it appeared, so its global may name no class yet).
            if (node.mediaClass == "Stream/Output/Audio" || node.mediaClass == "Stream/Input/Audio"
                || node.mediaClass.empty())
                watchNode(self, id);
            self->notifyChange();
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0 && props) {
            self->links_[id] = {parseUnsigned(spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE), 0),
                                parseUnsigned(spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_PORT), 0),
                                parseUnsigned(spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE), 0),
                                parseUnsigned(spa_dict_lookup(props, PW_KEY_LINK_INPUT_PORT), 0)};
            // A link is watched only when it leaves a watched node (a stream or a classless node),
            // so that linkInfo can learn whether it was handed back.
            if (self->listener_->watched.count(self->links_[id].outputNode) > 0) watchLink(self, id);
            self->notifyChange();
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0 && props) {
            PipeWireContext::Port port;
            port.id = id;
            port.node = parseUnsigned(spa_dict_lookup(props, PW_KEY_NODE_ID), 0);
            port.input = text(spa_dict_lookup(props, PW_KEY_PORT_DIRECTION)) == "in";
            port.monitor = text(spa_dict_lookup(props, PW_KEY_PORT_MONITOR)) == "true";
            port.name = text(spa_dict_lookup(props, PW_KEY_PORT_NAME));
            port.channel = text(spa_dict_lookup(props, PW_KEY_AUDIO_CHANNEL));
            const std::string format = text(spa_dict_lookup(props, PW_KEY_FORMAT_DSP));
            // A port with no DSP format counts as audio; otherwise the format has to mention
            // audio.
            port.audio = format.empty() || format.find("audio") != std::string::npos;
            self->ports_[id] = port;
            self->notifyChange();
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && props && !self->settings_
                   && text(spa_dict_lookup(props, PW_KEY_METADATA_NAME)) == "settings") {
            // The server's own: lives as long as the server.
            self->settings_ = static_cast<pw_metadata*>(
                pw_registry_bind(self->registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
            if (!self->settings_) return;
            static const pw_metadata_events events = [] {
                pw_metadata_events e{};
                e.version = PW_VERSION_METADATA_EVENTS;
                e.property = &ContextCallbacks::settingsProperty;
                return e;
            }();
            pw_metadata_add_listener(self->settings_, &self->listener_->settings, &events, self);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && props && !self->metadata_) {
            // The session manager owns it: a restarted one publishes a new one, bound here again.
            const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
            if (!name || std::strcmp(name, "default") != 0) return;
            self->metadata_ = static_cast<pw_metadata*>(
                pw_registry_bind(self->registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
            if (!self->metadata_) return;
            self->metadataID_ = id;
            ++self->sessionManagers_;
            // What was there when we connected came up with this one.
            if (!self->synced_)
                for (auto& [nodeID, node] : self->nodes_) node.sessionManager = self->sessionManagers_;
            static const pw_metadata_events events = [] {
                pw_metadata_events e{};
                e.version = PW_VERSION_METADATA_EVENTS;
                e.property = &ContextCallbacks::metadataProperty;
                return e;
            }();
            pw_metadata_add_listener(self->metadata_, &self->listener_->metadata, &events, self);
            self->notifyChange();
        }
    }

    // Binds a proxy for the global and listens on it, with the heap-held watch as the data, so the
    // hook's address stays fixed. A failed bind registers nothing. A later watch of the same id
    // replaces the earlier one, whose destructor removes its hook.
    static void watch(PipeWireContext* self, uint32_t id, const char* type, uint32_t version, const void* events)
    {
        auto watch = std::make_unique<ObjectWatch>();
        watch->self = self;
        watch->id = id;
        watch->proxy = static_cast<pw_proxy*>(pw_registry_bind(self->registry_, id, type, version, 0));
        if (!watch->proxy) return;
        pw_proxy_add_object_listener(watch->proxy, &watch->listener, events, watch.get());
        self->listener_->watched[id] = std::move(watch);
    }

    static void watchNode(PipeWireContext* self, uint32_t id)
    {
        static const pw_node_events events = [] {
            pw_node_events e{};
            e.version = PW_VERSION_NODE_EVENTS;
            e.info = &ContextCallbacks::nodeInfo;
            return e;
        }();
        watch(self, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &events);
    }

    static void watchLink(PipeWireContext* self, uint32_t id)
    {
        static const pw_link_events events = [] {
            pw_link_events e{};
            e.version = PW_VERSION_LINK_EVENTS;
            e.info = &ContextCallbacks::linkInfo;
            return e;
        }();
        watch(self, id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &events);
    }

    // Marks the link handed back once its properties say so; the mark lasts until globalRemove
    // drops the link. Changes that carry no properties are skipped.
    static void linkInfo(void* data, const pw_link_info* info)
    {
        auto* watch = static_cast<ObjectWatch*>(data);
        PipeWireContext* self = watch->self;
        if (!info->props || !(info->change_mask & PW_LINK_CHANGE_MASK_PROPS)) return;
        if (text(spa_dict_lookup(info->props, PipeWireContext::handedBackKey)) != "true") return;
        self->handedBack_.insert(watch->id);
        self->notifyChange();
    }

    // Fills in what the global lacked. The class is taken only if it is still empty; then come
    // whether the client API is JACK, and the target, with target.object preferred over the older
    // node.target. Example: a node with only node.target "42" gets target "42".
    static void nodeInfo(void* data, const pw_node_info* info)
    {
        auto* watch = static_cast<ObjectWatch*>(data);
        PipeWireContext* self = watch->self;
        const auto node = self->nodes_.find(watch->id);
        // Other changes (its state) come without its properties.
        if (!info->props || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS) || node == self->nodes_.end()) return;
        if (node->second.mediaClass.empty())
            node->second.mediaClass = text(spa_dict_lookup(info->props, PW_KEY_MEDIA_CLASS));
        node->second.jack = text(spa_dict_lookup(info->props, PW_KEY_CLIENT_API)) == "jack";
        node->second.target = text(spa_dict_lookup(info->props, PW_KEY_TARGET_OBJECT));
        if (node->second.target.empty()) node->second.target = text(spa_dict_lookup(info->props, "node.target"));
        self->notifyChange();
    }

    // The watch goes first, and its hook with it, so no info callback for this id can follow.
    // Global ids are unique among live objects, so the sum is at most 1 and handlers are told
    // once.
    static void globalRemove(void* data, uint32_t id)
    {
        auto* self = static_cast<PipeWireContext*>(data);
        self->listener_->watched.erase(id);
        // A session manager that stops takes its metadata along, and with it every default and
        // target it told; readers then see none until a new one is bound.
        if (self->metadata_ && id == self->metadataID_) {
            self->releaseMetadata();
            self->streamTargets_.clear();
            self->defaultSink_.clear();
            self->configuredDefaultSink_.clear();
            self->notifyChange();
        } else if (self->nodes_.erase(id) + self->links_.erase(id) + self->ports_.erase(id) > 0) {
            self->handedBack_.erase(id);
            self->notifyChange();
        }
    }
};

// The listener block exists before start, so every hook has a fixed home from the first callback
// on.
PipeWireContext::PipeWireContext() : listener_(std::make_unique<Listener>()) {}

// On any failed step it returns null, with `error` a negative errno; the half-built context is
// then destroyed, and its destructor skips each member that was never made.
std::unique_ptr<PipeWireContext> PipeWireContext::connect(int& error)
{
    initialiseOnce();
    std::unique_ptr<PipeWireContext> context(new PipeWireContext());
    error = 0;
    if (!context->start(error)) return nullptr;
    return context;
}

bool PipeWireContext::start(int& error)
{
    // The loop's thread does not run until pw_thread_loop_start; the context is built on this loop
    // first.
    loop_ = pw_thread_loop_new("quorel-pw", nullptr);
    if (!loop_) {
        error = -errno;
        return false;
    }
    // The configuration the server's own real-time clients use: it loads the real-time module,
    // which raises the data thread to a real-time policy (directly where the process may, else
    // through RTKit). Where both refuse, the thread stays as it is and processing still runs.
    const char* config = realtimeClientConfig(pw_get_library_version());
    context_ =
        pw_context_new(pw_thread_loop_get_loop(loop_), pw_properties_new(PW_KEY_CONFIG_NAME, config, nullptr), 0);
    if (!context_) {
        error = -errno;
        return false;
    }
    // From here on, callbacks may run on the loop's thread, so the core and registry are set up
    // under the loop lock, and no event is handled before its listener is in place.
    if (pw_thread_loop_start(loop_) < 0) {
        error = -EIO;
        return false;
    }
    {
        LoopLock lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) {
            // pw_context_connect may fail without setting errno; that case is reported as
            // ECONNREFUSED.
            error = errno ? -errno : -ECONNREFUSED;
            return false;
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.info = &ContextCallbacks::coreInfo;
            e.done = &ContextCallbacks::coreDone;
            e.error = &ContextCallbacks::coreError;
            return e;
        }();
        pw_core_add_listener(core_, &listener_->core, &coreEvents, this);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &ContextCallbacks::global;
            e.global_remove = &ContextCallbacks::globalRemove;
            return e;
        }();
        pw_registry_add_listener(registry_, &listener_->registry, &registryEvents, this);
    }
    // Twice: the first answer brings the globals (and binds the metadata), the second the
    // metadata's properties.
    if (!sync() || !sync()) {
        error = -ETIMEDOUT;
        return false;
    }
    return true;
}

// The loop's thread is stopped first, so no callback runs during teardown. The rest is released in
// reverse order of creation: watches, metadata, settings, registry, core, context, loop.
PipeWireContext::~PipeWireContext()
{
    if (loop_) pw_thread_loop_stop(loop_);
    listener_->watched.clear();
    releaseMetadata();
    if (settings_) {
        spa_hook_remove(&listener_->settings);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(settings_));
    }
    if (registry_) {
        spa_hook_remove(&listener_->registry);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_) {
        spa_hook_remove(&listener_->core);
        pw_core_disconnect(core_);
    }
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

// Once metadata_ is null, hasSessionManager reads false and freshMetadataProperty drops replays
// meant for this object.
void PipeWireContext::releaseMetadata()
{
    if (!metadata_) return;
    spa_hook_remove(&listener_->metadata);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata_));
    metadata_ = nullptr;
    metadataID_ = 0;
}

// Sends a round trip and waits until the server answers it, the connection fails or timeoutMS
// passes; it returns true only for the answer. The timed wait releases the loop lock so that
// coreDone can run. Example: a server that stopped answering gives false after about timeoutMS.
bool PipeWireContext::sync(int timeoutMS)
{
    LoopLock lock(loop_);
    if (failed_) return false;
    synced_ = false;
    pendingSync_ = pw_core_sync(core_, PW_ID_CORE, 0);
    timespec deadline{};
    pw_thread_loop_get_time(loop_, &deadline, int64_t(timeoutMS) * SPA_NSEC_PER_MSEC);
    // The loop also wakes for coreError, and on spurious wakeups, so the flags are checked again
    // each time.
    while (!synced_ && !failed_)
        if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
    return synced_;
}

void PipeWireContext::flushRealtime()
{
    // A loop takes calls from one thread at a time: PipeWire 0.3's queue has no lock of its own,
    // and a caller waits for any call's answer, not its own. The loop's thread makes its calls
    // (a link's port taken off the real-time thread, ...) under the thread loop's lock; ours
    // does too, or a link's removal could return before the real-time thread has let go of it.
    LoopLock lock(loop_);
    pw_data_loop* dataLoop = pw_context_get_data_loop(context_);
    // Without a data loop there is no real-time thread to wait for.
    if (!dataLoop) return;
    // A blocking invoke of an empty callback returns only once the data loop has run it, which is
    // after everything queued on that loop before it.
    pw_data_loop_invoke(
        dataLoop, [](spa_loop*, bool, uint32_t, const void*, size_t, void*) { return 0; }, 0, nullptr, 0, true,
        nullptr);
}

// Reads the data thread's scheduling policy, treating the spa_thread pointer as a pthread handle.
// It returns nullopt when there is no thread or the read fails; otherwise it returns whether the
// policy is FIFO or round-robin.
std::optional<bool> PipeWireContext::realtimeThread() const
{
    pw_data_loop* dataLoop = pw_context_get_data_loop(context_);
    spa_thread* thread = dataLoop ? pw_data_loop_get_thread(dataLoop) : nullptr;
    if (!thread) return std::nullopt;
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_t(thread), &policy, &parameters) != 0) return std::nullopt;
    policy &= ~SCHED_RESET_ON_FORK;  // the real-time module sets it with the policy
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

bool PipeWireContext::isConnected() const
{
    LoopLock lock(loop_);
    return !failed_;
}

// A session manager counts as present while the "default" metadata is bound.
bool PipeWireContext::hasSessionManager() const
{
    LoopLock lock(loop_);
    return metadata_ != nullptr;
}

// The number of default metadata binds so far, matching the stamps in Node::sessionManager.
uint64_t PipeWireContext::sessionManagerCount() const
{
    LoopLock lock(loop_);
    return sessionManagers_;
}

// These readers copy under the loop lock, so what they return stays valid while the loop's thread
// goes on changing the snapshot.
std::optional<PipeWireContext::Node> PipeWireContext::node(uint32_t id) const
{
    LoopLock lock(loop_);
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) return std::nullopt;
    return it->second;
}

std::optional<PipeWireContext::Node> PipeWireContext::nodeNamed(const std::string& name) const
{
    LoopLock lock(loop_);
    for (const auto& [id, node] : nodes_)
        if (node.name == name) return node;
    return std::nullopt;
}

std::map<uint32_t, PipeWireContext::Node> PipeWireContext::nodes() const
{
    LoopLock lock(loop_);
    return nodes_;
}

// Counts the links that end at the node, leaving out links from the node to itself. Example: links
// 5→9, 7→9 and 9→9 give 2 for node 9.
int PipeWireContext::linksInto(uint32_t id) const
{
    LoopLock lock(loop_);
    int count = 0;
    for (const auto& [linkID, ends] : links_)
        if (ends.inputNode == id && ends.outputNode != id) ++count;
    return count;
}

// Links in either direction, each flagged with whether linkInfo saw it handed back.
std::vector<PipeWireContext::Link> PipeWireContext::linksOf(uint32_t id) const
{
    LoopLock lock(loop_);
    std::vector<Link> result;
    for (const auto& [linkID, ends] : links_)
        if (ends.outputNode == id || ends.inputNode == id)
            result.push_back({linkID, ends.outputNode, ends.outputPort, ends.inputNode, ends.inputPort,
                              handedBack_.count(linkID) > 0});
    return result;
}

std::vector<PipeWireContext::Port> PipeWireContext::ports(uint32_t node) const
{
    LoopLock lock(loop_);
    std::vector<Port> result;
    for (const auto& [id, port] : ports_)
        if (port.node == node) result.push_back(port);
    return result;
}

bool PipeWireContext::hasLink(uint32_t id) const
{
    LoopLock lock(loop_);
    return links_.count(id) > 0;
}

// Matches on port ids, not node ids.
bool PipeWireContext::isLinked(uint32_t from, uint32_t to) const
{
    LoopLock lock(loop_);
    for (const auto& [id, ends] : links_)
        if (ends.outputPort == from && ends.inputPort == to) return true;
    return false;
}

// True means the request was sent; the snapshot changes only when globalRemove arrives for the id.
bool PipeWireContext::destroyObject(uint32_t id)
{
    LoopLock lock(loop_);
    return registry_ && pw_registry_destroy(registry_, id) >= 0;
}

// The sink in effect, as the snapshot last heard; change events for it may not come, so
// refreshDefaults reads it afresh.
std::string PipeWireContext::defaultSink() const
{
    LoopLock lock(loop_);
    return defaultSink_;
}

std::string PipeWireContext::configuredDefaultSink() const
{
    LoopLock lock(loop_);
    return configuredDefaultSink_;
}

// The sync only makes sure the server has taken the write; whether the session manager has
// followed is checked separately (the backend's isDefaultInEffect).
bool PipeWireContext::setConfiguredDefaultSink(const std::string& name)
{
    return sendConfiguredDefaultSink(name) && sync();
}

// Returns false only when no default metadata is bound. Example: the name a"b is sent as { "name":
// "a\"b" }.
bool PipeWireContext::sendConfiguredDefaultSink(const std::string& name)
{
    {
        LoopLock lock(loop_);
        if (!metadata_) return false;
        // The name is a node name: escape what JSON needs escaped.
        std::string value = "{ \"name\": \"";
        for (const char c : name) {
            if (c == '"' || c == '\\') value += '\\';
            value += c;
        }
        value += "\" }";
        pw_metadata_set_property(metadata_, PW_ID_CORE, configuredSinkKey, "Spa:String:JSON", value.c_str());
    }
    return true;
}

bool PipeWireContext::setStreamTarget(uint32_t id, const std::string& target)
{
    LoopLock lock(loop_);
    if (!metadata_) return false;
    // An empty target removes the property, handing the stream back to the session manager's
    // choice.
    if (target.empty())
        pw_metadata_set_property(metadata_, id, PW_KEY_TARGET_OBJECT, nullptr, nullptr);
    else
        pw_metadata_set_property(metadata_, id, PW_KEY_TARGET_OBJECT, "Spa:String", target.c_str());
    return true;
}

std::map<uint32_t, std::string> PipeWireContext::streamTargets() const
{
    LoopLock lock(loop_);
    std::map<uint32_t, std::string> targets;
    // target.object wins, and target.node is used only when the newer key is absent. Example: node
    // "42" with object "sink-a" gives "sink-a".
    for (const auto& [id, target] : streamTargets_) targets[id] = target.object.empty() ? target.node : target.object;
    return targets;
}

// The hook and FreshMetadata live on this stack frame and come off under the loop lock before
// return, so no replay reaches them afterwards. It returns false when no default metadata is
// bound, the connection has failed, the bind fails, or no answer comes within timeoutMS.
bool PipeWireContext::refreshDefaults(int timeoutMS)
{
    // A second proxy of the same global: binding it makes the server replay the current
    // properties to it, which land in the snapshot exactly as change events would.
    pw_proxy* fresh = nullptr;
    spa_hook hook{};
    FreshMetadata reading{this, 0};
    {
        LoopLock lock(loop_);
        if (!metadata_ || failed_) return false;
        fresh = static_cast<pw_proxy*>(
            pw_registry_bind(registry_, metadataID_, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (!fresh) return false;
        reading.id = metadataID_;
        static const pw_metadata_events events = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = &ContextCallbacks::freshMetadataProperty;
            return e;
        }();
        pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(fresh), &hook, &events, &reading);
    }
    // sync releases the loop lock while it waits, so the replayed properties land during this
    // call.
    const bool answered = sync(timeoutMS);
    LoopLock lock(loop_);
    spa_hook_remove(&hook);
    pw_proxy_destroy(fresh);
    return answered;
}

uint64_t PipeWireContext::addChangeHandler(std::function<void()> handler)
{
    LoopLock lock(loop_);
    // Ids only ever increase, so removing one handler can never remove another registered later.
    const uint64_t id = nextChangeHandler_++;
    changeHandlers_[id] = std::move(handler);
    return id;
}

void PipeWireContext::removeChangeHandler(uint64_t id)
{
    LoopLock lock(loop_);
    changeHandlers_.erase(id);
}

// Called from the callbacks on the loop's thread, with the loop's lock held as thread-loop
// dispatch does, so handlers run there, in the order of their ids.
void PipeWireContext::notifyChange()
{
    for (const auto& [id, handler] : changeHandlers_) handler();
}

}  // namespace quorel::pipewire
