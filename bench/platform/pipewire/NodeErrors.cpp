// Counts, per node, the cycles the sound server's profiler reports it did not finish (what
// pw-top shows as ERR) and how often it changed driver, until SIGINT or SIGTERM; then prints one
// line per node: name, cycles seen, cycles not finished, driver changes.
//
//   bench_node_errors [NAME-PREFIX...]     only nodes whose name starts with one of the prefixes
#include <cerrno>

#include <pipewire/pipewire.h>
// The profiler's header (PipeWire 1.x) uses what PipeWire's own and errno's declare.
#include <pipewire/extensions/profiler.h>
#include <pipewire/impl-module.h>
#include <spa/param/profiler.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A node's activation status at the end of a cycle: anything but finished is a cycle it missed.
constexpr int32_t finishedStatus = 3;

struct Counts {
    uint64_t cycles = 0;
    uint64_t unfinished = 0;
    uint64_t driverChanges = 0;
    int32_t lastDriver = -1;
};

struct State {
    pw_main_loop* loop = nullptr;
    pw_registry* registry = nullptr;
    pw_profiler* profiler = nullptr;
    spa_hook registryListener{};
    spa_hook profilerListener{};
    std::vector<std::string> prefixes;
    std::map<std::string, Counts> nodes;
};

State* running = nullptr;

bool wanted(const State& state, const std::string& name)
{
    if (state.prefixes.empty()) return true;
    for (const std::string& prefix : state.prefixes)
        if (name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// One block: id, name, prev_signal, signal, awake, finish, status (the latency after it is not
// read).
void count(State& state, const spa_pod* block, int32_t driver)
{
    int32_t id = 0, status = 0;
    const char* name = nullptr;
    int64_t prev = 0, signal = 0, awake = 0, finish = 0;
    spa_pod_parser parser;
    spa_pod_frame frame;
    spa_pod_parser_pod(&parser, block);
    if (spa_pod_parser_push_struct(&parser, &frame) < 0) return;
    if (spa_pod_parser_get(&parser, SPA_POD_Int(&id), SPA_POD_String(&name), SPA_POD_Long(&prev), SPA_POD_Long(&signal),
                           SPA_POD_Long(&awake), SPA_POD_Long(&finish), SPA_POD_Int(&status), nullptr)
        < 0)
        return;
    if (!name || !wanted(state, name)) return;
    Counts& counts = state.nodes[name];
    ++counts.cycles;
    if (status != finishedStatus) ++counts.unfinished;
    if (counts.lastDriver >= 0 && counts.lastDriver != driver) ++counts.driverChanges;
    counts.lastDriver = driver;
}

int32_t driverOf(const spa_pod* block)
{
    int32_t id = -1;
    spa_pod_parser parser;
    spa_pod_frame frame;
    spa_pod_parser_pod(&parser, block);
    if (spa_pod_parser_push_struct(&parser, &frame) < 0) return -1;
    spa_pod_parser_get(&parser, SPA_POD_Int(&id), nullptr);
    return id;
}

// Each object of the struct is one driver's cycle: its own block and its followers' blocks.
void onProfile(void* data, const spa_pod* pod)
{
    State& state = *static_cast<State*>(data);
    const void* body = SPA_POD_BODY_CONST(pod);
    for (auto* object = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, SPA_POD_BODY_SIZE(pod), object);
         object = static_cast<const spa_pod*>(spa_pod_next(object))) {
        if (!spa_pod_is_object_type(object, SPA_TYPE_OBJECT_Profiler)) continue;
        const auto* profile = reinterpret_cast<const spa_pod_object*>(object);
        const auto props = [&](auto visit) {
            for (const spa_pod_prop* prop = spa_pod_prop_first(&profile->body);
                 spa_pod_prop_is_inside(&profile->body, SPA_POD_BODY_SIZE(profile), prop);
                 prop = spa_pod_prop_next(prop))
                visit(*prop);
        };
        int32_t driver = -1;
        props([&](const spa_pod_prop& prop) {
            if (prop.key == SPA_PROFILER_driverBlock) driver = driverOf(&prop.value);
        });
        props([&](const spa_pod_prop& prop) {
            if (prop.key == SPA_PROFILER_driverBlock || prop.key == SPA_PROFILER_followerBlock)
                count(state, &prop.value, driver);
        });
    }
}

const pw_profiler_events profilerEvents = [] {
    pw_profiler_events events{};
    events.version = PW_VERSION_PROFILER_EVENTS;
    events.profile = onProfile;
    return events;
}();

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict*)
{
    State& state = *static_cast<State*>(data);
    if (state.profiler || std::strcmp(type, PW_TYPE_INTERFACE_Profiler) != 0) return;
    state.profiler = static_cast<pw_profiler*>(
        pw_registry_bind(state.registry, id, PW_TYPE_INTERFACE_Profiler, PW_VERSION_PROFILER, 0));
    if (!state.profiler) return;
    pw_profiler_add_listener(state.profiler, &state.profilerListener, &profilerEvents, &state);
}

const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    return events;
}();

}  // namespace

int main(int argc, char** argv)
{
    pw_init(&argc, &argv);
    State state;
    for (int i = 1; i < argc; ++i) state.prefixes.emplace_back(argv[i]);
    state.loop = pw_main_loop_new(nullptr);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(state.loop), nullptr, 0);
    // The profiler's protocol comes with its module.
    pw_context_load_module(context, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    if (!core) {
        std::fprintf(stderr, "bench_node_errors: no sound server\n");
        return 1;
    }
    state.registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(state.registry, &state.registryListener, &registryEvents, &state);
    running = &state;
    auto stop = [](int) { pw_main_loop_quit(running->loop); };
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    pw_main_loop_run(state.loop);
    if (!state.profiler) std::fprintf(stderr, "bench_node_errors: the server has no profiler\n");
    for (const auto& [name, counts] : state.nodes)
        std::printf("%s %llu %llu %llu\n", name.c_str(), static_cast<unsigned long long>(counts.cycles),
                    static_cast<unsigned long long>(counts.unfinished),
                    static_cast<unsigned long long>(counts.driverChanges));
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(state.registry));
    if (state.profiler) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(state.profiler));
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(state.loop);
    pw_deinit();
    return 0;
}
