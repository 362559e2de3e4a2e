#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>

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
    // Why the last operation failed, for callers that must tell a refusal from a service
    // they could not reach.
    enum class Failure {
        None,        // the last operation succeeded (or none ran yet)
        Unreachable, // no connection, nothing sent, or nothing received
        TimedOut,    // the whole-request budget ran out
        HttpStatus,  // an answer with a status outside 2xx (a redirect included)
        BadAnswer,   // status 2xx, but no usable answer (not JSON, an error object, ...)
        Refused,     // the service said no: 401/403, or an error object saying so
    };
    Q_ENUM(Failure)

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
    // Set by every operation before it returns; may be read from any thread.
    Failure lastFailure() const { return m_lastFailure.load(); }
    // The budget of each whole call; tests shorten it.
    void setBudget(std::chrono::milliseconds budget) { m_budget = budget; }
    std::chrono::milliseconds budget() const { return m_budget; }

    // An answer that is a JSON object carrying an "error" member (any letter case) is the
    // service's error, whatever the status it came with. Sets `refused` when the error says
    // the caller was not let in.
    static bool isErrorAnswer(const QString& answer, bool* refused = nullptr);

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
    // Records why a transport call failed; None when it did not.
    void noteTransport(int rc, bool timedOut);
    // After a 2xx answer: false (with lastFailure set) for an error object or an answer the
    // request cannot read.
    bool readAnswer(RestRequest* request, const QString& answer);

    QString m_token;
    QString m_appkey;
    bool m_paramsInQuery = false;
    int m_lastHttpStatus = 0;
    std::atomic<Failure> m_lastFailure{Failure::None};
    std::chrono::milliseconds m_budget;
};
