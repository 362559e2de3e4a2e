/*
 * Sends each service operation synchronously on the calling thread. An operation method fills a
 * RestRequest, and sendPostRequest, sendGetRequest or sendWithKeyOnly turn its URL and parameters
 * into a query with makeQuery. The HTTP transport sends that query within m_budget, noteTransport
 * records why a transport call failed, and readAnswer rejects error objects before the request
 * parses the body. m_token and m_appkey are shared by every call on one manager, and login and
 * autologin replace them. m_paramsInQuery is a one-shot switch: it is set just before a POST and
 * cleared by post_rest whatever the outcome.
 */
#include "requestmanager.h"

#include "addconcernrequest.h"
#include "autologinrequest.h"
#include "beautygirlrequest.h"
#include "cancelconcernrequest.h"
#include "concernsrequest.h"
#include "fansrequest.h"
#include "friendsrequest.h"
#include "getconnecttokenrequest.h"
#include "getlocationrequest.h"
#include "getversionrequest.h"
#include "httptransport.h"
#include "isconcernedrequest.h"
#include "loginrequest.h"
#include "personinforequest.h"
#include "recentsrequest.h"
#include "seriesrequest.h"
#include "servicesettings.h"
#include "usercardinforequest.h"
#include "userinfo.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstring>

// No start-up of a socket library is needed on Linux, so managers keep no shared count.

namespace {
// Created on the first instance() call and destroyed by cleanup(); after that, instance() builds a
// fresh manager.
RequestManager* g_instance = nullptr;

// Tokens are secrets: debug lines show this instead.
const char kHidden[] = "***";

// Copies by length rather than up to a terminator, so NUL bytes inside the data survive the
// conversion.
std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Accepts either letter case, so encodeQueryText keeps both %2f and %2F as valid escapes.
bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

// Starts with the session token UserInfo holds at construction, the process-wide application key,
// and a budget of kHttpTimeoutSeconds for each whole call.
RequestManager::RequestManager(QObject* parent)
    : QObject(parent)
    , m_token(UserInfo::instance()->authToken())
    , m_appkey(defaultAppkey())
    , m_budget(std::chrono::seconds(kHttpTimeoutSeconds))
{
}

RequestManager::~RequestManager() = default;

RequestManager* RequestManager::instance()
{
    if (!g_instance)
        g_instance = new RequestManager;
    return g_instance;
}

void RequestManager::cleanup()
{
    // Resetting the pointer makes a later instance() build a new manager instead of returning the
    // deleted one.
    delete g_instance;
    g_instance = nullptr;
}

QString RequestManager::defaultAppkey()
{
    return applicationKey();
}

// Not through QUrl: it reads form text such as "et=10:10&sid=3" as a broken scheme and drops
// it.
QByteArray RequestManager::encodeQueryText(const QByteArray& text)
{
    // Unreserved and sub-delimiter characters stay unchanged, and so do ':', '@', '/' and '?';
    // keeping '&' and '=' keeps the form's pairs apart.
    static const char kKeep[] = "-._~!$&'()*+,;=:@/?";
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || (c != '\0' && std::strchr(kKeep, c));
        // A '%' stays only when two hex digits follow it, so "a%2Fb" passes unchanged while "100%"
        // becomes "100%25" and "%zz" becomes "%25zz".
        const bool escape =
            c == '%' && i + 2 < text.size() && isHex(text.at(i + 1)) && isHex(text.at(i + 2));
        if (plain || escape) {
            out += c;
        } else {
            out += '%';
            // Writes the byte as two uppercase hex digits. A space (32) gives "20", so "%20"; byte
            // 0x05 gives "5", padded to "05". The unsigned cast makes a byte such as 0xE9 give
            // "E9" rather than a negative number.
            out += QByteArray::number(static_cast<unsigned char>(c), 16)
                       .toUpper()
                       .rightJustified(2, '0');
        }
    }
    return out;
}

QByteArray RequestManager::makeQuery(const QUrl& url, const QString& appkey, const QString& token,
                                     const QByteArray& params)
{
    QByteArray out = url.toEncoded();
    out += "?appkey=";
    // The key and the token are fully percent-encoded, so a '&' or '=' inside them cannot split
    // the query.
    out += QUrl::toPercentEncoding(appkey);
    // An empty token, as before login or from sendWithKeyOnly, leaves the token pair out. With a
    // token the query reads "…?appkey=k&token=t&userID=42".
    if (!token.isEmpty()) {
        out += "&token=";
        out += QUrl::toPercentEncoding(token);
    }
    if (!params.isEmpty()) {
        out += '&';
        out += encodeQueryText(params);
    }
    return out;
}

