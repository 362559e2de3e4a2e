#pragma once

#include <QObject>
#include <QString>

class LogThread;

// Captures every debug, warning and critical line of the process and hands it to the log
// thread, which appends it to the log file of this start.
class LogManager : public QObject
{
    Q_OBJECT
public:
    static LogManager* instance();
    static void destroyInstance();

    // Stores the path and starts the log thread; the handler is installed from inside it.
    void setLogFile(const QString& path);
    QString logFile() const { return m_logFile; }
    // Removes the handler, lets the thread drain and end. A thread that has not ended after
    // `msecs` is left to itself, so that shutdown goes on.
    void stop(int msecs = kStopWaitMs);
    static constexpr int kStopWaitMs = 5000;

    // "info", "Warning" or "error" for a message type.
    static QString kindWord(QtMsgType type);
    // The text of one line without the kind: "yyyy-MM-dd hh:mm:ss text" (text cut to 512).
    static QString formatLine(const QDateTime& time, const QString& text);
    static void messageHandler(QtMsgType type, const QMessageLogContext& context,
                               const QString& message);

    // Deletes this program's log files ("veredod-" + 8 digits + ".log") dated before
    // `today` in `logsDir`; anything else there stays.
    static void removeOldLogs(const QString& logsDir, const QDate& today);

Q_SIGNALS:
    void writeLog(const QString& msgKind, const QString& msg);

private:
    LogManager() = default;
    ~LogManager() override;

    QString m_logFile;
    LogThread* m_thread = nullptr;
};
