// The body of Quorel's GNOME Shell extension, written once: the build puts it into the module
// that GNOME Shell 45 and later load (extension.js.in) and into the legacy script of 43 and 44
// (extension-legacy.js.in), which give it Gio, GLib, Meta, Shell and ExtensionBase.
//
// It publishes the application in front and the running applications on the session bus, for
// Quorel's per-app presets: the name app.quorel.FrontApplication, with the properties Front (the
// focused window's application id, "" for none) and Running (the application ids of the normal
// windows) on /app/quorel/FrontApplication, and PropertiesChanged as they change. An
// application id is the window's desktop-file id where GNOME Shell knows it, else its GTK
// application id, else its window class (the Wayland app id).
const busName = 'app.quorel.FrontApplication';
const objectPath = '/app/quorel/FrontApplication';
const introspection = `<node><interface name="app.quorel.FrontApplication">
  <property name="Front" type="s" access="read"/>
  <property name="Running" type="as" access="read"/>
</interface></node>`;

function applicationOf(window) {
    if (!window) return '';
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    const id = app && app.get_id() ? app.get_id() : '';
    if (id !== '' && !id.startsWith('window:')) return id.replace(/\.desktop$/, '');
    return window.get_gtk_application_id() || window.get_wm_class() || '';
}

class FrontApplicationExtension extends ExtensionBase {
    enable() {
        this._front = '';
        this._running = [];
        this._object = Gio.DBusExportedObject.wrapJSObject(introspection, {
            get Front() { return this._owner._front; },
            get Running() { return this._owner._running; },
            _owner: this,
        });
        this._object.export(Gio.DBus.session, objectPath);
        const update = () => this._update();
        const tracker = Shell.WindowTracker.get_default();
        this._signals = [
            [global.display, global.display.connect('notify::focus-window', update)],
            [tracker, tracker.connect('tracked-windows-changed', update)],
            [tracker, tracker.connect('notify::focus-app', update)],
        ];
        this._update();
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, busName, Gio.BusNameOwnerFlags.NONE,
            null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        for (const [object, id] of this._signals) object.disconnect(id);
        this._object.unexport();
        this._object = null;
        this._signals = null;
    }

    _update() {
        const front = applicationOf(global.display.focus_window);
        const running = global.get_window_actors().map(actor => actor.meta_window)
            .filter(window => window.get_window_type() === Meta.WindowType.NORMAL && !window.is_skip_taskbar())
            .map(applicationOf).filter(id => id !== '');
        if (front !== this._front) {
            this._front = front;
            this._object.emit_property_changed('Front', new GLib.Variant('s', front));
        }
        if (running.join('\n') !== this._running.join('\n')) {
            this._running = running;
            this._object.emit_property_changed('Running', new GLib.Variant('as', running));
        }
        this._object.flush();
    }
}
