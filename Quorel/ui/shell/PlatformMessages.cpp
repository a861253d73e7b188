/*
 * Installs a Qt message handler once; it drops one exact warning and passes every other message on
 * to the handler it replaced.
 */
#include "PlatformMessages.h"

#include <QString>
#include <QtGlobal>

namespace quorel {

namespace {

QtMessageHandler previous = nullptr;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (previous) previous(type, context, message);
}

}  // namespace

void PlatformMessages::install()
{
    // A second install would record filter itself as the previous handler.
    if (previous) return;
    previous = qInstallMessageHandler(filter);
}

}  // namespace quorel
