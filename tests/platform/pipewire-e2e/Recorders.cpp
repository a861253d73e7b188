/*
 * Starts the two kinds of recording process the PipeWire end-to-end tests use: parecord on a
 * sink's monitor through the pulse layer, and pw-record as a node of its own whose inputs the test
 * links by hand. Each class wraps one QProcess, and its destructor calls stop. A LinkedRecorder is
 * used in order: construct, ready, then link once per channel; before ready there are no input
 * ports to link.
 */
#include "Recorders.h"

#include "HeadlessServer.h"
#include "TestSupport.h"

#include <QThread>

#include <csignal>

namespace quorel::test {

PulseRecorder::PulseRecorder(const QString& path, const QString& speaker)
{
    process_.start("parecord", {"--latency-msec=20", "--device=" + speaker + ".monitor", "--file-format=wav",
                                "--format=float32le", "--rate=48000", "--channels=2", path});
    // started_ records only whether the process launched; the 300 ms pause happens even when it
    // did not.
    started_ = process_.waitForStarted();
    QThread::msleep(300);
}

bool PulseRecorder::stop()
{
    // A recorder that already ended, or never started, counts as stopped.
    if (process_.state() == QProcess::NotRunning) return true;
    process_.terminate();
    // On a time-out this returns false and leaves parecord running.
    return process_.waitForFinished(5000);
}

LinkedRecorder::LinkedRecorder(const QString& name, const QString& path) : name_(name)
{
    process_.start("pw-record", {"-P",
                                 QString("{ node.autoconnect=false node.name=%1 "
                                         "media.class=Quorel/Recorder node.always-process=true }")
                                     .arg(name),
                                 "--format", "f32", "--channels", "2", path});
}

bool LinkedRecorder::ready()
{
    // The node's name shows in pw-cli's node list once the server has made it.
    if (!waitUntil([&] { return run("pw-cli", {"ls", "Node"}).contains(name_); })) return false;
    bool ok = false;
    // PortConfig in dsp mode gives the node one planar float port per channel, named from the
    // positions: input_FL and input_FR.
    run("pw-cli",
        {"set-param", name_, "PortConfig",
         R"({ "direction": "Input", "mode": "dsp", "format": { "mediaType": "audio",
                        "mediaSubtype": "raw", "format": "F32P", "rate": 48000, "channels": 2,
                        "position": [ "FL", "FR" ] } })"},
        &ok);
    // The FR input showing in pw-link's list of inputs is taken as the sign that the ports exist.
    return ok && waitUntil([&] { return run("pw-link", {"-i"}).contains(name_ + ":input_FR"); });
}

bool LinkedRecorder::link(const QString& from, const QString& channel)
{
    bool ok = false;
    run("pw-link", {from, name_ + ":input_" + channel}, &ok);
    return ok;
}

void LinkedRecorder::stop()
{
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process_.processId()), SIGINT);
    process_.waitForFinished(5000);
}

}  // namespace quorel::test
