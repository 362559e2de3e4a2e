#include "baselistwidget.h"

#include "desktop.h"
#include "faceiconengine.h"
#include "facemanager.h"
#include "httpget.h"
#include "requestmanager.h"
#include "requestobject.h"
#include "servicesettings.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "webtask.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <list>
#include <memory>
#include <utility>

namespace {
constexpr int kDescriptionRole = Qt::UserRole;

// A row that sorts by the place the list gives it: a batch of presence changes re-orders the
// list in one layout change, and the rows keep their label widgets through it.
class OrderedRow : public QListWidgetItem
{
public:
    int order = 0;

    bool operator<(const QListWidgetItem& other) const override
    {
        const auto* row = dynamic_cast<const OrderedRow*>(&other);
        return row ? order < row->order : QListWidgetItem::operator<(other);
    }
};
} // namespace

BaseListWidget::BaseListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(kFaceSize, kFaceSize));
    // Every row is as high as the others: the view lays out a long list without asking
    // each row, which keeps the cost per row flat as the list grows.
    setUniformItemSizes(true);

    m_nameItem = new QListWidgetItem;
    m_nameItem->setWhatsThis(QStringLiteral("group"));
    m_nameItem->setIcon(QIcon(QStringLiteral(":/images/list1.png")));
    m_nameItem->setSizeHint(QSize(41, 41));

    m_menu = new QMenu(this);
    connect(m_menu->addAction(QIcon(QStringLiteral(":/images/msg.png")),
                              QStringLiteral("发送即时消息")),
            &QAction::triggered, this, &BaseListWidget::sendMsgSlot);
    m_menu->addSeparator();
    connect(m_menu->addAction(QIcon(QStringLiteral(":/images/chat.png")),
                              QStringLiteral("查看聊天记录")),
            &QAction::triggered, this, &BaseListWidget::viewRecordSlot);
    m_menu->addSeparator();
    connect(m_menu->addAction(QIcon(QStringLiteral(":/images/home.png")),
                              QStringLiteral("访问TA的主页")),
            &QAction::triggered, this, &BaseListWidget::visitHomepageSlot);

    m_pulseTimer.setInterval(kPulseMs);
    m_hoverTimer.setInterval(kHoverMs);
    m_hoverTimer.setSingleShot(true);
    m_controlTimer.setInterval(kControlMs);
    connect(&m_pulseTimer, &QTimer::timeout, this, &BaseListWidget::timeoutSlot);
    connect(&m_hoverTimer, &QTimer::timeout, this, &BaseListWidget::timeoutShowSlot);
    connect(&m_controlTimer, &QTimer::timeout, this, &BaseListWidget::timeoutControlSlot);
    m_controlTimer.start();

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BaseListWidget::updateLabels);
    connect(this, &QListWidget::itemDoubleClicked, this, &BaseListWidget::doubleClickSlot);
    connect(this, &QListWidget::itemClicked, this, &BaseListWidget::clickSlot);
    connect(&m_request, &SingleRequest::visitFinished, this, &BaseListWidget::visitFinishedSlot);
    m_request.setAppkey(RequestManager::defaultAppkey(), false);
}

BaseListWidget::~BaseListWidget()
{
    qDebug() << "BaseListWidget::uninit" << listName();
    clearList();
    delete m_nameItem;
    // The view deletes the rows it holds; the description row is ours even when shown.
    if (m_descriptionRow && m_descriptionRow->listWidget())
        takeItem(row(m_descriptionRow));
    delete m_descriptionRow;
}

QString BaseListWidget::listName() const
{
    return m_nameItem->text();
}

void BaseListWidget::setListName(const QString& name)
{
    m_nameItem->setText(name);
}

void BaseListWidget::clearPageBuffer()
{
    qDeleteAll(m_pageBuffer);
    m_pageBuffer.clear();
}

