/*
 * Turns each client operation under kPrefix into a handler that reads query parameters or a JSON
 * body, asks Store for records, and answers through HttpReply with JSON objects whose key names
 * the client reads. install registers every route, and every route first passes checkAppKey.
 * Routes that act for an account call authenticate next, and helpers such as requireId or
 * pageWindow after that; each helper sends its own error answer and returns nullopt, so a handler
 * simply returns on nullopt. Sign-in issues an Auth token together with a separate Connect token
 * for the message server at m_msgPort. Photo listings combine Store series and models with
 * PhotoSchedule minute arithmetic.
 */
#include "apiroutes.h"

#include "httpreply.h"
#include "installer.h"
#include "photoschedule.h"
#include "router.h"
#include "store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <httplib.h>

namespace {
enum ListKind { Fans, Concerns, Friends };

// Builds a face picture address from the request's base address, for example base "B" and user 7
// give "B/pics/face/7.png".
QString faceUrl(const QString& base, qint64 userId)
{
    return QStringLiteral("%1/pics/face/%2.png").arg(base).arg(userId);
}

// Builds a photo address from the size folder, the series id and PhotoSchedule's compact form of
// the minute, so each size of one photo differs only in the folder.
QString photoUrl(const QString& base, const char* size, int seriesId, int minute)
{
    return QStringLiteral("%1/pics/%2/%3/%4.jpg")
        .arg(base, QLatin1String(size))
        .arg(seriesId)
        .arg(PhotoSchedule::compactMinute(minute));
}
} // namespace

ApiRoutes::ApiRoutes(Store& store, const Installer& installer, quint16 msgPort)
    : m_store(store)
    , m_installer(installer)
    , m_msgPort(msgPort)
{
}

void ApiRoutes::install(Router& router)
{
    // Wraps a member handler so that it runs only after checkAppKey has passed; handlers that need
    // an extra argument (follow, pagedList) are registered by hand below with the same check.
    auto add = [this, &router](const char* method, const char* path,
                               void (ApiRoutes::*handler)(const Req&, Res&)) {
        router.add(method, std::string(kPrefix) + path,
                   [this, handler](const Req& req, Res& res, const std::smatch&) {
                       if (checkAppKey(req, res))
                           (this->*handler)(req, res);
                   });
    };
    add("POST", "auth/login", &ApiRoutes::login);
    add("POST", "auth/autologin", &ApiRoutes::autologin);
    add("POST", "auth/getConnectToken", &ApiRoutes::connectToken);
    router.add("POST", std::string(kPrefix) + "profile/concernadd",
               [this](const Req& req, Res& res, const std::smatch&) {
                   if (checkAppKey(req, res))
                       follow(req, res, true);
               });
    router.add("POST", std::string(kPrefix) + "profile/concerncancel",
               [this](const Req& req, Res& res, const std::smatch&) {
                   if (checkAppKey(req, res))
                       follow(req, res, false);
               });
    add("GET", "profile/isconcerned", &ApiRoutes::isConcerned);
    add("GET", "profile/get", &ApiRoutes::person);
    add("GET", "profile/getucard", &ApiRoutes::userCard);
    add("GET", "talk/listrecents", &ApiRoutes::recents);
    // One route per list kind; all three share pagedList and differ only in the kind value.
    const std::pair<const char*, int> lists[] = {{"talk/listfans", Fans},
                                                 {"friend/listconcerns", Concerns},
                                                 {"friend/listfriends", Friends}};
    for (const auto& [path, kind] : lists) {
        router.add("GET", std::string(kPrefix) + path,
                   [this, kind = kind](const Req& req, Res& res, const std::smatch&) {
                       if (checkAppKey(req, res))
                           pagedList(req, res, kind);
                   });
    }
    add("GET", "beauty/getSeries", &ApiRoutes::series);
    add("GET", "beauty/getBeautyList", &ApiRoutes::photos);
    add("GET", "help/version", &ApiRoutes::version);
    add("GET", "help/getupgrade", &ApiRoutes::upgrade);
    add("GET", "help/getiplocation", &ApiRoutes::location);
    // The same handler answers both GET and POST.
    add("GET", "log/install", &ApiRoutes::installLog);
    add("POST", "log/install", &ApiRoutes::installLog);
}

// Only checks that appkey is present and not blank; any such value passes, and a missing or blank
// one gets 400 before the handler runs.
bool ApiRoutes::checkAppKey(const Req& req, Res& res)
{
    const std::optional<QString> key = HttpReply::param(req, "appkey");
    if (key && !key->trimmed().isEmpty())
        return true;
    HttpReply::error(res, 400, QStringLiteral("missing appkey"));
    return false;
}

