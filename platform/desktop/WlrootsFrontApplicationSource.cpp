/*
 * Tracks a wlroots compositor's foreign-toplevel list on a Wayland connection of its own, to find
 * the application in front. The protocol's C callbacks forward to the public members. bindManager
 * binds the list, and addToplevel creates a Toplevel for each handle. Events gather pending values
 * until done commits them, and closed removes the entry. Each commit that newly activates a
 * toplevel stamps it with a rising counter, and updateFront picks the activated toplevel with the
 * highest stamp. Events are read whenever the socket becomes readable, and any failure disconnects
 * for good.
 */
#include "WlrootsFrontApplicationSource.h"

#include "DesktopApplicationNames.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cstring>

namespace quorel {

namespace {

using Source = WlrootsFrontApplicationSource;

// The highest version of the toplevel list whose events we handle.
constexpr uint32_t managerVersion = 3;

// Each handle's user data is its Toplevel.
Source::Toplevel& toplevelOf(void* data) { return *static_cast<Source::Toplevel*>(data); }

// libwayland calls every slot of a listener, so the events we do not use still need a handler that
// does nothing.
void ignoreTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void ignoreOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void ignoreParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

void onAppID(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appID)
{
    // Held until done, so that a toplevel's app id and its state change together.
    toplevelOf(data).pendingAppID = QString::fromUtf8(appID);
}

void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
{
    // The state array holds uint32 enum values, so its size in bytes divided by four gives the
    // count; the toplevel counts as activated if any of the values is ACTIVATED.
    const auto* state = static_cast<const uint32_t*>(states->data);
    const size_t count = states->size / sizeof(uint32_t);
    toplevelOf(data).pendingActivated =
        std::find(state, state + count, uint32_t(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)) != state + count;
}

void onDone(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    Source::Toplevel& toplevel = toplevelOf(data);
    toplevel.source->commitToplevel(toplevel);
}

void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    Source::Toplevel& toplevel = toplevelOf(data);
    // removeToplevel destroys the Toplevel that data points to, so nothing may touch it
    // afterwards.
    toplevel.source->removeToplevel(toplevel);
}

// The entries follow the listener's field order: title, app_id, output_enter, output_leave, state,
// done, closed, parent.
const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    ignoreTitle, onAppID, ignoreOutput, ignoreOutput, onState, onDone, onClosed, ignoreParent,
};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    static_cast<Source*>(data)->addToplevel(handle);
}

void onFinished(void* data, zwlr_foreign_toplevel_manager_v1*) { static_cast<Source*>(data)->managerFinished(); }

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {onToplevel, onFinished};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    // A list announced later also reaches bindManager, which keeps only the first.
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0)
        static_cast<Source*>(data)->bindManager(registry, name, version);
}

void ignoreGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, ignoreGlobalRemove};

}  // namespace

WlrootsFrontApplicationSource::WlrootsFrontApplicationSource(const QString& displayName, QObject* parent)
    : FrontApplicationSource(parent)
{
    const QByteArray name = displayName.toLocal8Bit();
    // An empty name lets libwayland fall back to $WAYLAND_DISPLAY.
    display_ = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!display_) return;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
    // The globals, then the toplevels already open with their states.
    if (wl_display_roundtrip(display_) < 0 || !manager_ || wl_display_roundtrip(display_) < 0) {
        disconnect();
        return;
    }
    available_ = true;
    // The first front is recorded without a signal, since nothing is connected to the source yet.
    updateFront(false);
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WlrootsFrontApplicationSource::readEvents);
}

WlrootsFrontApplicationSource::~WlrootsFrontApplicationSource() { disconnect(); }

bool WlrootsFrontApplicationSource::isAvailable() const { return available_; }

std::optional<DesktopApplication> WlrootsFrontApplicationSource::frontApplication() const
{
    return available_ ? front_ : std::nullopt;
}

