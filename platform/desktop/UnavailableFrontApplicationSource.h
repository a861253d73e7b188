#pragma once

#include "FrontApplicationSource.h"

namespace quorel {

// The front application where it cannot be known (no display, a desktop that tells nothing):
// never available; `limit` says why.
class UnavailableFrontApplicationSource : public FrontApplicationSource {
    Q_OBJECT
public:
    explicit UnavailableFrontApplicationSource(FrontApplicationLimit limit, QObject* parent = nullptr);
    ~UnavailableFrontApplicationSource() override;
    bool isAvailable() const override { return false; }
    std::optional<DesktopApplication> frontApplication() const override { return std::nullopt; }
    std::vector<DesktopApplication> runningApplications() const override { return {}; }
};

}  // namespace quorel
