/*
 * Adapts AudioGraph to the EngineChain interface in real-time manual rendering. The constructor
 * builds the graph from the capture's channel count and rate, with a stereo device side at the
 * same rate and analysis on, and every method forwards to the graph or its engine.
 */
#include "GraphChain.h"

#include "AudioGraph.h"
#include "PlatformFailure.h"
#include "QREffects.h"

namespace quorel {

// The capture side may be mono or stereo, while the rendered side is always stereo at the
// capture's rate, as real-time mode requires.
GraphChain::GraphChain(uint32_t channels, double sampleRate, InputBlock input)
    : graph_(std::make_unique<AudioGraph>(
        AudioFormat::standard(sampleRate, channels),
        AudioGraph::Mode::realtime(AudioFormat::standard(sampleRate, 2), std::move(input)), true))
{
}

GraphChain::~GraphChain() = default;

EngineChain::Factory GraphChain::factory()
{
    return [](uint32_t channels, double sampleRate, InputBlock input) {
        return std::make_unique<GraphChain>(channels, sampleRate, std::move(input));
    };
}

void GraphChain::apply(const DSPSettings& settings) { graph_->apply(settings); }

void GraphChain::setPathGains(float dry, float wet) { graph_->setPathGains(dry, wet); }

void GraphChain::setAudible(bool audible) { graph_->setAudible(audible); }

void GraphChain::setAudibleAtOnce() { graph_->setAudibleAtOnce(); }

bool GraphChain::outputGainHasSettled() const { return graph_->outputGainHasSettled(); }

void GraphChain::prepare() { graph_->prepare(); }

void GraphChain::start()
{
    // A failed start is turned into a platform failure rather than being returned.
    if (const UnitError error = graph_->engine().start()) throw platformFailure(error);
}

void GraphChain::stop() { graph_->stop(); }

// Returns ok on success. Otherwise it returns the engine's error code if one was set, and failing
// that the rendering status itself, converted to a Status.
Status GraphChain::render(uint32_t frames, AudioBufferList& output)
{
    Status error = status::ok;
    const ManualRenderingStatus result = graph_->engine().renderRealtime(frames, output, &error);
    if (result == ManualRenderingStatus::success) return status::ok;
    return error != status::ok ? error : Status(result);
}

void GraphChain::restart() noexcept { graph_->restart(); }

MeterReading GraphChain::meter() { return graph_->meter(); }

SpectrumReading GraphChain::spectrum() { return graph_->spectrum(); }

void GraphChain::setSpectrumWanted(bool wanted) { graph_->setSpectrumWanted(wanted); }

double GraphChain::reportedLatency() const { return graph_->reportedLatency(); }

}  // namespace quorel
