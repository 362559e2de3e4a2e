/*
 * A plain record for one photo of a series: three counters and sixteen text fields, each with an
 * inline getter and setter. BeautyGirlRequest creates one record per item of the service's list
 * and fills it field by field. When the service leaves a key out, the text field stays empty and
 * the counter stays 0. The async job moves these records between threads with moveToThread, so
 * they must stay without a parent while that happens.
 */
#pragma once

#include "entity.h"

#include <QObject>
#include <QString>

// One photo of a series with what is known about the woman in it.
class BeautyGirlInfo : public QObject, public Entity
{
    Q_OBJECT
public:
    // BeautyGirlRequest creates them without a parent, so whoever holds the list must delete them;
    // Qt also refuses to move an object that has a parent to another thread.
    explicit BeautyGirlInfo(QObject* parent = nullptr);

    // Text getters return by value, so a caller's copy does not change when a setter runs later.
    int pcbId() const { return m_pcbId; }
    int giftNum() const { return m_giftNum; }
    int fansNum() const { return m_fansNum; }
    QString bigPhoto() const { return m_bigPhoto; }
    QString middlePhoto() const { return m_middlePhoto; }
    QString smallPhoto() const { return m_smallPhoto; }
    // Birthday is kept as the service's text and is not parsed into a date.
    QString birthday() const { return m_birthday; }
    QString birthplace() const { return m_birthplace; }
    QString constellation() const { return m_constellation; }
    QString head() const { return m_head; }
    // Height is text as sent, not a number, so no unit or range is implied.
    QString height() const { return m_height; }
    QString job() const { return m_job; }
    QString medal() const { return m_medal; }
    QString nickName() const { return m_nickName; }
    QString showTime() const { return m_showTime; }
    QString spaceUrl() const { return m_spaceUrl; }
    QString takeAddress() const { return m_takeAddress; }
    QString takeCity() const { return m_takeCity; }
    QString userName() const { return m_userName; }

    // Setters store the value as given, with no range or format check.
    void setPcbId(int value) { m_pcbId = value; }
    void setGiftNum(int value) { m_giftNum = value; }
    void setFansNum(int value) { m_fansNum = value; }
    void setBigPhoto(const QString& value) { m_bigPhoto = value; }
    void setMiddlePhoto(const QString& value) { m_middlePhoto = value; }
    void setSmallPhoto(const QString& value) { m_smallPhoto = value; }
    void setBirthday(const QString& value) { m_birthday = value; }
    void setBirthplace(const QString& value) { m_birthplace = value; }
    void setConstellation(const QString& value) { m_constellation = value; }
    void setHead(const QString& value) { m_head = value; }
    void setHeight(const QString& value) { m_height = value; }
    void setJob(const QString& value) { m_job = value; }
    void setMedal(const QString& value) { m_medal = value; }
    void setNickName(const QString& value) { m_nickName = value; }
    void setShowTime(const QString& value) { m_showTime = value; }
    void setSpaceUrl(const QString& value) { m_spaceUrl = value; }
    void setTakeAddress(const QString& value) { m_takeAddress = value; }
    void setTakeCity(const QString& value) { m_takeCity = value; }
    void setUserName(const QString& value) { m_userName = value; }

private:
    // Counters start at 0, the same value that a missing or non-numeric key produces in
    // BeautyGirlRequest.
    int m_pcbId = 0;
    int m_giftNum = 0;
    int m_fansNum = 0;
    QString m_bigPhoto;
    QString m_middlePhoto;
    QString m_smallPhoto;
    QString m_birthday;
    QString m_birthplace;
    QString m_constellation;
    QString m_head;
    QString m_height;
    QString m_job;
    QString m_medal;
    QString m_nickName;
    QString m_showTime;
    QString m_spaceUrl;
    QString m_takeAddress;
    QString m_takeCity;
    QString m_userName;
};
