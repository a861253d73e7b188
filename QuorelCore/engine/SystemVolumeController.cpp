/*
 * Tracks the volume and mute of one output device for the UI. reload() picks the followed UID if
 * it still resolves, else the default output, reads its capabilities, and subscribes to its volume
 * and mute. read() refreshes the cached values. set() and setMuted() write through devices_ and
 * update the cache only when the write succeeds.
 */
#include "SystemVolumeController.h"

#include "L10n.h"

#include <algorithm>
#include <cmath>

namespace quorel {

SystemVolumeController::SystemVolumeController(std::shared_ptr<AudioDevices> devices, QObject* parent)
    : QObject(parent), deviceName_(L10n::text(QStringLiteral("Audio output"), L10n::language())),
      devices_(std::move(devices))
{
    defaultListener_ = devices_->listen(AudioDevices::Event::defaultOutput, [this] { reload(); });
    deviceListListener_ = devices_->listen(AudioDevices::Event::deviceList, [this] { reload(); });
    reload();
}

SystemVolumeController::~SystemVolumeController() = default;

std::optional<QString> SystemVolumeController::failure() const
{
    if (!failureMessage_) return std::nullopt;
    return failureMessage_->text();
}

// Only stores the message; each caller emits changed() itself.
void SystemVolumeController::fail(const std::exception& error) { failureMessage_ = LocalizedMessage::fromError(error); }

void SystemVolumeController::reload()
{
    using Control = AudioDevices::Control;
    // Per-device listeners from the last reload are dropped before new ones are added, so they do
    // not accumulate across reloads.
    deviceListeners_.clear();
    AudioDevices::ObjectID chosen = AudioDevices::noDevice;
    // A preferred UID that no longer resolves leaves chosen at noDevice and falls through to the
    // default output.
    if (preferredUID_) chosen = devices_->device(*preferredUID_).value_or(AudioDevices::noDevice);
    if (chosen == AudioDevices::noDevice) {
        try {
            chosen = devices_->defaultOutputDevice();
        } catch (const std::exception& error) {
            device_ = AudioDevices::noDevice;  // the one followed so far may be gone: never write to it
            supportsVolume_ = false;
            supportsMute_ = false;
            fail(error);
            emit changed();
            return;
        }
    }
    device_ = chosen;
    deviceName_ = devices_->name(device_);
    supportsVolume_ = devices_->isSettable(device_, Control::volume);
    supportsMute_ = devices_->isSettable(device_, Control::mute);
    failureMessage_.reset();
    for (const Control control : {Control::volume, Control::mute}) {
        // A control the device lacks gets no listener, and a null listener from listen() is not
        // kept.
        if (!devices_->has(device_, control)) continue;
        if (auto listener = devices_->listen(device_, control, [this] { read(); }))
            deviceListeners_.push_back(std::move(listener));
    }
    read();
    emit changed();
}

void SystemVolumeController::read()
{
    if (device_ == AudioDevices::noDevice) return;
    // Old values are kept so changed() fires only on a real difference; a failed read leaves the
    // last value in place.
    const float oldVolume = volume_;
    const bool oldMuted = isMuted_;
    if (supportsVolume_) {
        try {
            const float value = devices_->volume(device_);
            // NaN reads as 0 and anything else is clamped, e.g. 1.3 becomes 1.0.
            volume_ = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        } catch (const std::exception&) {
        }
    }
    // Uses has() rather than supportsMute_, so a mute that is read-only is still shown.
    if (devices_->has(device_, AudioDevices::Control::mute)) {
        try {
            isMuted_ = devices_->isMuted(device_);
        } catch (const std::exception&) {
        }
    }
    if (volume_ != oldVolume || isMuted_ != oldMuted) emit changed();
}

void SystemVolumeController::follow(const std::optional<QString>& deviceUID)
{
    preferredUID_ = deviceUID;
    reload();
}

void SystemVolumeController::set(float volume)
{
    if (!supportsVolume_ || device_ == AudioDevices::noDevice) return;
    // NaN or infinity writes 0; set(-0.2) writes 0 and set(0.75) writes 0.75.
    const float value = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    try {
        devices_->setVolume(device_, value);
    } catch (const std::exception& error) {
        fail(error);
        emit changed();
        return;
    }
    volume_ = value;
    failureMessage_.reset();
    // The nested call emits its own changed(), so set() can emit twice.
    if (value > 0 && isMuted_ && supportsMute_) setMuted(false);  // reports its own failure
    emit changed();
}

void SystemVolumeController::setMuted(bool muted)
{
    // With no settable mute or no device this returns without a failure or a signal.
    if (!supportsMute_ || device_ == AudioDevices::noDevice) return;
    try {
        devices_->setMuted(device_, muted);
    } catch (const std::exception& error) {
        fail(error);
        emit changed();
        return;
    }
    isMuted_ = muted;
    failureMessage_.reset();
    emit changed();
}

}  // namespace quorel
