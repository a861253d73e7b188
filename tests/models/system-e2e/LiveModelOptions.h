#pragma once

#include "PipeWireAudioBackend.h"
#include "PulseDevices.h"
#include "SystemModel.h"

#include <memory>

namespace quorel::test {

// A system model's options for the live server: the engine on the PipeWire backend and the
// pulse layer's devices, as the application makes it.
inline SystemModel::Options liveModelOptions()
{
    SystemModel::Options options;
    options.engineFactory = [] {
        return std::make_unique<SystemBoostEngine>(std::make_shared<PipeWireAudioBackend>(),
                                                   std::make_shared<PulseDevices>());
    };
    return options;
}

}  // namespace quorel::test