void BaseListWidget::visitNextPage(ListsAsyncRequest::LISTTYPE type)
{
    ++m_page;
    clearPageBuffer();
    m_request.setToken(UserInfo::instance()->authToken());
    m_request.setpage(m_page);
    m_request.setlist(type, &m_pageBuffer);
    m_request.visit(true);
}

RequestObject* BaseListWidget::newListRequest()
{
    auto* request = new RequestObject;
    request->setProperty("request", QStringLiteral("getlist"));
    connect(request, &RequestObject::finishedSig, this, &BaseListWidget::requestFinishedSlot);
    m_listRequest = request;
    return request;
}

void BaseListWidget::startLoading(const QMap<qint64, int>* online)
{
    if (m_ended)
        return;
    qDebug() << "start get lists" << listName();
    m_online = online;
    m_loading = true;
    getlists(nullptr);
}

void BaseListWidget::getlists(RequestObject* request)
{
    Q_UNUSED(request)
    qDebug() << "MyListWidget getlists";
}

void BaseListWidget::fillDescription(QListWidgetItem* row)
{
    Q_UNUSED(row)
}

void BaseListWidget::visitFinishedSlot(int error)
{
    if (!m_loading) {
        clearPageBuffer(); // a page of a loading that has ended
        return;
    }
    if (error != 0) {
        // The loading of this list ends here, silently: no finished signal.
        m_loading = false;
        clearPageBuffer();
        return;
    }
    bool more = false;
    if (pageArrived(&more) && !more)
        Q_EMIT getListFinishedSig();
    else if (more)
        getlists(nullptr);
}

void BaseListWidget::requestFinishedSlot(RequestObject* request)
{
    if (request == m_listRequest)
        m_listRequest = nullptr;
    delete request;
    if (!m_loading) {
        clearPageBuffer();
        return;
    }
    bool more = false;
    pageArrived(&more);
    if (more)
        getlists(newListRequest());
}

bool BaseListWidget::pageArrived(bool* more)
{
    *more = false;
    if (m_page > kMaxPages) {
        qDebug() << "getlist over cause of max page ....";
        m_loading = false;
        clearPageBuffer();
        return false;
    }
    const qsizetype entries = m_pageBuffer.size();
    fillListwigetSlot();
    if (entries < kPageSize) {
        qDebug() << listName() << "getlist over....";
        m_loading = false;
        return true;
    }
    if (m_page >= kMaxPages) {
        // The last page there may be: the next one would not be shown, so it is not asked.
        qDebug() << "getlist over cause of max page ....";
        m_loading = false;
        return false;
    }
    *more = true;
    return true;
}

void BaseListWidget::fillListwigetSlot()
{
    const QList<PersonInfo*> entries = m_pageBuffer;
    m_pageBuffer.clear();
    for (PersonInfo* person : entries) {
        // One row per contact: pages shift while they load, so a contact who moved from
        // one page to the next comes twice.
        if (m_byId.contains(person->userId())) {
            qDebug() << "已经存在该用户..." << person->userId();
            delete person;
            continue;
        }
        addRow(person);
    }
    if (count() == 0) {
        if (!m_descriptionRow) {
            m_descriptionRow = new OrderedRow;
            m_descriptionRow->setData(kDescriptionRole, QStringLiteral("-1"));
            // As high as a contact's row, since rows may follow it and all rows share one height.
            m_descriptionRow->setSizeHint(QSize(kRowHeight, kRowHeight));
            m_descriptionRow->setFlags(Qt::ItemIsEnabled);
        }
        addItem(m_descriptionRow);
        fillDescription(m_descriptionRow);
    }
    updateLabels();
}

