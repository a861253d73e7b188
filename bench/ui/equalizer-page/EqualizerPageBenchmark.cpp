// CPU time of the Equalizer page's live drawing, per frame: the fader area (spectrum bars, the
// cached curve layer and the 31 cached faders) after one spectrum tick, the same with every
// cache thrown away (what a plain antialiased repaint costs), and the response curve alone.
#include "BoostModel.h"
#include "CapturePrimer.h"
#include "EngineChain.h"
#include "EqualizerFader.h"
#include "EqualizerPanel.h"
#include "EqualizerResponse.h"
#include "EqualizerSpectrum.h"
#include "FakeAudioDevices.h"
#include "SimulatedAudioBackend.h"
#include "SpectrumModel.h"
#include "Studio.h"
#include "SystemBoostEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace quorel;

namespace {

// A fake 31-band spectrum that changes every frame: the input level falls 1.1 dB per band from -14
// dB and swings ±6 dB with a phase that moves 0.3 rad per frame, and the output sits 3 dB above
// it. Band 0 at frame 0 is -14 dB, about 0.20 linear, with its output at -11 dB, about 0.28.
SpectrumReading reading(int frame)
{
    SpectrumReading r{true, std::vector<float>(31), std::vector<float>(31)};
    for (int i = 0; i < 31; ++i) {
        const double dB = -14 - i * 1.1 - 6 * std::sin(i * 0.9 + frame * 0.3);
        r.input[size_t(i)] = float(std::pow(10.0, dB / 20));
        r.output[size_t(i)] = float(std::pow(10.0, (dB + 3) / 20));
    }
    return r;
}

// An engine chain with no audio work: render reports success without touching the output, the
// meter is empty, and each spectrum() call returns the next frame's fake reading, so the page's
// spectrum moves on every tick. The input block is kept but never read.
class ReadingChain : public EngineChain {
public:
    explicit ReadingChain(InputBlock input) : input_(std::move(input)) {}
    void apply(const DSPSettings&) override {}
    void setPathGains(float, float) override {}
    void prepare() override {}
    void start() override {}
    void stop() override {}
    Status render(uint32_t, AudioBufferList&) override { return status::ok; }
    MeterReading meter() override { return {}; }
    // The pre-increment makes the first reading frame 1.
    SpectrumReading spectrum() override { return reading(++frame_); }
    double reportedLatency() const override { return 0; }

private:
    InputBlock input_;
    int frame_ = 0;
};

// A running root model on the simulated sound system, an equalizer card at page width.
struct LivePage {
    // Declared first so it is destroyed last, after the model and panel that use it.
    QTemporaryDir home;
    std::shared_ptr<test::SimulatedAudioBackend> backend = std::make_shared<test::SimulatedAudioBackend>();
    std::unique_ptr<BoostModel> model;
    std::unique_ptr<EqualizerPanel> panel;