std::optional<qint64> ApiRoutes::authenticate(const Req& req, Res& res)
{
    std::optional<QString> token = HttpReply::param(req, "token");
    // The cookie is read only when there is no token parameter at all, so an empty token parameter
    // still ends in 401 even if a cookie is present.
    if (!token) {
        // The transport can also carry the token as a cookie.
        static const QRegularExpression cookie(QStringLiteral("(?:^|;\\s*)token=([0-9a-f]+)"));
        const QRegularExpressionMatch m = cookie.match(HttpReply::header(req, "Cookie"));
        if (m.hasMatch())
            token = m.captured(1);
    }
    if (!token || token->isEmpty()) {
        HttpReply::error(res, 401, QStringLiteral("missing token"));
        return std::nullopt;
    }
    // Only Auth tokens are accepted here; a Connect token issued for the message server does not
    // sign in.
    const std::optional<qint64> user = m_store.userForToken(*token, Store::TokenKind::Auth);
    if (!user)
        HttpReply::error(res, 401, QStringLiteral("invalid or expired token"));
    return user;
}

std::optional<qint64> ApiRoutes::requireId(const Req& req, Res& res, const char* name)
{
    const std::optional<qint64> id = HttpReply::intParam(req, name);
    if (!id)
        HttpReply::error(res, 400, QStringLiteral("%1 must be a decimal user id").arg(name));
    return id;
}

// Pages count from 1, for example page 3 with pagesize 20 gives offset 40 and limit 20; the caps
// (page at most 100000, size at most kMaxPageSize) keep the offset within int range.
std::optional<std::pair<int, int>> ApiRoutes::pageWindow(const Req& req, Res& res)
{
    const std::optional<qint64> page = HttpReply::intParam(req, "page");
    // A missing pagesize defaults to 20, but one that is present and not a number gives 400.
    const std::optional<qint64> size = req.has_param("pagesize")
                                           ? HttpReply::intParam(req, "pagesize")
                                           : std::optional<qint64>(20);
    if (!page || *page < 1 || *page > 100000) {
        HttpReply::error(res, 400, QStringLiteral("page must be a number from 1"));
        return std::nullopt;
    }
    if (!size || *size < 1 || *size > kMaxPageSize) {
        HttpReply::error(res, 400, QStringLiteral("pagesize must be 1 to %1").arg(kMaxPageSize));
        return std::nullopt;
    }
    return std::make_pair(int((*page - 1) * *size), int(*size));
}

// Validation runs in order: JSON object, then string fields, then the store check, and each
// failure answers and returns before the next step.
void ApiRoutes::login(const Req& req, Res& res)
{
    QJsonParseError parseError;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        HttpReply::error(res, 400, QStringLiteral("the body must be a JSON object"));
        return;
    }
    const QJsonValue name = doc.object().value(QLatin1String("LoginName"));
    const QJsonValue pass = doc.object().value(QLatin1String("Pass"));
    if (!name.isString() || !pass.isString()) {
        HttpReply::error(res, 400, QStringLiteral("LoginName and Pass are required strings"));
        return;
    }
    // The client sends the MD5 of the password as 32 hex digits.
    const QByteArray digest = pass.toString().toLower().toLatin1();
    std::optional<UserRecord> user = m_store.checkLogin(name.toString(), digest);
    if (!user) {
        HttpReply::error(res, 401, QStringLiteral("用户名或密码错误"));
        return;
    }
    sendSession(req, res, *user);
}

void ApiRoutes::autologin(const Req& req, Res& res)
{
    const std::optional<qint64> userId = authenticate(req, res);
    if (!userId)
        return;
    const std::optional<UserRecord> user = m_store.userById(*userId);
    if (!user) {
        HttpReply::error(res, 401, QStringLiteral("the account is gone"));
        return;
    }
    sendSession(req, res, *user);
}

// Shared by login and autologin, so each successful sign-in gets a fresh Auth token and a fresh
// Connect token.
void ApiRoutes::sendSession(const Req& req, Res& res, const UserRecord& user)
{
    const QString token = m_store.issueToken(user.id, Store::TokenKind::Auth);
    // An empty token means the store could not record the session, so no answer is sent with an
    // unusable token.
    if (token.isEmpty()) {
        HttpReply::error(res, 500, QStringLiteral("cannot store the session"));
        return;
    }
    const QString base = HttpReply::baseUrl(req);
    HttpReply::json(res, QJsonObject{
                             {QStringLiteral("AuthToken"), token},
                             {QStringLiteral("UserID"), user.id},
                             {QStringLiteral("UserName"), user.name},
                             {QStringLiteral("Face"), faceUrl(base, user.id)},
                             {QStringLiteral("RealName"), user.realName},
                             {QStringLiteral("ConnectToken"), connectTokenObject(req, user.id)},
                         });
}

