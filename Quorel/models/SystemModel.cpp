/*
 * Builds the model's parts from the options, filling each unset option with its default. It relays
 * the parts' signals as the model's own and hands each operation to the part that owns it. Members
 * are made in declaration order, so the engine exists before the status, output, life and refresh
 * that borrow it. After wiring, the device list is read once and read again whenever the output's
 * listener fires. Sleep events, when asked for, pass through willSleep and didWake.
 */
#include "SystemModel.h"

#include "CapturePrimer.h"
#include "SleepMonitor.h"
#include "SoundServerRestart.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorel {

namespace {

// Throws instead of yielding null, since the initializer list dereferences the engine right after
// for the output and the life.
std::unique_ptr<SystemBoostEngine> madeEngine(const SystemModel::Options& options)
{
    if (!options.engineFactory) throw std::invalid_argument("SystemModel needs an engine factory.");
    return options.engineFactory();
}

}  // namespace

SystemModel::SystemModel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      store_(options_.store ? *options_.store : UserDefaults::standard()),
      clock_(options_.clock ? options_.clock : Clock::system()), engine_(madeEngine(options_)), status_(store_),
      output_(store_, options_.outputDevices, engine_->devices()),
      life_(*engine_, status_, output_,
            {store_, clock_, options_.primer ? options_.primer : CapturePrimer::shared(), options_.preview,
             options_.noPrime, options_.restartAudioService, [this] { refresh_.endRest(); }}),
      refresh_(*engine_, life_, status_, output_, clock_, options_.preview)
{
    // An explicit canOpenSoundSettings wins. Otherwise a custom opener counts as available, and
    // without one it depends on whether SoundSettings finds a command.
    canOpenSoundSettings_ = options_.canOpenSoundSettings.value_or(
        options_.openSoundSettings ? true : SoundSettings::command().has_value());
    // Each SystemStatus signal is relayed unchanged, so views connect only to the model.
    connect(&status_, &SystemStatus::activeChanged, this, &SystemModel::activeChanged);
    connect(&status_, &SystemStatus::statusChanged, this, &SystemModel::statusChanged);
    connect(&status_, &SystemStatus::errorChanged, this, &SystemModel::errorChanged);
    connect(&status_, &SystemStatus::infoChanged, this, &SystemModel::infoChanged);
    connect(&status_, &SystemStatus::statsChanged, this, &SystemModel::statsChanged);
    connect(&status_, &SystemStatus::metersChanged, this, &SystemModel::metersChanged);
    connect(&status_, &SystemStatus::flagsChanged, this, &SystemModel::flagsChanged);
    connect(&status_, &SystemStatus::graphStoppedChanged, this, &SystemModel::graphStoppedChanged);
    connect(&life_, &EngineLife::outputDevicesRead, this, &SystemModel::outputDevicesChanged);
    connect(&life_, &EngineLife::readyToSleep, this, &SystemModel::readyToSleep);

    if (options_.followVolume) output_.followVolume();
    // Read once now so the device list is filled before any view asks. Later reads come from the
    // output's listener and from the refresh when a read is due.
    life_.readOutputDevices();
    output_.listen([this] { life_.readOutputDevices(); });
    if (options_.sleepEvents) {
        // Made only with sleepEvents. readyToSleep, emitted once the stop for sleep has given the
        // default output back, lets the monitor allow sleep.
        sleepMonitor_ = std::make_unique<SleepMonitor>();
        connect(sleepMonitor_.get(), &SleepMonitor::aboutToSleep, this, &SystemModel::willSleep);
        connect(sleepMonitor_.get(), &SleepMonitor::resumed, this, &SystemModel::didWake);
        connect(this, &SystemModel::readyToSleep, sleepMonitor_.get(), &SleepMonitor::allowSleep);
    }
}

SystemModel::~SystemModel() = default;

SystemModel::Options SystemModel::optionsFromArguments(const QStringList& arguments)
{
    return optionsFromArguments(arguments, Options{});
}

SystemModel::Options SystemModel::optionsFromArguments(const QStringList& arguments, Options options)
{
    // Only whole, exact arguments match, so a flag with a value attached leaves the option as
    // passed in.
    if (arguments.contains(QStringLiteral("--preview"))) options.preview = true;
    if (arguments.contains(QStringLiteral("--no-prime"))) options.noPrime = true;
    return options;
}

std::optional<QString> SystemModel::error() const
{
    if (!status_.errorMessage()) return std::nullopt;
    return status_.errorMessage()->text();
}

std::optional<SpectrumReading> SystemModel::spectrum() const
{
    if (!status_.isActive() || options_.preview) return std::nullopt;
    std::optional<SpectrumReading> reading = engine_->spectrum();
    // While the graph is stopped, the analysers still hold their last sound. Both spectra are
    // therefore zeroed and marked available, so they read as silence.
    if (reading && status_.graphStopped()) {
        reading->available = true;  // whether or not the analysers have read a frame yet
        std::fill(reading->input.begin(), reading->input.end(), 0.0f);
        std::fill(reading->output.begin(), reading->output.end(), 0.0f);
    }
    return reading;
}

void SystemModel::setSpectrumWanted(bool wanted)
{
    if (engine_) engine_->setSpectrumWanted(wanted);
}

bool SystemModel::isEngineBusy() const { return engine_->isBusy(); }

std::optional<bool> SystemModel::isSourceRunningSomewhere() const
{
    if (!engine_) return std::nullopt;
    return engine_->isSourceRunningSomewhere();
}

void SystemModel::setActive(bool active) { life_.setActive(active); }

void SystemModel::shutdown() { life_.shutdown(); }

void SystemModel::configure(const DSPSettings& settings, bool processed) { life_.configure(settings, processed); }

void SystemModel::setError(const std::optional<QString>& text)
{
    // A plain text becomes a LocalizedMessage as it stands; none clears the error line.
    setErrorMessage(text ? std::optional<LocalizedMessage>(LocalizedMessage(*text)) : std::nullopt);
}

void SystemModel::setErrorMessage(const std::optional<LocalizedMessage>& message) { status_.setErrorMessage(message); }

void SystemModel::setOutputDevice(const std::optional<QString>& uid)
{
    // The choice is announced even when storing it failed. The failure goes to the status line,
    // and the life then reconnects on the new output.
    const bool written = output_.choose(uid);
    emit outputDeviceChanged();
    status_.reportWriteFailure(written);
    life_.outputChosen();
}

void SystemModel::refresh() { refresh_.refresh(); }

void SystemModel::restartAudioService() { life_.restartAudioService(); }

void SystemModel::openPrivacySettings()
{
    // A custom opener from the options replaces the lookup of the desktop's program.
    if (options_.openSoundSettings)
        options_.openSoundSettings();
    else
        SoundSettings::open();
}

void SystemModel::willSleep() { life_.willSleep(); }

void SystemModel::didWake() { life_.didWake(); }

void SystemModel::outputChanged() { life_.outputChanged(); }

}  // namespace quorel