    LivePage()
    {
        // Set before the model exists, so whatever configuration it reads or writes lives in the
        // temporary directory.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        BoostModel::Options options;
        // Each engine runs on the simulated backend with fake devices and a ReadingChain in place
        // of the real chain.
        options.system.engineFactory = [this] {
            return std::make_unique<SystemBoostEngine>(backend, std::make_shared<test::FakeAudioDevices>(),
                                                       [](uint32_t, double, EngineChain::InputBlock input) {
                                                           return std::make_unique<ReadingChain>(std::move(input));
                                                       });
        };
        CapturePrimer::Options primer;
        primer.player = home.path() + "/none";
        primer.directory = home.path();
        options.system.primer = std::make_shared<CapturePrimer>(primer);
        options.system.outputDevices = [] {
            return std::vector<AudioDevices::OutputDevice>{{10, "speakers", "Speakers", 2, true}};
        };
        options.system.followVolume = false;
        options.system.sleepEvents = false;
        options.system.canOpenSoundSettings = false;
        options.desktopServices = false;
        model = std::make_unique<BoostModel>(std::move(options));
        // Band gains are (i·7 mod 25) − 12 dB, spread over -12...12: band 0 is -12, band 1 is -5
        // and band 2 is +2.
        model->apply(SoundPreset::customNamed("Bench", [] {
            DSPSettings s;
            for (int i = 0; i < 31; ++i) s.bands[size_t(i)] = float((i * 7) % 25 - 12);
            return s;
        }()));
        model->system().setActive(true);
        QElapsedTimer waited;
        waited.start();
        // Waits up to 10 s for the system's info; a timeout is not an error here, since the check
        // after each benchmark's loop flags a page that never went live.
        while (!model->system().info() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        panel = std::make_unique<EqualizerPanel>(*model);
        // Lets show() lay out the panel without a window on screen.
        panel->setAttribute(Qt::WA_DontShowOnScreen);
        panel->resize(772, 300);
        panel->show();
        QCoreApplication::processEvents();
        // A refresh that found no cycle marks the graph stopped, and the spectrum then reads
        // silence: cycles until the model sees the graph run (no refresh runs while measured).
        waited.restart();
        while (model->system().graphStopped() && waited.elapsed() < 5000) {
            // Each pass runs one 512-frame simulated cycle, for up to 5 s in all.
            backend->runCycle(512, 0.1f);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    ~LivePage()
    {
        // The panel goes first, as it was built on the model; the system is then deactivated and
        // the engine gets up to 5 s to stop being busy before the model is destroyed.
        panel.reset();
        model->system().setActive(false);
        QElapsedTimer waited;
        waited.start();
        while (model->system().isEngineBusy() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

void paintFrames(benchmark::State& state, bool cached)
{
    // The argument is the device pixel ratio (1 or 2); the image is allocated in device pixels,
    // the area's size times that ratio.
    const qreal ratio = qreal(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    LivePage page;
    QWidget* area = page.panel->faderArea();
    QImage frame(area->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    int n = 0;
    for (auto _ : state) {
        page.panel->spectrumModel().tick();
        if (!cached) {
            // What a repaint costs without the caches: curve and every fader drawn anew.
            const float nudge = (++n % 2) ? 0.5f : 0.0f;
            std::vector<float> bands = page.model->settings().bands;
            bands[0] += nudge;
            page.panel->spectrumView()->setBands(bands);
            for (int i = 0; i < 31; ++i) page.panel->fader(i)->setValue(bands[size_t(i)] + nudge / 4);
        }
        // Refilled every frame, so each render starts on the panel colour rather than on the
        // previous frame.
        frame.fill(Studio::panel());
        area->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // Checked after the loop: a page that never went live is still timed, but its result is
    // flagged.
    if (!page.panel->spectrumModel().live() || page.model->system().graphStopped())
        state.SkipWithError("the spectrum never went live, or the graph stopped");
}

void liveRender(benchmark::State& state) { paintFrames(state, true); }

// What one tick costs on screen: the spectrum's region repainted through the backing store,
// with the faders in front of it (at the screen's pixel ratio).
void liveRepaint(benchmark::State& state)
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    LivePage page;
    for (auto _ : state) {
        page.panel->spectrumModel().tick();
        // repaint() paints at once rather than scheduling an update, so the paint falls inside the
        // iteration.
        page.panel->spectrumView()->repaint();
    }
    if (!page.panel->spectrumModel().live() || page.model->system().graphStopped())
        state.SkipWithError("the spectrum never went live, or the graph stopped");
}
void uncachedRepaint(benchmark::State& state) { paintFrames(state, false); }

void curve(benchmark::State& state)
{
    std::vector<float> bands(31);
    // The same band gains as the page's preset.
    for (int i = 0; i < 31; ++i) bands[size_t(i)] = float((i * 7) % 25 - 12);
    for (auto _ : state) benchmark::DoNotOptimize(EqualizerResponse::curve(bands, 48000, 128));
}

BENCHMARK(liveRepaint)->Unit(benchmark::kMillisecond);
// Both painting benchmarks run at pixel ratios 1 and 2.
BENCHMARK(liveRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(uncachedRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(curve)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform must be set before QApplication is created, and QApplication takes
    // its own arguments out of argv before the benchmark library parses the rest.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Studio::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
