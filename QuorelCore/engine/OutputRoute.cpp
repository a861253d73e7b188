#include "OutputRoute.h"

#include "AudioFailure.h"
#include "LocalizedMessage.h"

namespace quorel {

OutputRoute::Target OutputRoute::resolve(AudioBackend& backend, AudioDevices& devices,
                                         const std::optional<QString>& chosenUID, const QString& unnamedDevice)
{
    Target target;
    // The default output first, also when a device was chosen.
    target.defaultDevice = backend.defaultOutputDevice();
    target.defaultUID = backend.deviceUID(target.defaultDevice);
    const QString defaultName = backend.deviceName(target.defaultDevice).value_or(unnamedDevice);
    target.uid = target.defaultUID;
    target.name = defaultName;
    if (chosenUID && *chosenUID != target.defaultUID) {
        const std::optional<AudioBackend::ObjectID> chosen = backend.device(*chosenUID);
        if (chosen && !devices.isOwnSink(*chosenUID) && backend.outputChannels(*chosen) > 0) {
            target.uid = *chosenUID;
            target.name = backend.deviceName(*chosen).value_or(unnamedDevice);
            target.capturedDeviceName = defaultName;
        }
    }
    return target;
}

QString OutputRoute::takeDefault(AudioBackend& backend, AudioDevices& devices, const QString& ourUID,
                                 const QString& defaultUID)
{
    const QString current = backend.serverDefaultSink();
    QString previous = current;
    if (current.isEmpty() || devices.isOwnSink(current)) {
        const std::optional<QString> stored = devices.previousDefault();
        if (stored && !stored->isEmpty() && !devices.isOwnSink(*stored) && backend.device(*stored))
            previous = *stored;
        else
            previous = defaultUID;
    }
    devices.setPreviousDefault(previous);
    // Without the default, every application would go on playing straight to the device while
    // processing looked switched on.
    if (!backend.setServerDefaultSink(ourUID))
        throw AudioFailure::localized(LocalizedMessage("The sound server did not make Quorel the default output."));
    return previous;
}

bool OutputRoute::giveDefaultBack(AudioBackend& backend, const QString& ourUID, const QString& previous)
{
    if (previous.isEmpty() || ourUID.isEmpty()) return true;
    // Another device chosen meanwhile stays. The previous one already in effect is named again:
    // a session manager restarted meanwhile may have put it in effect without it being chosen.
    const QString current = backend.serverDefaultSink();
    if (current != ourUID && (current != previous || !backend.device(previous))) return true;
    return backend.setServerDefaultSink(previous);
}

void OutputRoute::nameDefaultAgain(AudioBackend& backend, const QString& ourUID, const QString& previous)
{
    if (previous.isEmpty()) return;
    const QString configured = backend.serverDefaultSink();
    if (configured.isEmpty() || configured == ourUID) backend.setServerDefaultSink(previous);
}

bool OutputRoute::takeDefaultBack(AudioBackend& backend, AudioDevices& devices, const QString& ourUID,
                                  QString& previous)
{
    const QString taken = backend.reclaimedDefault();
    const QString current = backend.serverDefaultSink();
    if (current.isEmpty() || current == ourUID || devices.isOwnSink(current) || !backend.device(current)) {
        // Taken back by the backend already.
        if (taken.isEmpty() || devices.isOwnSink(taken) || !backend.device(taken)) return false;
        previous = taken;
        devices.setPreviousDefault(taken);
        return true;
    }
    // Ours again first: the applications the session manager moves to that device come back.
    // Refused, the applications would play past processing: the caller tries again.
    if (!backend.setServerDefaultSink(ourUID))
        throw AudioFailure::localized(LocalizedMessage("The sound server did not make Quorel the default output."));
    previous = current;
    devices.setPreviousDefault(current);
    return true;
}

}  // namespace quorel
