/*
 * Builds the engine's failures in three kinds through static constructors, each setting the kind
 * and only the field that kind reads. description() turns that kind into user-facing text, and
 * clone() copies the whole value into a shared pointer typed as DescribedError.
 */
#include "SystemBoostEngine.h"

#include "L10n.h"
#include "StatusText.h"

namespace quorel {

// ---- Failure

SystemBoostEngine::Failure SystemBoostEngine::Failure::permission(int32_t status)
{
    Failure f;
    f.kind_ = Kind::permission;
    f.status_ = status;
    return f;
}

SystemBoostEngine::Failure SystemBoostEngine::Failure::message(const QString& text)
{
    Failure f;
    f.kind_ = Kind::message;
    f.text_ = text;
    return f;
}

SystemBoostEngine::Failure SystemBoostEngine::Failure::localized(const LocalizedMessage& message)
{
    Failure f;
    f.kind_ = Kind::localized;
    f.localized_ = message;
    return f;
}

QString SystemBoostEngine::Failure::description() const
{
    switch (kind_) {
    case Kind::permission:
        return L10n::render("The system did not authorize system audio capture ({0}). Allow Quorel in the "
                            "sound settings, then try again.",
                            {statusText(uint32_t(status_))}, L10n::language());
    case Kind::message: return text_;
    // localized_ is set only by localized(), the one constructor that gives this kind.
    case Kind::localized: return localized_->text();
    }
    // Reached only if kind_ holds a value outside the three cases; the plain message text is
    // returned then.
    return text_;
}

std::shared_ptr<const DescribedError> SystemBoostEngine::Failure::clone() const
{
    return std::make_shared<Failure>(*this);
}

}  // namespace quorel