bool RequestManager::get_rest(const QUrl& url, const QByteArray& params, QString* result)
{
    const QByteArray target = makeQuery(url, m_appkey, m_token, params);
    std::string body;
    HttpDetails details;
    const int rc = http_get(toStd(target), body, m_budget, std::string(), &details);
    // Must be stored before noteTransport, which reads it to sort HttpBadStatus results into
    // Refused, BadAnswer or HttpStatus.
    m_lastHttpStatus = details.status;
    noteTransport(rc, details.timedOut);
    if (rc == HttpOk) {
        if (result)
            *result = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
        // finishedSig fires on success and failure alike; the sendXxxRequest callers emit error()
        // only afterwards.
        Q_EMIT finishedSig();
        return true;
    }
    Q_EMIT finishedSig();
    return false;
}

bool RequestManager::post_rest(const QUrl& url, const QByteArray& params, QString* result)
{
    QByteArray target;
    QByteArray body;
    // Normally only appkey and token go in the query and the parameters form the body. The body
    // stops at the first NUL byte, so "a=1\0junk" sends "a=1".
    if (!m_paramsInQuery) {
        target = makeQuery(url, m_appkey, m_token, QByteArray());
        const int zero = params.indexOf('\0');
        body = zero < 0 ? params : params.left(zero);
    } else {
        // With m_paramsInQuery set, as addConcern and cancelConcern do, the parameters join the
        // query and the body stays empty.
        target = makeQuery(url, m_appkey, m_token, params);
    }
    std::string answer;
    HttpDetails details;
    const int rc = http_post(toStd(target), toStd(body), answer, m_budget, std::string(), &details);
    m_lastHttpStatus = details.status;
    noteTransport(rc, details.timedOut);
    if (rc == HttpOk) {
        if (result)
            *result = QString::fromUtf8(answer.data(), static_cast<qsizetype>(answer.size()));
        Q_EMIT finishedSig();
        // Cleared on both paths so the switch covers only the one POST it was set for.
        m_paramsInQuery = false;
        return true;
    }
    qDebug() << "post_rest error, error code is" << rc;
    Q_EMIT finishedSig();
    m_paramsInQuery = false;
    return false;
}

bool RequestManager::sendPostRequest(RestRequest* request)
{
    // A null request returns false without any signal and leaves lastFailure as it was.
    if (!request)
        return false;
    const QUrl url = request->makeUrl();
    const QByteArray params = request->makeParams();
    QString result;
    // A transport failure is reported with code -1; m_lastFailure already holds the reason.
    if (!post_rest(url, params, &result)) {
        Q_EMIT error(-1, QStringLiteral("send http request error"));
        qDebug() << "sendPostRequest error, error code is" << -1 << ". error message is"
                 << "no request"
                 << ".";
        return false;
    }
    // A 2xx answer that the request rejects is reported with the request's own code and message.
    if (!readAnswer(request, result)) {
        Q_EMIT error(request->errorCode(), request->errorMessage());
        qDebug() << "sendPostRequest error, error code is" << request->errorCode()
                 << ". error message is" << request->errorMessage() << ".";
        return false;
    }
    return true;
}

// Reports results the same way as sendPostRequest, but sends over GET with every parameter in the
// query.
bool RequestManager::sendGetRequest(RestRequest* request)
{
    if (!request)
        return false;
    const QUrl url = request->makeUrl();
    const QByteArray params = request->makeParams();
    QString result;
    if (!get_rest(url, params, &result)) {
        Q_EMIT error(-1, QStringLiteral("send http request error"));
        qDebug() << "sendGetRequest error, error code is" << -1 << ". error message is"
                 << "no request"
                 << ".";
        return false;
    }
    if (!readAnswer(request, result)) {
        Q_EMIT error(request->errorCode(), request->errorMessage());
        qDebug() << "sendGetRequest error, error code is" << request->errorCode()
                 << ". error message is" << request->errorMessage() << ".";
        return false;
    }
    return true;
}

