/*
 * Stores the reason given at construction, for limit() to report.
 */
#include "UnavailableFrontApplicationSource.h"

namespace quorel {

UnavailableFrontApplicationSource::UnavailableFrontApplicationSource(FrontApplicationLimit limit, QObject* parent)
    : FrontApplicationSource(parent)
{
    setLimit(limit);
}

UnavailableFrontApplicationSource::~UnavailableFrontApplicationSource() = default;

}  // namespace quorel
