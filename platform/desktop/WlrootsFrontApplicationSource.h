#pragma once

#include "DesktopEntryIndex.h"
#include "FrontApplicationSource.h"

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace quorel {

// The front and running applications of a wlroots compositor (sway, Hyprland, labwc, Wayfire),
// from its foreign-toplevel list (zwlr_foreign_toplevel_manager_v1) on a Wayland connection of
// our own, read on the main thread as its socket becomes readable. The front application is that
// of the toplevel the compositor last activated; an application's id is its desktop-file id,
// from the toplevel's app id as applicationOfAppID() names it.
class WlrootsFrontApplicationSource : public FrontApplicationSource {
    Q_OBJECT
public:
    // Connects to `displayName` (a socket name or an absolute path; empty: $WAYLAND_DISPLAY). Not
    // available when no compositor answers there or it offers no foreign-toplevel list.
    explicit WlrootsFrontApplicationSource(const QString& displayName = {}, QObject* parent = nullptr);
    ~WlrootsFrontApplicationSource() override;

    bool isAvailable() const override;
    std::optional<DesktopApplication> frontApplication() const override;
    std::vector<DesktopApplication> runningApplications() const override;

    // One toplevel as the compositor last described it (its "done"); the pending values are
    // what came since. Public for the protocol's C callbacks.
    struct Toplevel {
        WlrootsFrontApplicationSource* source = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        QString appID;
        bool activated = false;
        uint64_t activation = 0;  // when it was last activated, in activations seen
        QString pendingAppID;
        bool pendingActivated = false;
    };
    void bindManager(wl_registry* registry, uint32_t name, uint32_t version);
    void addToplevel(zwlr_foreign_toplevel_handle_v1* handle);
    void commitToplevel(Toplevel& toplevel);
    void removeToplevel(const Toplevel& toplevel);
    void managerFinished();

private:
    void readEvents();
    void updateFront(bool announce);
    void disconnect();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    uint64_t activations_ = 0;
    mutable DesktopEntryIndex entries_;
    std::optional<DesktopApplication> front_;
    bool available_ = false;
};

}  // namespace quorel
