/*
 * Runs quorel-tool from the build folder and reads its standard output as newline-ended JSON
 * objects. waitForLine appends what has arrived to pending_, parses each whole line into lines_,
 * and scans from next_. Each line is thus offered to a matcher once, and lines after a match wait
 * for the next call, while outputText still returns them all. errors_ keeps standard error across
 * calls.
 */
#include "ToolProcess.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>

namespace quorel::test {

QString ToolProcess::program() { return quorel::test::buildPath("tools/quorel-tool"); }

void ToolProcess::start(const QStringList& arguments)
{
    process_.start(program(), arguments);
    process_.waitForStarted();
}

std::optional<QJsonObject> ToolProcess::waitForLine(const std::function<bool(const QJsonObject&)>& match, int timeoutMS)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pending_ += process_.readAllStandardOutput();
        int end;
        while ((end = int(pending_.indexOf('\n'))) >= 0) {
            // A line that is not a JSON object becomes an empty object, which is still kept and
            // offered to match.
            lines_.push_back(QJsonDocument::fromJson(pending_.left(end)).object());
            // The newline goes too; a partial last line stays in pending_ until the rest arrives.
            pending_.remove(0, end + 1);
        }
        while (next_ < lines_.size()) {
            // next_ moves on before matching, so a matched line is not offered again.
            const QJsonObject& line = lines_[next_++];
            if (match(line)) return line;
        }
        // The time is checked only after every buffered line was tried, so a match already read
        // wins even past the time-out.
        if (timer.elapsed() > scaledWait(timeoutMS)) return std::nullopt;
        // Ended with nothing left unread: no more lines can come.
        if (process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0) return std::nullopt;
        // At most 100 ms of waiting, so the time-out and exit checks run at least that often.
        process_.waitForReadyRead(100);
    }
}

int ToolProcess::finish(int timeoutMS)
{
    // waitForFinished also returns false when the process had already ended; the state check tells
    // that apart from a time-out.
    if (!process_.waitForFinished(scaledWait(timeoutMS)) && process_.state() != QProcess::NotRunning) return -1;
    if (process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
}

QString ToolProcess::errorText()
{
    // Reading drains Qt's buffer, so the text is kept in errors_ for later calls.
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return errors_.trimmed();
}

QString ToolProcess::outputText() const
{
    QStringList text;
    for (const QJsonObject& line : lines_)
        text.append(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
    return text.join('\n');
}

}  // namespace quorel::test
