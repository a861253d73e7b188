/*
 * Implements AudioDevices for the sound server by passing each query, write and listener on to HAL
 * and HALListener. Volume and mute map to HAL's output-scope properties on element 0. The previous
 * default is kept in UserDefaults under HAL::previousDefaultKey and is also handed to PulseClient.
 * Listeners come back wrapped, so callers hold only an AudioDevices::Listener while the
 * HALListener lives inside it.
 */
#include "PulseDevices.h"

#include "HAL.h"
#include "HALListener.h"
#include "PulseClient.h"
#include "PulseSnapshot.h"
#include "UserDefaults.h"

namespace quorel {

// Device ids pass unchanged between the two layers, so both must use the same "no device" value.
static_assert(AudioDevices::noDevice == HAL::noDevice);

namespace {

// Any control other than volume maps to the mute selector.
HAL::PropertyAddress addressOf(AudioDevices::Control control)
{
    return HAL::address(control == AudioDevices::Control::volume ? HAL::selector::volume : HAL::selector::mute,
                        HAL::scope::output, 0);
}

// Exists only to own the HALListener: destroying the wrapper destroys the listener and ends its
// callbacks.
class PulseListener : public AudioDevices::Listener {
public:
    explicit PulseListener(std::unique_ptr<HALListener> listener) : listener_(std::move(listener)) {}

private:
    std::unique_ptr<HALListener> listener_;
};

std::unique_ptr<AudioDevices::Listener> wrapped(std::unique_ptr<HALListener> listener)
{
    // A HALListener that could not be created yields no listener, not an empty wrapper.
    if (!listener) return nullptr;
    return std::make_unique<PulseListener>(std::move(listener));
}

}  // namespace

bool PulseDevices::isAnswering() { return PulseClient::shared().isAnswering(); }

bool PulseDevices::isOwnSink(const QString& uid) { return PulseSnapshot::isOwnSink(uid); }

std::optional<QString> PulseDevices::previousDefault()
{
    return UserDefaults::standard().string(HAL::previousDefaultKey);
}

void PulseDevices::setPreviousDefault(const QString& uid)
{
    UserDefaults store = UserDefaults::standard();
    store.setString(HAL::previousDefaultKey, uid);
    // Synced before PulseClient hears of it, so HAL reads the new value back from the store.
    store.sync();
    // PulseClient keeps the name as the real default only when the server has such a real sink.
    PulseClient::shared().rememberRealDefault(uid);
}

AudioDevices::ObjectID PulseDevices::defaultOutputDevice() { return HAL::defaultOutputDevice(); }

std::optional<AudioDevices::ObjectID> PulseDevices::device(const QString& uid) { return HAL::device(uid); }

QString PulseDevices::name(ObjectID device) { return HAL::name(device); }

std::vector<AudioDevices::OutputDevice> PulseDevices::outputDevices() { return HAL::answeredOutputDevices(); }

bool PulseDevices::has(ObjectID device, Control control) { return HAL::has(device, addressOf(control)); }

bool PulseDevices::isSettable(ObjectID device, Control control) { return HAL::isSettable(device, addressOf(control)); }

float PulseDevices::volume(ObjectID device) { return HAL::get<float>(device, addressOf(Control::volume)); }

// Mute is a uint32 property; any nonzero value counts as muted.
bool PulseDevices::isMuted(ObjectID device) { return HAL::get<uint32_t>(device, addressOf(Control::mute)) != 0; }

void PulseDevices::setVolume(ObjectID device, float volume) { HAL::set(device, addressOf(Control::volume), volume); }

void PulseDevices::setMuted(ObjectID device, bool muted)
{
    HAL::set(device, addressOf(Control::mute), uint32_t(muted ? 1 : 0));
}

std::unique_ptr<AudioDevices::Listener> PulseDevices::listen(Event event, std::function<void()> handler)
{
    // Any event other than defaultOutput listens to the global device list.
    const uint32_t selector =
        event == Event::defaultOutput ? HAL::selector::defaultOutputDevice : HAL::selector::devices;
    return wrapped(
        HALListener::create(HAL::systemObject, HAL::address(selector, HAL::scope::global, 0), std::move(handler)));
}

std::unique_ptr<AudioDevices::Listener> PulseDevices::listen(ObjectID device, Control control,
                                                             std::function<void()> handler)
{
    return wrapped(HALListener::create(device, addressOf(control), std::move(handler)));
}

}  // namespace quorel