QListWidgetItem* BaseListWidget::addRow(PersonInfo* person)
{
    const qint64 id = person->userId();
    // The map says who is on-line; a message sender is on-line by its own record.
    const bool online = person->isOnline() || isOnline(id);
    person->setOnline(online);
    auto* row = new OrderedRow;
    if (online)
        insertItem(0, row);
    else
        addItem(row);
    row->setData(Qt::UserRole, id);
    m_rows.insert(row, person);
    m_byId.insert(id, row);

    if (!FaceManager::instance()->facePicturePath(QString::number(id)).isEmpty()) {
        setFace(row, id, kFaceSize, online);
    } else {
        setFace(row, id, kFaceSize, online); // the default face until the download ends
        const QUrl url(person->face());
        if (url.isValid() && !url.isEmpty())
            queueFace(id, person->face());
    }

    // The label comes with updateLabels() once the row is in or near the visible part.
    row->setSizeHint(QSize(kRowHeight, kRowHeight));
    return row;
}

void BaseListWidget::setLabel(QListWidgetItem* row)
{
    const PersonInfo* person = m_rows.value(row);
    auto* label = new MyLabel(person->nickName(), person->gender(), person->latestStatus());
    connect(label, &MyLabel::focusInMylabelSig, this, &BaseListWidget::focusInMylabelSlot);
    setItemWidget(row, label);
    m_labelled.insert(row, QPersistentModelIndex(indexFromItem(row)));
}

void BaseListWidget::updateLabels()
{
    // A label is a styled widget, polished with the style rules it keeps: a long list keeps
    // them for the rows that can be seen, not for every row. All rows are equally high.
    const int step = verticalScrollMode() == ScrollPerItem ? 1 : kRowHeight;
    const int top = verticalScrollBar()->value() / step;
    const int first = qMax(0, top - kSpareLabelRows);
    const int last = qMin(count() - 1, top + viewport()->height() / kRowHeight + kSpareLabelRows);
    for (auto it = m_labelled.begin(); it != m_labelled.end();) {
        const int at = it.value().row();
        if (at >= first && at <= last) {
            ++it;
            continue;
        }
        if (at >= 0)
            removeItemWidget(it.key());
        it = m_labelled.erase(it);
    }
    for (int at = first; at <= last; ++at) {
        QListWidgetItem* row = item(at);
        if (m_rows.contains(row) && !m_labelled.contains(row))
            setLabel(row);
    }
}

void BaseListWidget::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    updateLabels();
}

bool BaseListWidget::isOnline(qint64 userId) const
{
    // A contact seen going off-line stays in the map with its last status.
    return m_online && m_online->value(userId) == 1;
}

void BaseListWidget::setFace(QListWidgetItem* row, qint64 userId, int size, bool online)
{
    row->setIcon(QIcon(new FaceIconEngine(m_faces, userId, size, online)));
}

void BaseListWidget::queueFace(qint64 userId, const QString& url)
{
    if (m_faceWanted.contains(userId))
        return;
    m_faceWanted.insert(userId);
    m_faceQueue.enqueue({userId, url});
    startFaceDownloads();
}

void BaseListWidget::startFaceDownloads()
{
    // A few at a time: a long list must not open a connection per row at once.
    while (m_downloads.size() < kMaxFaceDownloads && !m_faceQueue.isEmpty()) {
        const auto [userId, url] = m_faceQueue.dequeue();
        auto* download = new HttpGet;
        if (!download->getFace(QUrl(url), userId)) {
            delete download;
            m_faceWanted.remove(userId);
            continue;
        }
        m_downloads.append(download);
        // finish(-1) first on a failure, then finish(id) in every case.
        connect(download, &HttpGet::finish, this, [this, download, userId](qint64 id) {
            if (id == -1)
                return;
            m_downloads.removeOne(download);
            m_faceWanted.remove(userId);
            getHeadIconSlot(userId);
            startFaceDownloads();
        });
    }
}

void BaseListWidget::getHeadIconSlot(qint64 userid)
{
    m_faces->forget(userid);
    QListWidgetItem* row = m_byId.value(userid);
    if (!row)
        return;
    const bool small = m_unread.contains(userid) && m_pulseSmall.contains(userid);
    setFace(row, userid, small ? kPulseSize : kFaceSize, small || m_rows.value(row)->isOnline());
}