std::vector<DesktopApplication> WlrootsFrontApplicationSource::runningApplications() const
{
    if (!available_) return {};
    QStringList appIDs;
    // One id per toplevel, so an application with several windows appears several times in appIDs.
    for (const auto& toplevel : toplevels_) appIDs << toplevel->appID;
    return applicationsOfAppIDs(entries_, appIDs);
}

void WlrootsFrontApplicationSource::bindManager(wl_registry* registry, uint32_t name, uint32_t version)
{
    // A second announced list is ignored.
    if (manager_) return;
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, managerVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &managerListener, this);
}

void WlrootsFrontApplicationSource::addToplevel(zwlr_foreign_toplevel_handle_v1* handle)
{
    // The heap address is the listener's data and must not move, which is why the vector holds
    // unique_ptrs.
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->source = this;
    toplevel->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, toplevel.get());
    toplevels_.push_back(std::move(toplevel));
}

void WlrootsFrontApplicationSource::commitToplevel(Toplevel& toplevel)
{
    toplevel.appID = toplevel.pendingAppID;
    // Only a change from inactive to active takes a new stamp, and a window that stays active
    // keeps its old one. For example, A is activated (1), then B (2); while A's deactivation is
    // still pending, both are active, and B wins with 2.
    if (toplevel.pendingActivated && !toplevel.activated) toplevel.activation = ++activations_;
    toplevel.activated = toplevel.pendingActivated;
}

void WlrootsFrontApplicationSource::removeToplevel(const Toplevel& toplevel)
{
    // The handle is destroyed before the Toplevel, and the reference passed in dangles afterwards.
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    std::erase_if(toplevels_, [&toplevel](const auto& item) { return item.get() == &toplevel; });
}

void WlrootsFrontApplicationSource::managerFinished()
{
    // The compositor destroyed the list: nothing more will come.
    zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
}

void WlrootsFrontApplicationSource::readEvents()
{
    // Guards a call made after disconnect has already run.
    if (!display_) return;
    bool failed = false;
    // prepare_read fails when events are already queued; then only the queued ones are dispatched.
    if (wl_display_prepare_read(display_) == 0) failed = wl_display_read_events(display_) < 0;
    // A list that finished during dispatch counts as a failure too.
    failed = failed || wl_display_dispatch_pending(display_) < 0 || !manager_;
    if (failed) {
        // The compositor went away (or closed the list): the source sees nothing from now on.
        disconnect();
        available_ = false;
        front_.reset();
        emit availabilityChanged();
        emit frontApplicationChanged();
        return;
    }
    // Sends requests made while dispatching, such as handle destroys.
    wl_display_flush(display_);
    // Once per batch: the old toplevel's deactivation and the new one's activation come together,
    // and the front application moves from one to the other without passing through none.
    updateFront(true);
}

void WlrootsFrontApplicationSource::updateFront(bool announce)
{
    const Toplevel* latest = nullptr;
    for (const auto& toplevel : toplevels_) {
        // A stamp of 0 never wins over a real one, because the counter is raised before its first
        // use.
        if (toplevel->activated && (!latest || toplevel->activation > latest->activation)) latest = toplevel.get();
    }
    std::optional<DesktopApplication> front = latest ? applicationOfAppID(entries_, latest->appID) : std::nullopt;
    // Another window of the same application is no activation.
    const bool changed = front.has_value() != front_.has_value() || (front && front->id != front_->id);
    front_ = std::move(front);
    if (changed && announce) emit frontApplicationChanged();
}

void WlrootsFrontApplicationSource::disconnect()
{
    // The notifier is disabled first, so it cannot fire again before its deferred deletion.
    if (notifier_) {
        // Called from the notifier's own signal too: it goes once that has returned.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    // The handles are destroyed before the manager, registry and display they depend on.
    for (const auto& toplevel : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    toplevels_.clear();
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
    if (registry_) wl_registry_destroy(registry_);
    registry_ = nullptr;
    if (display_) wl_display_disconnect(display_);
    display_ = nullptr;
}

}  // namespace quorel
