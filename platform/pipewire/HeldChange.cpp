/*
 * Calls the handler at once unless `changing` holds; then a repeating timer looks again every
 * pauseMS and calls it once when that is over, folding in any changes that came meanwhile.
 */
#include "HeldChange.h"

#include <utility>

namespace quorel::pipewire {

HeldChange::HeldChange(std::function<bool()> changing, std::function<void()> handler)
    : changing_(std::move(changing)), handler_(std::move(handler))
{
    later_.setInterval(pauseMS);
    QObject::connect(&later_, &QTimer::timeout, [this] { look(); });
}

void HeldChange::changed()
{
    if (later_.isActive()) return;
    look();
}

void HeldChange::look()
{
    if (changing_()) {
        if (!later_.isActive()) later_.start();
        return;
    }
    later_.stop();
    handler_();
}

}  // namespace quorel::pipewire