// Host is the local address the request arrived on, so the client reaches the message server
// through the same interface it used for this request.
QJsonObject ApiRoutes::connectTokenObject(const Req& req, qint64 userId)
{
    // The message server listens on the same address as this side.
    return QJsonObject{
        {QStringLiteral("Host"), QString::fromStdString(req.local_addr)},
        {QStringLiteral("Port"), int(m_msgPort)},
        {QStringLiteral("Token"), m_store.issueToken(userId, Store::TokenKind::Connect)},
    };
}

void ApiRoutes::connectToken(const Req& req, Res& res)
{
    const std::optional<qint64> userId = authenticate(req, res);
    if (userId)
        HttpReply::json(res, connectTokenObject(req, *userId));
}

// Serves both concernadd and concerncancel; add selects the store call.
void ApiRoutes::follow(const Req& req, Res& res, bool add)
{
    const std::optional<qint64> userId = authenticate(req, res);
    if (!userId)
        return;
    const std::optional<qint64> target = requireId(req, res, "targetUserID");
    if (!target)
        return;
    bool nowFriends = false;
    const Store::FollowResult result =
        add ? m_store.follow(*userId, *target, &nowFriends) : m_store.unfollow(*userId, *target);
    // The hook runs only for a successful follow, never for an unfollow or a failed follow.
    if (add && result == Store::FollowResult::Done && m_followHook)
        m_followHook(*userId, *target, nowFriends);
    int code = 0;
    QString message = QStringLiteral("ok");
    // Store outcomes are reported as a Result code and Message in the JSON body rather than
    // through HttpReply::error; Already and NotFollowing share code 3, since only one of them can
    // happen for a given direction.
    switch (result) {
    case Store::FollowResult::Done:
        break;
    case Store::FollowResult::NoSuchUser:
        code = 1;
        message = QStringLiteral("用户不存在");
        break;
    case Store::FollowResult::Self:
        code = 2;
        message = QStringLiteral("不能关注自己");
        break;
    case Store::FollowResult::Already:
        code = 3;
        message = QStringLiteral("已经关注");
        break;
    case Store::FollowResult::NotFollowing:
        code = 3;
        message = QStringLiteral("尚未关注");
        break;
    case Store::FollowResult::TooMany:
        code = 4;
        message = QStringLiteral("关注人数超出");
        break;
    }
    HttpReply::json(
        res, QJsonObject{{QStringLiteral("Result"), code}, {QStringLiteral("Message"), message}});
}

void ApiRoutes::isConcerned(const Req& req, Res& res)
{
    const std::optional<qint64> userId = authenticate(req, res);
    if (!userId)
        return;
    const std::optional<qint64> target = requireId(req, res, "targetUserID");
    if (!target)
        return;
    // An unknown target gives 404 here, rather than whatever relation would return for a missing
    // user.
    if (!m_store.userById(*target)) {
        HttpReply::error(res, 404, QStringLiteral("no such user"));
        return;
    }
    HttpReply::json(res,
                    QJsonObject{{QStringLiteral("Result"), m_store.relation(*userId, *target)}});
}

// Shared by person, recents and pagedList, so all of them list users with the same keys.
QJsonObject ApiRoutes::personObject(const Req& req, const UserRecord& user) const
{
    return QJsonObject{
        {QStringLiteral("UserID"), user.id},
        {QStringLiteral("UserName"), user.name},
        {QStringLiteral("NickName"), user.nick},
        {QStringLiteral("Face"), faceUrl(HttpReply::baseUrl(req), user.id)},
        {QStringLiteral("Gender"), user.gender},
        {QStringLiteral("LatestStatus"), user.status},
    };
}

void ApiRoutes::person(const Req& req, Res& res)
{
    if (!authenticate(req, res))
        return;
    const std::optional<qint64> id = requireId(req, res, "userID");
    if (!id)
        return;
    const std::optional<UserRecord> user = m_store.userById(*id);
    if (!user) {
        HttpReply::error(res, 404, QStringLiteral("no such user"));
        return;
    }
    HttpReply::json(res, personObject(req, *user));
}

