/*
 * Holds the processing state the user sees and emits one change signal from each setter, right
 * after storing the value. Every setter except setGraphStopped signals even when the value is
 * unchanged. The status helpers build LocalizedMessage texts from the device name in info_. The
 * waiting-for-audio pair uses waitingForAudio_ as a guard, so each transition runs only once. The
 * error line stays tied to store_: clearing it keeps the save failure while the store still has
 * unsaved changes.
 */
#include "SystemStatus.h"

#include <utility>

namespace quorel {

namespace {
// showProcessing fills {0} with the device name from info_.
const char* const processingStatus = "Processing system audio on {0}.";
}

// Starts in the off state, with the status line set to offStatus.
SystemStatus::SystemStatus(UserDefaults store) : store_(std::move(store)), status_(LocalizedMessage(offStatus)) {}

void SystemStatus::setActive(bool active)
{
    isActive_ = active;
    emit activeChanged();
}

void SystemStatus::setStatus(const LocalizedMessage& status)
{
    status_ = status;
    emit statusChanged();
}

void SystemStatus::setErrorMessage(const std::optional<LocalizedMessage>& message)
{
    errorMessage_ = message;
    emit errorChanged();
}

void SystemStatus::setInfo(const std::optional<SystemBoostEngine::Info>& info)
{
    info_ = info;
    emit infoChanged();
}

void SystemStatus::setStats(const QRSystemIOStats& stats)
{
    stats_ = stats;
    emit statsChanged();
}

void SystemStatus::setMeters(const Meters& meters)
{
    meters_ = meters;
    emit metersChanged();
}

void SystemStatus::setGraphStopped(bool stopped)
{
    // Only this setter compares first, so graphStoppedChanged fires only on a real change.
    if (graphStopped_ == stopped) return;
    graphStopped_ = stopped;
    emit graphStoppedChanged();
}

// All four flags share flagsChanged, so a listener rereads every flag after any one of them
// changes.
void SystemStatus::setFlag(bool& field, bool value)
{
    field = value;
    emit flagsChanged();
}

void SystemStatus::reportWriteFailure(bool written)
{
    if (!written) setErrorMessage(LocalizedMessage("Could not save the settings file {0}.", {store_.filePath()}));
}

void SystemStatus::clearError()
{
    // Unsaved changes mean the last write did not land, so the save error is shown again instead
    // of cleared.
    if (store_.hasUnsavedChanges())
        reportWriteFailure(false);
    else
        setErrorMessage(std::nullopt);
}

void SystemStatus::showProcessing() { setStatus(LocalizedMessage(processingStatus, {info_->deviceName})); }

void SystemStatus::enterWaitingForAudio()
{
    // The guard keeps repeated calls silent, and without engine info there is no device name to
    // show.
    if (waitingForAudio_ || !info_) return;
    setWaitingForAudio(true);
    setStatus(
        LocalizedMessage("Ready on {0}. Processing starts with the first sound an app plays.", {info_->deviceName}));
}

void SystemStatus::leaveWaitingForAudio()
{
    if (!waitingForAudio_ || !info_) return;
    setWaitingForAudio(false);
    showProcessing();
}

void SystemStatus::showPreview(bool active)
{
    setActive(active);
    // Info and the permission flag are cleared first, so neither the preview nor off shows a real
    // device's details.
    setInfo(std::nullopt);
    setNeedsPermission(false);
    clearError();
    if (active) {
        setMeters(Meters{-18, -6, -1.8f, -17, 3.2f, true, 0.9f});
        setStatus(LocalizedMessage("Design preview: demonstration values, no audio is processed."));
    } else {
        setMeters(Meters());
        setStatus(LocalizedMessage(offStatus));
    }
}

}  // namespace quorel
