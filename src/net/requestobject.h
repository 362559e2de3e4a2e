#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class BeautyGirlInfo;
class CityInfo;
class PersonInfo;
class QThread;
class RequestManager;
class UserCardInfo;

// One blocking request-manager operation run on a thread of its own, reported back with
// finishedSig(this) as a queued call on the thread that built the object.
//
// Use: create with new (no parent) on the GUI thread, connect finishedSig, call one
// starter, and delete the object in the slot after reading the list or card. One object
// serves one operation. Records are built on the worker into a private list and added to
// the caller's list (QObject records moved to the caller's thread) just before the report;
// a failed operation leaves the caller's list or card unchanged and still reports.
// Deleting the object while its operation runs waits for the operation to end, and then
// no report follows.
class RequestObject : public QObject
{
    Q_OBJECT
public:
    explicit RequestObject(QObject* parent = nullptr);
    ~RequestObject() override;

    // kind 0 recent contacts, 1 follows, 2 fans, 3 friends; any other kind starts the
    // thread with nothing to do, and no report follows.
    void getlist(int kind, int page, QList<PersonInfo*>* list);
    void getseries(QList<CityInfo*>* list);
    void getbeautygirls(int seriesId, const QString& start, const QString& end,
                        QList<BeautyGirlInfo*>* list);
    void getusercardinfo(qint64 userId, UserCardInfo* card);

    // Whether the last operation succeeded; read it in the finishedSig() slot.
    bool succeeded() const { return m_succeeded; }
    QThread* workerThread() const { return m_thread; }

Q_SIGNALS:
    void finishedSig(RequestObject* request);

public Q_SLOTS:
    void finishedSlot();
    void getbeautygirlsSlot();
    void getseriesSlot();
    void getrecentsSlot();
    void getconcernsSlot();
    void getfansSlot();
    void getfriendsSlot();
    void getusercardinfoSlot();

private:
    void start(void (RequestObject::*slot)());
    void getpersons(bool (RequestManager::*operation)(int, QList<PersonInfo*>*));
    bool handOver(const void* target);

    QThread* m_thread = nullptr;
    QThread* m_ownerThread = nullptr;
    RequestManager* m_manager = nullptr;

    qint64 m_userId = 0;
    int m_seriesId = -1;
    int m_page = 0;
    QString m_start;
    QString m_end;

    QList<BeautyGirlInfo*>* m_girls = nullptr;
    QList<CityInfo*>* m_cities = nullptr;
    QList<PersonInfo*>* m_persons = nullptr;
    UserCardInfo* m_card = nullptr;
    bool m_succeeded = false;

    // Guards the report against a destructor running on the owner's thread.
    QMutex m_reportMutex;
    bool m_abandoned = false;
};
