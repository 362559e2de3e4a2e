#pragma once
#include <QObject>
// TEMPORARY STUB (replaced by the real class before commit)
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr) : QObject(parent) {}
    bool isAvailable() const { return false; }
    bool notifyMessage(qint64, const QString&, const QString&) { return false; }
public Q_SLOTS:
    void withdraw(qint64) {}
Q_SIGNALS:
    void activated(qint64 senderId);
};