void ApiRoutes::userCard(const Req& req, Res& res)
{
    const std::optional<qint64> viewer = authenticate(req, res);
    if (!viewer)
        return;
    const std::optional<qint64> id = requireId(req, res, "userID");
    if (!id)
        return;
    const std::optional<UserRecord> user = m_store.userById(*id);
    if (!user) {
        HttpReply::error(res, 404, QStringLiteral("no such user"));
        return;
    }
    // Counts belong to the viewed user, while IsConcerned is computed from the viewer towards that
    // user.
    const UserCounts counts = m_store.counts(user->id);
    HttpReply::json(res, QJsonObject{
                             {QStringLiteral("UserID"), user->id},
                             {QStringLiteral("UserName"), user->name},
                             {QStringLiteral("NickName"), user->nick},
                             {QStringLiteral("Gender"), user->gender},
                             {QStringLiteral("Address"), user->address},
                             {QStringLiteral("NumFans"), counts.fans},
                             {QStringLiteral("NumConcern"), counts.concerns},
                             {QStringLiteral("NumFriends"), counts.friends},
                             {QStringLiteral("LatestStatus"), user->status},
                             {QStringLiteral("IsConcerned"), m_store.relation(*viewer, user->id)},
                             {QStringLiteral("Face"), faceUrl(HttpReply::baseUrl(req), user->id)},
                         });
}

void ApiRoutes::recents(const Req& req, Res& res)
{
    const std::optional<qint64> userId = authenticate(req, res);
    if (!userId)
        return;
    // Missing skip and limit default to 0 and 20; present but unparsable values give 400.
    const std::optional<qint64> skip =
        req.has_param("skip") ? HttpReply::intParam(req, "skip") : std::optional<qint64>(0);
    const std::optional<qint64> limit =
        req.has_param("limit") ? HttpReply::intParam(req, "limit") : std::optional<qint64>(20);
    if (!skip || *skip < 0 || *skip > 10000000) {
        HttpReply::error(res, 400, QStringLiteral("skip must be a number from 0"));
        return;
    }
    if (!limit || *limit < 1 || *limit > kMaxPageSize) {
        HttpReply::error(res, 400, QStringLiteral("limit must be 1 to %1").arg(kMaxPageSize));
        return;
    }
    // Clients send skip = page * limit with pages counted from 1: skip is where the page ends.
    const int offset = int(qMax<qint64>(0, *skip - *limit));
    QJsonArray list;
    for (const UserRecord& u : m_store.recents(*userId, offset, int(*limit)))
        list.append(personObject(req, u));
    HttpReply::json(res, list);
}

void ApiRoutes::pagedList(const Req& req, Res& res, int kind)
{
    const std::optional<qint64> userId = authenticate(req, res);
    if (!userId)
        return;
    const std::optional<std::pair<int, int>> window = pageWindow(req, res);
    if (!window)
        return;
    const auto [offset, limit] = *window;
    QList<UserRecord> users;
    // Any kind other than Fans or Concerns falls through to friends.
    switch (kind) {
    case Fans:
        users = m_store.fans(*userId, offset, limit);
        break;
    case Concerns:
        users = m_store.concerns(*userId, offset, limit);
        break;
    default:
        users = m_store.friends(*userId, offset, limit);
        break;
    }
    QJsonArray list;
    for (const UserRecord& u : std::as_const(users))
        list.append(personObject(req, u));
    HttpReply::json(res, list);
}

// Needs no session; the app key check in install is its only gate.
void ApiRoutes::series(const Req&, Res& res)
{
    QJsonArray list;
    for (const SeriesRecord& s : m_store.series())
        list.append(QJsonObject{{QStringLiteral("city"), s.city}, {QStringLiteral("id"), s.id}});
    HttpReply::json(res, list);
}

