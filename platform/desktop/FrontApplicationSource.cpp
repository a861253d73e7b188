/*
 * Reports what a source cannot see; a source whose limit lets it see windows, but which is no
 * longer available, reports ConnectionLost.
 */
#include "FrontApplicationSource.h"

namespace quorel {

FrontApplicationSource::~FrontApplicationSource() = default;

FrontApplicationLimit FrontApplicationSource::limit() const
{
    const bool seesSomething =
        limit_ == FrontApplicationLimit::None || limit_ == FrontApplicationLimit::X11ProgramsOnly;
    return seesSomething && !isAvailable() ? FrontApplicationLimit::ConnectionLost : limit_;
}

}  // namespace quorel
