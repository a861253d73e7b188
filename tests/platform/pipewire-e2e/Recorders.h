#pragma once

#include <QProcess>
#include <QString>

namespace quorel::test {

// parecord of a speaker's monitor through pipewire-pulse: float, 48 kHz, stereo, as a WAV file.
// Recording once the constructor returns (it gives the stream 300 ms to begin).
class PulseRecorder {
public:
    explicit PulseRecorder(const QString& path, const QString& speaker = QStringLiteral("test_speakers"));
    ~PulseRecorder() { stop(); }

    // False when parecord could not be started.
    bool isStarted() const { return started_; }
    // Ends the recording; false when parecord did not end within 5 s.
    bool stop();

private:
    QProcess process_;
    bool started_ = false;
};

// pw-record as a stereo node of its own (32-bit float) that no session manager links or moves,
// by a class WirePlumber does not take over and that runs on while what it records is away: the
// test links its inputs itself.
class LinkedRecorder {
public:
    LinkedRecorder(const QString& name, const QString& path);
    ~LinkedRecorder() { stop(); }

    // Waits for the node and gives it its two input ports (input_FL, input_FR); false when they
    // did not come.
    bool ready();
    // Links the output port `from` ("node:port") to the input of `channel` ("FL" or "FR"); false
    // when pw-link failed.
    bool link(const QString& from, const QString& channel);
    // Ends the recording as Ctrl-C does, so that the file is whole.
    void stop();

private:
    QString name_;
    QProcess process_;
};

}  // namespace quorel::test