// Needs no session; the missing-parameter check runs before the time parsing, so a request without
// sid gets the "required" message even when the times are bad.
void ApiRoutes::photos(const Req& req, Res& res)
{
    const std::optional<qint64> sid = HttpReply::intParam(req, "sid");
    const std::optional<QString> st = HttpReply::param(req, "st");
    const std::optional<QString> et = HttpReply::param(req, "et");
    if (!sid || !st || !et) {
        HttpReply::error(res, 400, QStringLiteral("sid, st and et are required"));
        return;
    }
    const std::optional<int> start = PhotoSchedule::parseMinute(*st);
    const std::optional<int> end = PhotoSchedule::parseMinute(*et);
    if (!start || !end) {
        HttpReply::error(res, 400, QStringLiteral("st and et must be hh:mm"));
        return;
    }
    // Before a city is chosen the clock asks for series -1: it gets the first city.
    const QList<SeriesRecord> all = m_store.series();
    std::optional<SeriesRecord> series;
    // For a negative sid the !series test keeps the first series; for any other sid the series
    // with that id is chosen.
    for (const SeriesRecord& s : all) {
        if (s.id == *sid || (*sid < 0 && !series))
            series = s;
    }
    QJsonArray list;
    // An unknown sid and a series without models both end in an empty array.
    const QList<ModelRecord> models = series ? m_store.models(series->id) : QList<ModelRecord>();
    if (models.isEmpty()) {
        HttpReply::json(res, list);
        return;
    }
    // Fan counts are fetched once per model, not once per minute, and are appended in model order,
    // so fans.at(pick) always belongs to models.at(pick).
    QList<int> fans;
    for (const ModelRecord& m : models)
        fans.append(m_store.counts(m.user.id).fans);

    const QString base = HttpReply::baseUrl(req);
    // One entry per minute of PhotoSchedule's window between start and end; the model and the spot
    // for a minute both come from PhotoSchedule::pick, so the same minute always gets the same
    // model and spot.
    for (int minute : PhotoSchedule::window(*start, *end)) {
        const int pick = PhotoSchedule::pick(minute, int(models.size()));
        const ModelRecord& m = models.at(pick);
        const QString spot =
            series->spots.isEmpty()
                ? QString()
                : series->spots.at(PhotoSchedule::pick(minute, int(series->spots.size())));
        list.append(QJsonObject{
            {QStringLiteral("pcb_id"), PhotoSchedule::photoId(series->id, minute)},
            {QStringLiteral("giftnum"), (minute * 13 + series->id * 7) % 50},
            {QStringLiteral("fansnum"), fans.at(pick)},
            {QStringLiteral("bigphoto"), photoUrl(base, "big", series->id, minute)},
            {QStringLiteral("middlephoto"), photoUrl(base, "middle", series->id, minute)},
            {QStringLiteral("smallphoto"), photoUrl(base, "small", series->id, minute)},
            {QStringLiteral("birthday"), m.birthday},
            {QStringLiteral("birthplace"), m.birthplace},
            {QStringLiteral("constellation"), m.constellation},
            {QStringLiteral("head"), faceUrl(base, m.user.id)},
            {QStringLiteral("height"), m.height},
            {QStringLiteral("job"), m.job},
            {QStringLiteral("medal"), m.medal},
            {QStringLiteral("nickName"), m.user.nick},
            {QStringLiteral("showTime"), PhotoSchedule::formatMinute(minute)},
            {QStringLiteral("spaceurl"), QStringLiteral("%1/u/%2").arg(base, m.user.name)},
            {QStringLiteral("takeAddress"), spot},
            {QStringLiteral("takeCity"), series->city},
            // A letter and the owner's user id, as the clock reads it.
            {QStringLiteral("userName"), QStringLiteral("g%1").arg(m.user.id)},
        });
    }
    HttpReply::json(res, list);
}

void ApiRoutes::version(const Req&, Res& res)
{
    QJsonObject answer{
        {QStringLiteral("Version"), m_installer.version()},
        {QStringLiteral("Summary"), m_installer.summary()},
        {QStringLiteral("Sha256"), m_installer.sha256Hex()},
    };
    // Without a signature set, the answer omits the key rather than sending an empty value.
    if (!m_offerSignature.isEmpty())
        answer.insert(QStringLiteral("Signature"), m_offerSignature);
    HttpReply::json(res, answer);
}

// Sends the installer's bytes as a file download with a fixed file name.
void ApiRoutes::upgrade(const Req&, Res& res)
{
    HttpReply::bytes(res, m_installer.bytes(), "application/octet-stream");
    res.set_header("Content-Disposition", "attachment; filename=\"veredod-update.sh\"");
}

void ApiRoutes::location(const Req&, Res& res)
{
    const QList<SeriesRecord> all = m_store.series();
    // The city of the first series, with a fixed city name when there are no series.
    const QString city = all.isEmpty() ? QStringLiteral("北京") : all.first().city;
    HttpReply::json(
        res, QJsonObject{{QStringLiteral("Location"), QStringLiteral("中国,%1市").arg(city)}});
}

// Ignores the request and always answers 200 with "ok".
void ApiRoutes::installLog(const Req&, Res& res)
{
    res.status = 200;
    res.set_content("ok", "text/plain; charset=utf-8");
}
