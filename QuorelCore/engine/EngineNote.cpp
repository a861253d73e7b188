/*
 * Writes each engine note to standard error as one "Quorel: " line.
 */
#include "EngineNote.h"

#include <cstdio>

namespace quorel {

void engineNote(const QString& text)
{
    // Prefix and newline are added before the single write.
    const QByteArray line = QStringLiteral("Quorel: %1\n").arg(text).toUtf8();
    std::fputs(line.constData(), stderr);
}

}  // namespace quorel