void BaseListWidget::setStatus(qint64 userId, int status)
{
    setStatuses({{userId, status}});
}

void BaseListWidget::setStatuses(const QList<QPair<qint64, int>>& changes)
{
    // Rows of this list only; a batch about others costs a lookup per record.
    bool touched = false;
    for (const auto& change : changes)
        touched = touched || m_byId.contains(change.first);
    if (!touched)
        return;

    // The rows moved in turn, as one change at a time would move them (on-line to the top,
    // off-line just above the last row), on a plain list rather than in the view.
    std::list<QListWidgetItem*> rows;
    QHash<QListWidgetItem*, std::list<QListWidgetItem*>::iterator> where;
    where.reserve(count());
    for (int at = 0; at < count(); ++at)
        where.insert(item(at), rows.insert(rows.end(), item(at)));
    QHash<QListWidgetItem*, bool> online;
    for (const auto& [userId, status] : changes) {
        QListWidgetItem* row = m_byId.value(userId);
        if (!row)
            continue;
        const auto at = where.value(row);
        const bool on = status == 1;
        online.insert(row, on);
        if (on) {
            rows.splice(rows.begin(), rows, at);
        } else {
            rows.erase(at);
            where.insert(row, rows.insert(rows.empty() ? rows.end() : std::prev(rows.end()), row));
        }
    }
    for (auto it = online.cbegin(); it != online.cend(); ++it) {
        m_rows.value(it.key())->setOnline(it.value());
        setFace(it.key(), it.key()->data(Qt::UserRole).toLongLong(), kFaceSize, it.value());
    }

    int at = 0;
    bool same = true;
    for (QListWidgetItem* row : rows) {
        if (auto* ordered = dynamic_cast<OrderedRow*>(row))
            ordered->order = at;
        same = same && item(at) == row;
        ++at;
    }
    // One layout change for the whole batch; the labels go with their rows.
    if (!same)
        sortItems(Qt::AscendingOrder);
    updateLabels();
}

void BaseListWidget::addContact(const UserCardInfo& card)
{
    if (m_ended)
        return;
    clearPageBuffer();
    if (m_byId.contains(card.userId()))
        return;
    auto* person = new PersonInfo;
    person->setFace(card.face());
    person->setGender(card.gender());
    person->setNickName(card.nickName());
    person->setUserName(card.userName());
    person->setUserId(card.userId());
    person->setLatestStatus(card.latestStatus());
    m_pageBuffer.append(person);
    fillListwigetSlot();
    qDebug() << "add concern->nickname:" << card.nickName() << card.userName();
}

void BaseListWidget::removeContact(qint64 userId)
{
    QListWidgetItem* row = m_byId.value(userId);
    if (!row)
        return;
    PersonInfo* person = m_rows.value(row);
    qDebug() << "cancel concern->nickname:" << person->nickName() << person->userName();
    dropRow(row);
}

void BaseListWidget::dropRow(QListWidgetItem* row)
{
    PersonInfo* person = m_rows.take(row);
    if (person) {
        m_byId.remove(person->userId());
        m_faces->forget(person->userId());
    }
    if (row == m_hoveredRow)
        m_hoveredRow = nullptr;
    if (row == m_rightClickedRow)
        m_rightClickedRow = nullptr;
    m_labelled.remove(row);
    removeItemWidget(row);
    delete row;
    delete person;
    updateLabels();
}

void BaseListWidget::receiveChatMsg(const stChatMsgInfo& message)
{
    if (m_ended)
        return;
    const qint64 sender = message.senderId;
    qDebug() << "BaseListWidget::getPersonInfo->" << m_listType << sender;
    if (isRecents() && !m_byId.contains(sender))
        lookUpSender(sender);
    m_unread.insert(sender);
    if (!m_pulseTimer.isActive())
        m_pulseTimer.start();
}