// Sends without the session token, so it works before login. It emits finishedSig but never
// error(), so callers learn of a failure only from the return value and lastFailure. The body is
// logged even after a transport failure, but the request reads it only after HttpOk.
bool RequestManager::sendWithKeyOnly(RestRequest* request)
{
    const QUrl url = request->makeUrl();
    const QByteArray params = request->makeParams();
    const QByteArray target = makeQuery(url, m_appkey, QString(), params);
    qDebug() << "GET URL: " << QString::fromUtf8(target);
    qDebug() << "Params:" << params;
    std::string body;
    HttpDetails details;
    const int rc = http_get(toStd(target), body, m_budget, std::string(), &details);
    m_lastHttpStatus = details.status;
    noteTransport(rc, details.timedOut);
    const QString result = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    qDebug() << "Result:" << result;
    Q_EMIT finishedSig();
    if (rc != HttpOk)
        return false;
    return readAnswer(request, result);
}

// The order of the checks decides the result. A time-out comes first. Then any code other than
// HttpBadStatus means nothing usable came back. Only after that does the stored status separate
// the cases: HttpBadStatus with 403 gives Refused, with 503 gives HttpStatus, and with 0 gives
// BadAnswer.
void RequestManager::noteTransport(int rc, bool timedOut)
{
    Failure failure = Failure::None;
    if (rc == HttpOk)
        failure = Failure::None;
    else if (timedOut)
        failure = Failure::TimedOut;
    else if (rc != HttpBadStatus)
        failure = Failure::Unreachable;
    else if (m_lastHttpStatus == 401 || m_lastHttpStatus == 403)
        failure = Failure::Refused;
    else if (m_lastHttpStatus == 0)
        failure = Failure::BadAnswer; // no status line: not an HTTP server
    else
        failure = Failure::HttpStatus; // a redirect is not followed: the service never sends one
    m_lastFailure = failure;
}

// Looks for an error object before parsing, so a service error never reaches the request's analyze
// as data. An error naming unauthorized or forbidden becomes Refused; any other becomes BadAnswer.
bool RequestManager::readAnswer(RestRequest* request, const QString& answer)
{
    bool refused = false;
    if (isErrorAnswer(answer, &refused)) {
        qDebug() << "an error answer with status" << m_lastHttpStatus;
        m_lastFailure = refused ? Failure::Refused : Failure::BadAnswer;
        return false;
    }
    if (!request->parse(answer)) {
        m_lastFailure = Failure::BadAnswer;
        return false;
    }
    m_lastFailure = Failure::None;
    return true;
}

bool RequestManager::isErrorAnswer(const QString& answer, bool* refused)
{
    if (refused)
        *refused = false;
    // Most answers are lists and records without the word; they are not parsed twice.
    if (!answer.contains(QLatin1String("error"), Qt::CaseInsensitive))
        return false;
    // An answer that is not JSON, or is a JSON array, is left for the request's own parser to
    // judge.
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Keys are compared without letter case, so "Error" and "ERROR" count as well.
        if (it.key().compare(QLatin1String("error"), Qt::CaseInsensitive) != 0)
            continue;
        const QJsonValue value = it.value();
        // Null, false, "" and 0 mean no error. So {"error":0,"data":[]} is not an error answer,
        // while {"error":"Forbidden"} is one and sets refused.
        if (value.isNull() || value.isUndefined() || (value.isBool() && !value.toBool()) ||
            (value.isString() && value.toString().isEmpty()) ||
            (value.isDouble() && value.toDouble() == 0))
            continue; // "no error"
        if (refused) {
            // toString gives an empty string for any value that is not a string, so {"error":true}
            // or {"error":5} counts as an error but never as a refusal.
            const QString kind = value.toString();
            *refused = kind.compare(QLatin1String("unauthorized"), Qt::CaseInsensitive) == 0 ||
                       kind.compare(QLatin1String("forbidden"), Qt::CaseInsensitive) == 0;
        }
        return true;
    }
    return false;
}

bool RequestManager::login(const QString& name, const QString& pass, const QString& appkey,
                           UserInfo* user)
{
    if (!user)
        return false;
    // The key is set on both the manager and the record before sending, because the login query
    // itself must carry it.
    m_appkey = appkey;
    user->setAppkey(appkey);
    LoginRequest request;
    request.setLoginInfo(name, pass);
    request.setUserInfo(user);
    // Format 1 makes makeParams send the parameters as a JSON object in the POST body.
    request.setParamFormat(1);
    if (!sendPostRequest(&request))
        return false;
    // The token is taken from the record only after success; a failed login keeps the previous
    // token.
    m_token = user->authToken();
    return true;
}

