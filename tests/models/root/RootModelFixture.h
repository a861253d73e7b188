/*
 * Provides a gtest fixture that builds a BoostModel on a shared manual clock, the UserDefaults
 * store and fake audio, front-application and shortcut services, with a simulated audio engine and
 * desktop services off. Each test calls make(), which replaces any earlier model, keeps raw
 * pointers to the fakes it hands over, and counts the model's systemConfigured signals. Helpers
 * read the stored active flag and build presets, a headphone profile and settings for tests.
 */
#pragma once

#include "AutomationModel.h"
#include "BoostModel.h"
#include "BuiltInPresets.h"
#include "FakeAudioDevices.h"
#include "FakeFrontApplications.h"
#include "FakeShortcuts.h"
#include "ManualClock.h"
#include "PresetLibrary.h"
#include "ScriptedRandom.h"
#include "SimulatedAudioBackend.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace quorel::test {

// A root model on a manual clock, a temporary store and fake desktop services.
class RootModelTest : public ::testing::Test {
protected:
    TemporaryHome home;
    UserDefaults store = UserDefaults::standard();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0)));
    // Points into the object the model owns, so it is only valid while `model` lives.
    FakeFrontApplications* front = nullptr;  // none where realFront was used
    FakeShortcuts* shortcuts = nullptr;
    // A source of the desktop's own for the next make() instead of the fake (end-to-end tests).
    std::unique_ptr<FrontApplicationSource> realFront;
    std::unique_ptr<BoostModel> model;
    int configureCount = 0;
    DSPSettings lastConfigured;
    bool lastProcessed = true;

    void SetUp() override { clock->setDateTime(QDateTime(QDate(2026, 3, 2), QTime(12, 0))); }

    // Destroys any previous model before building the new one, so two never run at once over the
    // same store and clock.
    BoostModel& make(std::shared_ptr<RandomSource> random = nullptr)
    {
        model.reset();
        BoostModel::Options options;
        options.clock = clock;
        options.store = store;
        options.system.preview = true;
        options.system.engineFactory = [] {
            return std::make_unique<SystemBoostEngine>(std::make_shared<SimulatedAudioBackend>(),
                                                       std::make_shared<FakeAudioDevices>());
        };
        options.system.followVolume = false;
        options.system.sleepEvents = false;
        options.system.outputDevices = [] { return std::vector<AudioDevices::OutputDevice>(); };
        auto frontSource = std::make_unique<FakeFrontApplications>();
        auto shortcutBackend = std::make_unique<FakeShortcuts>();
        // Must run before `realFront` is moved below, because the check reads it.
        front = realFront ? nullptr : frontSource.get();
        shortcuts = shortcutBackend.get();
        // Moving consumes `realFront`, so a later make() gets a fresh fake unless a test sets it
        // again.
        options.frontApplications = realFront ? std::move(realFront) : std::move(frontSource);
        options.shortcuts = std::move(shortcutBackend);
        options.random = std::move(random);
        options.desktopServices = false;
        model = std::make_unique<BoostModel>(std::move(options));
        // Reset per model so counts start at zero; the lambda then snapshots settings() and
        // processed() at each emission.
        configureCount = 0;
        QObject::connect(model.get(), &BoostModel::systemConfigured, [this] {
            ++configureCount;
            lastConfigured = model->settings();
            lastProcessed = model->processed();
        });
        return *model;
    }

    // Reads the flag under the system model's active key as the store holds it.
    std::optional<bool> storedActive() const { return store.boolean(QString::fromLatin1(SystemModel::activeKey)); }

    static SoundPreset builtIn(const char* id) { return *BuiltInPresets::preset(QString::fromLatin1(id)); }

    static HeadphoneProfile testProfile()
    {
        HeadphoneProfile profile;
        profile.id = QStringLiteral("autoeq.test");
        profile.name = QStringLiteral("Test");
        profile.filters.push_back({HeadphoneFilter::Kind::peak, 1000, -3, 1});
        return profile;
    }

    // Settings that no preset matches.
    static void unmatched(DSPSettings& settings)
    {
        settings.loudness = 0.37f;
        settings.bands[3] = 1.5f;
    }
};

}  // namespace quorel::test
