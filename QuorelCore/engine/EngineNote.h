#pragma once

#include <QString>

namespace quorel {

// What happened to processing (a start, a stop, a default taken back, a restarted session
// manager, a sound server that does not answer), said on standard error as one line
// "Quorel: ...", so a user's report shows how the controller went through it. Any thread.
void engineNote(const QString& text);

}  // namespace quorel