void BaseListWidget::lookUpSender(qint64 userId)
{
    // One lookup per sender at a time, off the GUI thread, and only for the senders who
    // wrote last: a crowd of strangers gets as many rows as the list can show, not one
    // request each.
    if (m_senderLookups.contains(userId))
        return;
    qDebug() << "BaseListWidget::getPersonInfo->person is null";
    const int generation = m_generation;
    const quint64 ticket = WebTask::lookUpPerson(
        this, userId, [this, userId, generation](const PersonInfo& found, bool ok) {
            if (generation != m_generation)
                return; // cleared meanwhile: a lookup of the last session
            m_senderLookups.remove(userId);
            m_senderOrder.removeOne(userId);
            if (!ok || m_byId.contains(userId))
                return;
            auto* person = new PersonInfo(found);
            // It has just written: on-line, whatever the presence map says so far.
            person->setOnline(true);
            clearPageBuffer();
            m_pageBuffer.append(person);
            fillListwigetSlot();
            if (m_unread.contains(userId))
                updatePulse();
        });
    m_senderLookups.insert(userId, ticket);
    m_senderOrder.append(userId);
    while (m_senderOrder.size() > kMaxSenderLookups) {
        const qint64 oldest = m_senderOrder.takeFirst();
        WebTask::cancelLookUp(m_senderLookups.take(oldest));
    }
}

void BaseListWidget::timeoutSlot()
{
    updatePulse();
}

void BaseListWidget::updatePulse()
{
    if (m_unread.isEmpty()) {
        m_pulseTimer.stop();
        return;
    }
    for (qint64 userId : std::as_const(m_unread)) {
        QListWidgetItem* row = m_byId.value(userId);
        if (!row)
            continue;
        if (row->statusTip() != QLatin1String("close")) {
            setFace(row, userId, kPulseSize, true);
            row->setStatusTip(QStringLiteral("close"));
            m_pulseSmall.insert(userId);
        } else {
            setFace(row, userId, kFaceSize, true);
            row->setStatusTip(QStringLiteral("ok"));
            m_pulseSmall.remove(userId);
        }
    }
}

void BaseListWidget::doneChatMsgSlot(qint64 userid)
{
    m_unread.remove(userid);
    m_pulseSmall.remove(userid);
    if (QListWidgetItem* row = m_byId.value(userid)) {
        row->setStatusTip(QStringLiteral("ok"));
        setFace(row, userid, kFaceSize, m_rows.value(row)->isOnline());
    }
    if (m_unread.isEmpty())
        m_pulseTimer.stop();
}

PersonInfo* BaseListWidget::rightClickedPerson() const
{
    return m_rightClickedRow ? m_rows.value(m_rightClickedRow) : nullptr;
}

void BaseListWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QListWidgetItem* row = itemAt(event->pos());
    if (!row || !m_rows.contains(row))
        return;
    m_rightClickedRow = row;
    // Not exec(): the panel may go (sign-out) while the menu is open.
    m_menu->popup(event->globalPos());
}

void BaseListWidget::sendMsgSlot()
{
    PersonInfo* person = rightClickedPerson();
    if (!person)
        return;
    // Whoever opens the chat shows the waiting messages and reports them read.
    Q_EMIT openChatSig(*person);
}

void BaseListWidget::viewRecordSlot()
{
    if (PersonInfo* person = rightClickedPerson())
        Desktop::openUrl(QStringLiteral("%1%2").arg(ServiceSettings::current().siteUrl +
                                                        QStringLiteral("/home/message/indetail/"),
                                                    QString::number(person->userId())));
}

void BaseListWidget::visitHomepageSlot()
{
    if (PersonInfo* person = rightClickedPerson())
        // A name from the service is one path segment of the address, never more.
        Desktop::openUrl(QStringLiteral("%1%2").arg(
            ServiceSettings::current().pageUrl,
            QString::fromLatin1(QUrl::toPercentEncoding(person->userName()))));
}

