// Reports the application of KWin's active window, and those of its normal windows, to Quorel
// over D-Bus on every activation and every window added or removed. Runs on KDE Plasma 5.27
// (workspace.activeClient, clientActivated...) and 6 (workspace.activeWindow, windowActivated...).
// Quorel fills in the two names below when it loads the script.
var service = "@SERVICE@";
var path = "@PATH@";

// An application id: the desktop file name where the window says it, else its window class.
// Plasma 5.27 hands both as byte arrays, Plasma 6 as strings.
function text(value) {
    if (typeof value === "string") return value;
    if (value instanceof ArrayBuffer) return String.fromCharCode.apply(null, new Uint8Array(value));
    return value ? String(value) : "";
}

function applicationOf(window) {
    if (!window) return "";
    var id = text(window.desktopFileName).replace(/\.desktop$/, "");
    return id !== "" ? id : text(window.resourceClass);
}

function report() {
    var active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
    var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
    var running = [];
    for (var i = 0; i < windows.length; ++i) {
        if (windows[i].normalWindow && !windows[i].skipTaskbar) running.push(applicationOf(windows[i]));
    }
    callDBus(service, path, "app.quorel.FrontApplication", "Update", applicationOf(active), running.join("\n"));
}

if (workspace.windowActivated) {
    workspace.windowActivated.connect(report);
    workspace.windowAdded.connect(report);
    workspace.windowRemoved.connect(report);
} else {
    workspace.clientActivated.connect(report);
    workspace.clientAdded.connect(report);
    workspace.clientRemoved.connect(report);
}
report();