bool RequestManager::autologin(const QString& token, const QString& appkey, UserInfo* user)
{
    if (!user)
        return false;
    // The given token and key are installed before sending because this request is itself sent
    // with them, and they stay installed if it fails.
    m_token = token;
    m_appkey = appkey;
    AutoLoginRequest request;
    request.setUserInfo(user);
    if (!sendPostRequest(&request))
        return false;
    // Takes whatever token the record holds once the request has read the answer.
    m_token = user->authToken();
    qDebug() << "RequestManager::autologin success" << kHidden;
    return true;
}

bool RequestManager::getConnectToken(UserInfo* user)
{
    GetConnectTokenRequest request;
    request.setUserInfo(user);
    return sendPostRequest(&request);
}

bool RequestManager::getConnectToken(QString* host, int* port, QString* token)
{
    GetConnectTokenRequest request;
    if (!sendPostRequest(&request))
        return false;
    // Null outputs are skipped, so a caller may ask for the host alone.
    if (host)
        *host = request.host();
    if (port)
        *port = request.port();
    if (token)
        *token = request.token();
    return true;
}

bool RequestManager::addConcern(qint64 targetUserID)
{
    // These two POSTs carry their parameters in the query; post_rest clears the flag once the POST
    // is done.
    m_paramsInQuery = true;
    AddConcernRequest request;
    request.setTargetUserId(targetUserID);
    return sendPostRequest(&request);
}

bool RequestManager::cancelConcern(qint64 targetUserID)
{
    m_paramsInQuery = true;
    CancelConcernRequest request;
    request.setTargetUserId(targetUserID);
    return sendPostRequest(&request);
}

bool RequestManager::isConcerned(qint64 targetUserID, QString* result)
{
    IsConcernedRequest request;
    request.setTargetUserId(targetUserID);
    request.setResult(result);
    return sendGetRequest(&request);
}

bool RequestManager::getPersonInfo(qint64 userID, PersonInfo* person)
{
    PersonInfoRequest request;
    request.setUserId(userID);
    request.setPerson(person);
    return sendGetRequest(&request);
}

bool RequestManager::getUserCardInfo(qint64 userID, UserCardInfo* card)
{
    UserCardInfoRequest request;
    request.setUserId(userID);
    request.setCard(card);
    return sendGetRequest(&request);
}

bool RequestManager::getrecents(int page, QList<PersonInfo*>* list)
{
    qDebug() << "RequestManager::getrecents" << QThread::currentThreadId();
    RecentsRequest request;
    // The page number goes to the request unchanged; each list request turns it into its own query
    // parameters.
    request.setPage(page);
    request.setList(list);
    return sendGetRequest(&request);
}

bool RequestManager::getfans(int page, QList<PersonInfo*>* list)
{
    FansRequest request;
    request.setPage(page);
    request.setList(list);
    return sendGetRequest(&request);
}

bool RequestManager::getfriends(int page, QList<PersonInfo*>* list)
{
    qDebug() << "RequestManager::getfriends" << QThread::currentThreadId();
    FriendsRequest request;
    request.setPage(page);
    request.setList(list);
    return sendGetRequest(&request);
}

bool RequestManager::getconcerns(int page, QList<PersonInfo*>* list)
{
    qDebug() << "RequestManager::getconcerns" << QThread::currentThreadId();
    ConcernsRequest request;
    request.setPage(page);
    request.setList(list);
    return sendGetRequest(&request);
}

bool RequestManager::getbeautygirls(int seriesId, const QString& start, const QString& end,
                                    QList<BeautyGirlInfo*>* list)
{
    qDebug() << "RequestManager::getbeautygirls->" << QThread::currentThreadId();
    BeautyGirlRequest request;
    request.setParameters(seriesId, start, end);
    request.setList(list);
    return sendGetRequest(&request);
}

bool RequestManager::getseries(QList<CityInfo*>* list)
{
    qDebug() << "RequestManager::getseries->" << QThread::currentThreadId();
    SeriesRequest request;
    request.setList(list);
    return sendGetRequest(&request);
}

bool RequestManager::getVersion(VersionInfo* info)
{
    GetVersionRequest request;
    request.setVersionInfo(info);
    // Both version and location use the key-only path, so they need no login and raise no error()
    // signal.
    return sendWithKeyOnly(&request);
}

bool RequestManager::getLocation(QString* location)
{
    GetLocationRequest request;
    request.setLocation(location);
    return sendWithKeyOnly(&request);
}
