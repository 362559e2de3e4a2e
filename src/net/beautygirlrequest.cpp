/*
 * The blocking REST form of the photo-list request. It sends the series id and the start and end
 * times as "sid", "st" and "et". Each element of the answer's list becomes a new BeautyGirlInfo
 * appended to the caller's list.
 */
#include "beautygirlrequest.h"

#include "beautygirlinfo.h"

#include <QVariantList>
#include <QVariantMap>

BeautyGirlRequest::BeautyGirlRequest(QObject* parent)
    : RestRequest(parent)
{
}

void BeautyGirlRequest::setParameters(int seriesId, const QString& start, const QString& end)
{
    m_seriesId = seriesId;
    m_start = start;
    m_end = end;
}

void BeautyGirlRequest::initPath()
{
    m_path = QStringLiteral("beauty/getBeautyList");
}

void BeautyGirlRequest::initParams()
{
    // Cleared so that a reused request carries only the current three parameters.
    m_stringParams.clear();
    m_stringParams.insert(QStringLiteral("sid"), QString::number(m_seriesId));
    m_stringParams.insert(QStringLiteral("st"), m_start);
    m_stringParams.insert(QStringLiteral("et"), m_end);
}

bool BeautyGirlRequest::analyze(const QVariant& answer)
{
    // With no list set, the answer is dropped but still counts as a success.
    if (!m_list)
        return true;
    // An answer that is not a list converts to an empty one, so nothing is appended and the call
    // still succeeds.
    const QVariantList items = answer.toList();
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        // A missing key gives an empty string; for example, an item without "medal" leaves medal()
        // empty.
        auto text = [&map](const char* key) { return map.value(QLatin1String(key)).toString(); };
        // Created without a parent, so the list's holder owns each record and it can later be
        // moved to another thread.
        auto* girl = new BeautyGirlInfo;
        girl->setPcbId(map.value(QStringLiteral("pcb_id")).toInt());
        girl->setGiftNum(map.value(QStringLiteral("giftnum")).toInt());
        girl->setFansNum(map.value(QStringLiteral("fansnum")).toInt());
        girl->setBigPhoto(text("bigphoto"));
        girl->setBirthday(text("birthday"));
        girl->setBirthplace(text("birthplace"));
        girl->setConstellation(text("constellation"));
        girl->setHead(text("head"));
        girl->setHeight(text("height"));
        girl->setJob(text("job"));
        girl->setMedal(text("medal"));
        girl->setMiddlePhoto(text("middlephoto"));
        girl->setNickName(text("nickName"));
        girl->setShowTime(text("showTime"));
        girl->setSmallPhoto(text("smallphoto"));
        girl->setSpaceUrl(text("spaceurl"));
        girl->setTakeAddress(text("takeAddress"));
        girl->setTakeCity(text("takeCity"));
        girl->setUserName(text("userName"));
        // Appended after what the list already held, since the list is never cleared here.
        m_list->append(girl);
    }
    return true;
}
