// A JACK program as the usual ones behave (jack_simple_client, a player's JACK output): it plays a
// sine (1 kHz unless told) on two output ports and connects them to the first two physical playback ports the
// JACK server lists, once, at its start. Run it under pw-jack, which puts PipeWire's libjack on the
// library path; libjack is opened at run time, so building it needs no JACK headers.
//
//   e2e_jack_tone NAME DBFS SECONDS [HZ]
//
// Prints "connected A B" (the ports it connected to) once it plays, then plays for SECONDS.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The few entry points of JACK's stable C interface this uses.
struct jack_client_t;
struct jack_port_t;
using jack_nframes_t = uint32_t;
using ProcessCallback = int (*)(jack_nframes_t, void*);
constexpr unsigned long portIsInput = 0x1, portIsOutput = 0x2, portIsPhysical = 0x4;
constexpr int noStartServer = 0x01;
constexpr const char* audioType = "32 bit float mono audio";

struct Jack {
    jack_client_t* (*clientOpen)(const char*, int, int*, ...);
    jack_port_t* (*portRegister)(jack_client_t*, const char*, const char*, unsigned long, unsigned long);
    int (*setProcessCallback)(jack_client_t*, ProcessCallback, void*);
    int (*activate)(jack_client_t*);
    void* (*portGetBuffer)(jack_port_t*, jack_nframes_t);
    const char** (*getPorts)(jack_client_t*, const char*, const char*, unsigned long);
    int (*connect)(jack_client_t*, const char*, const char*);
    const char* (*portName)(const jack_port_t*);
    jack_nframes_t (*sampleRate)(jack_client_t*);
    void (*free)(void*);
    int (*clientClose)(jack_client_t*);
};

template <typename F>
bool load(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) std::fprintf(stderr, "libjack has no %s\n", name);
    return function != nullptr;
}

struct Tone {
    Jack* jack = nullptr;
    jack_port_t* ports[2] = {nullptr, nullptr};
    double amplitude = 0.1;
    double phase = 0;
    double step = 0;
};

int process(jack_nframes_t frames, void* data)
{
    auto* tone = static_cast<Tone*>(data);
    auto* left = static_cast<float*>(tone->jack->portGetBuffer(tone->ports[0], frames));
    auto* right = static_cast<float*>(tone->jack->portGetBuffer(tone->ports[1], frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const auto sample = float(tone->amplitude * std::sin(tone->phase));
        left[i] = sample;
        right[i] = sample;
        tone->phase += tone->step;
        if (tone->phase > 2 * M_PI) tone->phase -= 2 * M_PI;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: e2e_jack_tone NAME DBFS SECONDS [HZ]\n");
        return 2;
    }
    void* library = dlopen("libjack.so.0", RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "no libjack: %s\n", dlerror());
        return 1;
    }
    Jack jack{};
    if (!load(library, "jack_client_open", jack.clientOpen) || !load(library, "jack_port_register", jack.portRegister)
        || !load(library, "jack_set_process_callback", jack.setProcessCallback)
        || !load(library, "jack_activate", jack.activate) || !load(library, "jack_port_get_buffer", jack.portGetBuffer)
        || !load(library, "jack_get_ports", jack.getPorts) || !load(library, "jack_connect", jack.connect)
        || !load(library, "jack_port_name", jack.portName) || !load(library, "jack_get_sample_rate", jack.sampleRate)
        || !load(library, "jack_free", jack.free) || !load(library, "jack_client_close", jack.clientClose))
        return 1;
    int status = 0;
    jack_client_t* client = jack.clientOpen(argv[1], noStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "jack_client_open failed (status %#x)\n", status);
        return 1;
    }
    Tone tone;
    tone.jack = &jack;
    tone.amplitude = std::pow(10.0, std::atof(argv[2]) / 20.0);
    const double frequency = argc == 5 ? std::atof(argv[4]) : 1000.0;
    tone.step = 2 * M_PI * frequency / double(jack.sampleRate(client));
    tone.ports[0] = jack.portRegister(client, "out_1", audioType, portIsOutput, 0);
    tone.ports[1] = jack.portRegister(client, "out_2", audioType, portIsOutput, 0);
    if (!tone.ports[0] || !tone.ports[1] || jack.setProcessCallback(client, process, &tone) != 0
        || jack.activate(client) != 0) {
        std::fprintf(stderr, "could not start the client\n");
        return 1;
    }
    // As jack_simple_client does: the first two physical playback ports.
    const char** physical = jack.getPorts(client, nullptr, audioType, portIsPhysical | portIsInput);
    if (!physical || !physical[0]) {
        std::fprintf(stderr, "no physical playback port\n");
        jack.clientClose(client);
        return 3;
    }
    const char* second = physical[1] ? physical[1] : physical[0];
    if (jack.connect(client, jack.portName(tone.ports[0]), physical[0]) != 0
        || jack.connect(client, jack.portName(tone.ports[1]), second) != 0) {
        std::fprintf(stderr, "could not connect to %s\n", physical[0]);
        jack.clientClose(client);
        return 1;
    }
    std::printf("connected %s %s\n", physical[0], second);
    std::fflush(stdout);
    jack.free(physical);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
    jack.clientClose(client);
    return 0;
}
