/*
 * Starts Xvfb through startReadyChild and keeps its pid, error and reported line. The display
 * becomes ":" plus that line only when a pid came back. stop hands the pid to stopChild.
 */
#include "XvfbServer.h"

#include "ReadyChild.h"

namespace quorel::test {

XvfbServer::XvfbServer(const QString& screen)
{
    const ReadyChild child = startReadyChild(
        {"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp", "-screen", "0", screen.toStdString(), "-noreset"},
        "Xvfb did not report its display");
    pid_ = child.pid;
    error_ = child.error;
    if (pid_ > 0) display_ = ":" + QString::fromLatin1(child.line);
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() { stopChild(pid_); }

}  // namespace quorel::test
