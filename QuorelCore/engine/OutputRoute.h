#pragma once

#include "AudioBackend.h"
#include "AudioDevices.h"

#include <QString>

#include <optional>

namespace quorel {

// Where processing plays and the server's default it holds meanwhile, decided on the engine's
// worker, the one place the engine sets the server's default (the backend only ever names our
// own sink again by itself: at once when a device is named in its place, DefaultKeeper, and
// after a restarted session manager took our sink over, SessionManagerHandOver): the device the processed sound goes to (the chosen output where it is a device with
// outputs, else the real default output); the default taken for our sink at the start and given
// back at the stop; and a real device someone else (the desktop's sound menu) makes the default
// while processing runs, taken back at once for our sink and remembered as the real default, so
// the applications never leave our sink and the output follows that device where none is chosen.
class OutputRoute {
public:
    struct Target {
        QString uid;                               // the device played to
        QString name;                              // its name
        AudioBackend::ObjectID defaultDevice = 0;  // the real default output
        QString defaultUID;
        // The real default's name where it is not the device played to.
        std::optional<QString> capturedDeviceName;
    };

    // Throws what reading the real default output throws ("No default audio output." without
    // one), also when a device was chosen. `unnamedDevice` names a device without a name.
    static Target resolve(AudioBackend& backend, AudioDevices& devices, const std::optional<QString>& chosenUID,
                          const QString& unnamedDevice);

    // Makes our sink `ourUID` the server's default and returns the real sink it replaced (also
    // stored by the devices, across runs): a default still naming a sink of ours from a run that
    // crashed is the sink remembered then, else `defaultUID`. A real device chosen since
    // `defaultUID` was read is the one replaced (the run follows it). Throws when the server
    // does not take it.
    static QString takeDefault(AudioBackend& backend, AudioDevices& devices, const QString& ourUID,
                               const QString& defaultUID);
    // Gives the default back to `previous`, but only while it still names our sink or already
    // is `previous` (named again, as chosen): a default the user chose meanwhile stays. False
    // when the server kept our sink as its default.
    static bool giveDefaultBack(AudioBackend& backend, const QString& ourUID, const QString& previous);
    // Once our sink `ourUID` is gone, where the give-back did not take: the server no longer holds
    // on to it, and `previous` is named again rather than leaving the choice to the server's
    // fallback. Not over a choice made meanwhile (a session manager that followed the give-back
    // too slowly to be seen is one): only while the configured default still names our sink.
    static void nameDefaultAgain(AudioBackend& backend, const QString& ourUID, const QString& previous);
    // While processing runs: when the server's default names a real device, our sink becomes the
    // default again and that device the real default (`previous`, also stored by the devices).
    // True when it took the default back; throws when the server does not take our sink.
    static bool takeDefaultBack(AudioBackend& backend, AudioDevices& devices, const QString& ourUID, QString& previous);
};

}  // namespace quorel
