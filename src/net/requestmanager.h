#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class BeautyGirlInfo;
class CityInfo;
class PersonInfo;
class RestRequest;
class UserCardInfo;
class UserInfo;
class VersionInfo;

// The one synchronous way to the web service: each operation builds its request, adds the
// application key and session token to the query, sends it over the HTTP transport on the
// caller's thread and lets the request read the answer into the caller's records.
// Failures are reported by error() after finishedSig(); nothing is retried.
class RequestManager : public QObject
{
    Q_OBJECT
public:
    explicit RequestManager(QObject* parent = nullptr);
    ~RequestManager() override;

    static RequestManager* instance();
    static void cleanup();

    // The application key every new manager starts with: the process-wide one, which
    // start-up sets once from the deployment settings (setApplicationKey()).
    static QString defaultAppkey();

    void setToken(const QString& token) { m_token = token; }
    QString token() const { return m_token; }
    void setAppkey(const QString& key) { m_appkey = key; }
    QString appkey() const { return m_appkey; }
    bool paramsInQuery() const { return m_paramsInQuery; }
    // HTTP status of the last answer; 0 when the last request got none (no connection,
    // nothing received).
    int lastHttpStatus() const { return m_lastHttpStatus; }

    // url + "?appkey=" + key, then "&token=" + token when there is one, then "&" + params when
    // there are any. Bytes that cannot travel in a request line are percent-encoded.
    static QByteArray makeQuery(const QUrl& url, const QString& appkey, const QString& token,
                                const QByteArray& params);
    // Form text as it may stand in a query: separators and query characters stay, valid
    // %XX escapes stay, everything else is percent-encoded.
    static QByteArray encodeQueryText(const QByteArray& text);

    bool login(const QString& name, const QString& pass, const QString& appkey, UserInfo* user);
    bool autologin(const QString& token, const QString& appkey, UserInfo* user);
    bool getConnectToken(UserInfo* user);
    // The same request for a caller off the GUI thread: the answer goes to the arguments
    // instead of the shared session record.
    bool getConnectToken(QString* host, int* port, QString* token);
    bool addConcern(qint64 targetUserID);
    bool cancelConcern(qint64 targetUserID);
    bool isConcerned(qint64 targetUserID, QString* result);
    bool getPersonInfo(qint64 userID, PersonInfo* person);
    bool getUserCardInfo(qint64 userID, UserCardInfo* card);
    bool getrecents(int page, QList<PersonInfo*>* list);
    bool getfans(int page, QList<PersonInfo*>* list);
    bool getfriends(int page, QList<PersonInfo*>* list);
    bool getconcerns(int page, QList<PersonInfo*>* list);
    bool getbeautygirls(int seriesId, const QString& start, const QString& end,
                        QList<BeautyGirlInfo*>* list);
    bool getseries(QList<CityInfo*>* list);
    // Sent with the application key only; no error() signal.
    bool getVersion(VersionInfo* info);
    bool getLocation(QString* location);

Q_SIGNALS:
    void error(int errorCode, QString errorMsg);
    void finishedSig();

protected:
    virtual bool get_rest(const QUrl& url, const QByteArray& params, QString* result);
    virtual bool post_rest(const QUrl& url, const QByteArray& params, QString* result);

private:
    bool sendPostRequest(RestRequest* request);
    bool sendGetRequest(RestRequest* request);
    bool sendWithKeyOnly(RestRequest* request);

    QString m_token;
    QString m_appkey;
    bool m_paramsInQuery = false;
    int m_lastHttpStatus = 0;
};
