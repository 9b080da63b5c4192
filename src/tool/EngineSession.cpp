#include "tool/EngineSession.h"

namespace qm::tool {

// Opens the tester and starts the engine; prints one clear line and returns null when
// there is no tester to run on. Device events go to `onDevice` (on the backend's
// thread); without it the tester's removal stops the engine.
std::unique_ptr<Engine> startEngine(Context& ctx, std::function<void(const CycleReport&)> observer,
                                    std::function<void(const DeviceEvent&)> onDevice)
{
    auto engine = std::make_unique<Engine>(ctx);
    engine->backend = openBackend(ctx);
    if (!engine->backend)
        return nullptr;
    engine->station = std::make_unique<Station>(engine->channel, engine->grid, engine->view, SystemClock::instance());
    engine->station->setCycleObserver(std::move(observer));
    if (!engine->station->openAndConnect(*engine->backend, true)) {
        fail(ctx, noTesterMessage(*engine->backend, engine->channel));
        return nullptr;
    }
    Station* station = engine->station.get();
    if (!onDevice) {
        onDevice = [station](const DeviceEvent& e) {
            if (e.kind == DeviceEvent::Kind::Removal && e.isTester)
                station->testerRemoved();
        };
    }
    engine->backend->startWatching(std::move(onDevice));
    return engine;
}

bool sessionOver(const Station& station)
{
    const ConnectionState s = station.state();
    return s == ConnectionState::Disconnected || s == ConnectionState::Unrecognised ||
           s == ConnectionState::Stalled;
}

int stopEngine(Engine& engine)
{
    engine.backend->stopWatching();
    engine.station->shutdown();  // outputs at rest, as when the window closes
    return 0;
}

}  // namespace qm::tool
