#include "requestobject.h"

#include "beautygirlinfo.h"
#include "cityinfo.h"
#include "personinfo.h"
#include "requestmanager.h"
#include "usercardinfo.h"

#include <QThread>

RequestObject::RequestObject(QObject* parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_ownerThread(QThread::currentThread())
{
    // Built here, a child that moves with us: it reads the session token on this thread.
    m_manager = new RequestManager(this);
    m_thread->setObjectName(QStringLiteral("RequestObject"));
    moveToThread(m_thread);
}

RequestObject::~RequestObject()
{
    {
        QMutexLocker lock(&m_reportMutex);
        m_abandoned = true;
    }
    // An operation still running ends first (bounded by the transport's time-outs); a
    // thread with nothing to do leaves its event loop at once.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void RequestObject::start(void (RequestObject::*slot)())
{
    if (slot)
        connect(m_thread, &QThread::started, this, slot);
    m_thread->start(QThread::InheritPriority);
}

void RequestObject::getlist(int kind, int page, QList<PersonInfo*>* list)
{
    m_page = page;
    m_persons = list;
    switch (kind) {
    case 0:
        start(&RequestObject::getrecentsSlot);
        break;
    case 1:
        start(&RequestObject::getconcernsSlot);
        break;
    case 2:
        start(&RequestObject::getfansSlot);
        break;
    case 3:
        start(&RequestObject::getfriendsSlot);
        break;
    default:
        start(nullptr);
        break;
    }
}

void RequestObject::getseries(QList<CityInfo*>* list)
{
    m_cities = list;
    start(&RequestObject::getseriesSlot);
}

void RequestObject::getbeautygirls(int seriesId, const QString& start, const QString& end,
                                   QList<BeautyGirlInfo*>* list)
{
    m_seriesId = seriesId;
    m_start = start;
    m_end = end;
    m_girls = list;
    this->start(&RequestObject::getbeautygirlsSlot);
}

void RequestObject::getusercardinfo(qint64 userId, UserCardInfo* card)
{
    m_userId = userId;
    m_card = card;
    start(&RequestObject::getusercardinfoSlot);
}

void RequestObject::getpersons(bool (RequestManager::*operation)(int, QList<PersonInfo*>*))
{
    QList<PersonInfo*> items;
    m_succeeded = (m_manager->*operation)(m_page, &items);
    if (handOver(m_persons))
        m_persons->append(items);
    else
        qDeleteAll(items);
    finishedSlot();
}

void RequestObject::getrecentsSlot()
{
    getpersons(&RequestManager::getrecents);
}

void RequestObject::getconcernsSlot()
{
    getpersons(&RequestManager::getconcerns);
}

void RequestObject::getfansSlot()
{
    getpersons(&RequestManager::getfans);
}

void RequestObject::getfriendsSlot()
{
    getpersons(&RequestManager::getfriends);
}

void RequestObject::getseriesSlot()
{
    QList<CityInfo*> items;
    m_succeeded = m_manager->getseries(&items);
    if (handOver(m_cities))
        m_cities->append(items);
    else
        qDeleteAll(items);
    finishedSlot();
}

void RequestObject::getbeautygirlsSlot()
{
    QList<BeautyGirlInfo*> items;
    m_succeeded = m_manager->getbeautygirls(m_seriesId, m_start, m_end, &items);
    if (handOver(m_girls)) {
        // Built on this thread; the caller's thread owns them from now on.
        for (BeautyGirlInfo* item : std::as_const(items))
            item->moveToThread(m_ownerThread);
        m_girls->append(items);
    } else {
        qDeleteAll(items);
    }
    finishedSlot();
}

void RequestObject::getusercardinfoSlot()
{
    // Filled into a copy so that a failure leaves the caller's card as it was.
    UserCardInfo card;
    m_succeeded = m_manager->getUserCardInfo(m_userId, &card);
    if (handOver(m_card)) {
        m_card->setUserId(card.userId());
        m_card->setUserName(card.userName());
        m_card->setNickName(card.nickName());
        m_card->setGender(card.gender());
        m_card->setAddress(card.address());
        m_card->setNumFans(card.numFans());
        m_card->setNumConcern(card.numConcern());
        m_card->setNumFriends(card.numFriends());
        m_card->setLatestStatus(card.latestStatus());
        m_card->setIsConcerned(card.isConcerned());
        m_card->setFace(card.face());
    }
    finishedSlot();
}

bool RequestObject::handOver(const void* target)
{
    // The caller gets nothing once it has given up on us (the destructor waits meanwhile).
    QMutexLocker lock(&m_reportMutex);
    return m_succeeded && target && !m_abandoned;
}

void RequestObject::finishedSlot()
{
    m_girls = nullptr;
    m_cities = nullptr;
    m_persons = nullptr;
    m_card = nullptr;
    m_thread->quit();
    QMutexLocker lock(&m_reportMutex);
    if (m_abandoned)
        return;
    // Back to the owner's thread, so that the receiver may delete us there; the report
    // crosses threads as a queued call.
    moveToThread(m_ownerThread);
    Q_EMIT finishedSig(this);
}
