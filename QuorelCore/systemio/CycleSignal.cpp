/*
 * Backs the signal with a non-blocking, close-on-exec eventfd: tell adds one to its counter, and
 * take reads the counter, which also resets it.
 */
#include "CycleSignal.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quorel {

CycleSignal::CycleSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CycleSignal::~CycleSignal()
{
    if (fd_ >= 0) close(fd_);
}

void CycleSignal::arm()
{
    // Drains any earlier count before arming, so a later readable fd means a cycle after this
    // call.
    take();
    armed_.store(true, std::memory_order_release);
}

bool CycleSignal::take()
{
    if (fd_ < 0) return false;
    uint64_t count = 0;
    return read(fd_, &count, sizeof count) == ssize_t(sizeof count) && count > 0;
}

void CycleSignal::tell()
{
    if (fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

}  // namespace quorel
