#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>

// The log file, opened for append on the first line and kept open; lines end in CR LF.
class LogFile : public QObject
{
    Q_OBJECT
public:
    explicit LogFile(const QString& path, QObject* parent = nullptr);
    ~LogFile() override;

public Q_SLOTS:
    void writeLog(const QString& msgkind, const QString& log);

private:
    QFile m_file;
    QMutex m_mutex;
    QString m_path;
};