void BaseListWidget::doubleClickSlot(QListWidgetItem* item)
{
    m_rightClickedRow = item;
    sendMsgSlot();
}

void BaseListWidget::clickSlot(QListWidgetItem* item)
{
    Q_UNUSED(item)
    // A click is no rest: the pending card stays away.
    m_hoverTimer.stop();
}

void BaseListWidget::mouseMoveEvent(QMouseEvent* event)
{
    QListWidget::mouseMoveEvent(event);
    QListWidgetItem* row = itemAt(event->position().toPoint());
    if (!row || row == m_descriptionRow) {
        m_hoveredRow = nullptr;
        m_hoverTimer.stop();
        showUsercardSlot(false);
        return;
    }
    if (row != m_hoveredRow) {
        if (m_cardShown)
            showUsercardSlot(false);
        m_hoverPos = event->globalPosition().toPoint();
        m_hoveredRow = row;
        m_hoverTimer.start();
    }
}

void BaseListWidget::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    // The mouse is gone: a rest that had begun shows no card.
    m_hoverTimer.stop();
    m_hoveredRow = nullptr;
}

void BaseListWidget::timeoutShowSlot()
{
    // Still on the row the hover began on: the card may show.
    if (m_hoveredRow && itemAt(viewport()->mapFromGlobal(QCursor::pos())) == m_hoveredRow)
        showUsercardSlot(true);
}

void BaseListWidget::focusInMylabelSlot(MyLabel* label)
{
    if (label != m_focusLabel && m_cardShown)
        showUsercardSlot(false);
    m_focusLabel = label;
}

void BaseListWidget::timeoutControlSlot()
{
    const QPoint now = QCursor::pos();
    if (qAbs(now.x() - m_hoverPos.x()) <= kHoverTolerance &&
        qAbs(now.y() - m_hoverPos.y()) <= kHoverTolerance)
        return;
    if (m_cardShown) {
        showUsercardSlot(false);
        m_hoverPos = now;
    }
    m_hoveredRow = nullptr;
}

void BaseListWidget::showUsercardSlot(bool value)
{
    if (!value && !m_cardShown)
        return;
    m_cardShown = value;
    Q_EMIT showUserCardSig(value, this);
}

void BaseListWidget::endSession()
{
    m_ended = true;
    m_menu->close();
    m_controlTimer.stop();
    clearList();
    m_online = nullptr; // the session's, and it is going
}

void BaseListWidget::clearList()
{
    qDebug() << "clear lists-->" << listName() << m_rows.size();
    m_loading = false;
    ++m_generation;
    // Waits for a worker-thread page still on its way; it then hands nothing over.
    delete m_listRequest;
    m_listRequest = nullptr;
    clearPageBuffer();
    for (quint64 ticket : std::as_const(m_senderLookups))
        WebTask::cancelLookUp(ticket);
    m_senderLookups.clear();
    m_senderOrder.clear();
    m_hoverTimer.stop();
    m_pulseTimer.stop();
    m_hoveredRow = nullptr;
    m_rightClickedRow = nullptr;
    m_unread.clear();
    m_pulseSmall.clear();
    m_faceQueue.clear();
    m_faceWanted.clear();
    // Faces on their way are the old session's: they end here and report nothing.
    const QList<QPointer<HttpGet>> downloads = std::exchange(m_downloads, {});
    for (const QPointer<HttpGet>& download : downloads)
        delete download.data();
    m_faces->clear();
    if (!m_rows.isEmpty()) {
        qDebug() << "start clear map...";
        const QList<QListWidgetItem*> rows = m_rows.keys();
        qDeleteAll(m_rows);
        qDebug() << "clear map values";
        m_rows.clear();
        m_byId.clear();
        m_labelled.clear();
        for (QListWidgetItem* row : rows) {
            removeItemWidget(row);
            delete row;
        }
        qDebug() << "clear map keys";
    }
}
