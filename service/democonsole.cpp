/*
 * Serves an HTML page and three form posts that let a user act as the six demo accounts: raise
 * notices, switch presence for a few of them, and send chat messages through the message server.
 * Each post first passes the same-origin check, then resolves the named accounts, which must be
 * demo accounts present in the store, and then validates its fields. The accepted action is queued
 * onto MsgServer's Qt thread with QMetaObject::invokeMethod, because the handlers run on web
 * threads. Every answer, success or refusal, is the console page rendered again with a result line
 * and a status.
 */
#include "democonsole.h"

#include "httpreply.h"
#include "msgserver.h"
#include "records.h"
#include "router.h"
#include "sitepages.h"
#include "store.h"
#include "talklimits.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QStringList>

#include <httplib.h>

#include <limits>

namespace {

const QStringList kAccounts = {QStringLiteral("demo"),  QStringLiteral("demo2"),
                               QStringLiteral("demo3"), QStringLiteral("demo4"),
                               QStringLiteral("demo5"), QStringLiteral("demo6")};

// Builds option tags for a select; only the entry equal to selected gets the selected attribute.
QString options(const QStringList& names, const QString& selected = QString())
{
    QString html;
    for (const QString& name : names) {
        html += QStringLiteral("<option%1>%2</option>")
                    .arg(name == selected ? QStringLiteral(" selected") : QString(), name);
    }
    return html;
}

QStringList presenceAccounts()
{
    QStringList names;
    for (const char* name : DemoConsole::kPresenceAccounts)
        names.append(QLatin1String(name));
    return names;
}

} // namespace

DemoConsole::DemoConsole(Store& store, MsgServer& msg)
    : m_store(store)
    , m_msg(msg)
{
}

// The console is on whenever the service is bound to a loopback address, or when forced.
bool DemoConsole::enabled(const QHostAddress& bindAddress, bool forced)
{
    return forced || bindAddress.isLoopback();
}

bool DemoConsole::isDemoAccount(const QString& name)
{
    return kAccounts.contains(name);
}

// Items may be separated by commas, semicolons or spaces, for example "1:3, 8:1" gives {1: 3, 8:
// 1}.
std::optional<QMap<int, int>> DemoConsole::parseNotices(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    static const QRegularExpression pair(QStringLiteral("^(-?\\d{1,10}):(-?\\d{1,10})$"));
    QMap<int, int> counts;
    const QStringList pairs = text.split(separators, Qt::SkipEmptyParts);
    // The item count is checked before duplicates collapse, so the limit counts written pairs, not
    // distinct kinds.
    if (pairs.isEmpty() || pairs.size() > kMaxNoticeKinds)
        return std::nullopt;
    for (const QString& item : pairs) {
        const QRegularExpressionMatch m = pair.match(item);
        if (!m.hasMatch())
            return std::nullopt;
        bool kindOk = false, countOk = false;
        const qint64 kind = m.captured(1).toLongLong(&kindOk);
        const qint64 count = m.captured(2).toLongLong(&countOk);
        // Ten digits can exceed 32 bits, for example 9999999999, so each value is range-checked
        // before it is narrowed to int.
        const auto fits = [](qint64 v) {
            return v >= std::numeric_limits<qint32>::min() &&
                   v <= std::numeric_limits<qint32>::max();
        };
        if (!kindOk || !countOk || !fits(kind) || !fits(count))
            return std::nullopt;
        // A repeated kind overwrites the earlier one, so "1:3 1:5" gives {1: 5}.
        counts.insert(int(kind), int(count));
    }
    return counts;
}

void DemoConsole::install(Router& router)
{
    router.add(
        "GET", "/demo",
        [this](const httplib::Request&, httplib::Response& res, const std::smatch&) { page(res); });
    const auto post =
        [this, &router](const char* path,
                        void (DemoConsole::*handler)(const httplib::Request&, httplib::Response&)) {
            router.add("POST", path,
                       [this, handler](const httplib::Request& req, httplib::Response& res,
                                       const std::smatch&) {
                           // Refused posts still get the full page, with a 403 status.
                           if (!sameOrigin(req)) {
                               page(res, QStringLiteral("拒绝：表单来自别的网站。"), 403);
                               return;
                           }
                           (this->*handler)(req, res);
                       });
        };
    post("/demo/notice", &DemoConsole::notice);
    post("/demo/presence", &DemoConsole::presence);
    post("/demo/talk", &DemoConsole::talk);
}

bool DemoConsole::sameOrigin(const httplib::Request& req) const
{
    const QString origin = HttpReply::header(req, "Origin");
    // A request without an Origin header passes; one with an Origin header must equal this
    // server's own base address exactly.
    return origin.isEmpty() || origin == HttpReply::baseUrl(req);
}

std::optional<UserRecord> DemoConsole::account(const httplib::Request& req, httplib::Response& res,
                                               const char* field)
{
    // The name is trimmed, and names outside the demo list are never looked up in the store, so
    // real accounts are refused with 403.
    const QString name = HttpReply::param(req, field).value_or(QString()).trimmed();
    std::optional<UserRecord> user;
    if (isDemoAccount(name))
        user = m_store.userByName(name);
    if (!user)
        page(res, QStringLiteral("“%1”不是演示账户。").arg(name), 403);
    return user;
}

void DemoConsole::notice(const httplib::Request& req, httplib::Response& res)
{
    const std::optional<UserRecord> user = account(req, res, "user");
    if (!user)
        return;
    const std::optional<QMap<int, int>> counts =
        parseNotices(HttpReply::param(req, "notices").value_or(QString()));
    if (!counts) {
        page(res, QStringLiteral("通知格式应为 类型:数量，例如 1:3, 8:1。"), 400);
        return;
    }
    // The message connections belong to the Qt thread; this is a web thread.
    MsgServer* msg = &m_msg;
    const qint64 id = user->id;
    const QMap<int, int> map = *counts;
    QMetaObject::invokeMethod(
        msg, [msg, id, map] { msg->raiseNotices(id, map); }, Qt::QueuedConnection);
    // The page reports that the notices were sent once they are queued, before the message server
    // has acted on them.
    page(res, QStringLiteral("已给 %1 发出 %2 种通知。").arg(user->name).arg(map.size()));
}

void DemoConsole::presence(const httplib::Request& req, httplib::Response& res)
{
    const std::optional<UserRecord> user = account(req, res, "user");
    if (!user)
        return;
    // A demo account outside the presence list is refused, even though account accepted it.
    if (!presenceAccounts().contains(user->name)) {
        page(res, QStringLiteral("只能切换 demo3、demo4、demo5 的在线状态。"), 403);
        return;
    }
    const QString state = HttpReply::param(req, "state").value_or(QString());
    if (state != QLatin1String("online") && state != QLatin1String("offline")) {
        page(res, QStringLiteral("状态应为 online 或 offline。"), 400);
        return;
    }
    const bool online = state == QLatin1String("online");
    MsgServer* msg = &m_msg;
    const qint64 id = user->id;
    QMetaObject::invokeMethod(
        msg, [msg, id, online] { msg->setPresent(id, online); }, Qt::QueuedConnection);
    page(res, QStringLiteral("%1 已%2。")
                  .arg(user->name, online ? QStringLiteral("上线") : QStringLiteral("下线")));
}

void DemoConsole::talk(const httplib::Request& req, httplib::Response& res)
{
    const std::optional<UserRecord> from = account(req, res, "from");
    if (!from)
        return;
    const std::optional<UserRecord> to = account(req, res, "to");
    if (!to)
        return;
    const QString body = HttpReply::param(req, "body").value_or(QString());
    // The size limit is measured in UTF-8 bytes, not characters, so Chinese text reaches it
    // sooner.
    if (from->id == to->id || body.isEmpty() ||
        body.toUtf8().size() > TalkLimits::kMaxTalkBodyBytes) {
        page(res, QStringLiteral("需要两个不同的账户和一条不太长的消息。"), 400);
        return;
    }
    MsgServer* msg = &m_msg;
    const qint64 sender = from->id, receiver = to->id;
    QMetaObject::invokeMethod(
        msg, [msg, sender, receiver, body] { msg->relayTalk(sender, receiver, body); },
        Qt::QueuedConnection);
    page(res, QStringLiteral("已从 %1 发消息给 %2。").arg(from->name, to->name));
}

void DemoConsole::page(httplib::Response& res, const QString& result, int status)
{
    QString accounts;
    // Only demo accounts found in the store appear in the table; nicknames are escaped because
    // they come from stored data.
    for (const QString& name : kAccounts) {
        if (const std::optional<UserRecord> user = m_store.userByName(name)) {
            accounts += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                            .arg(name, QString::number(user->id), user->nick.toHtmlEscaped());
        }
    }
    // The result text is escaped before it is shown. The multi-argument arg fills every
    // placeholder in one pass, so a percent sign inside a substituted name is not expanded again.
    // The "from" select defaults to demo2 and the "to" select to the first account, so the default
    // form sends between two different accounts.
    const QString body =
        (result.isEmpty()
             ? QString()
             : QStringLiteral("<p id=\"result\"><b>%1</b></p>").arg(result.toHtmlEscaped())) +
        QStringLiteral(
            "<p>本页只对演示账户起作用，密码都是 demo123。</p>"
            "<table><tr><th>账户</th><th>ID</th><th>昵称</th></tr>%1</table>"
            "<h2>通知</h2><form method=\"post\" action=\"/demo/notice\">"
            "<select name=\"user\">%2</select> "
            "<input name=\"notices\" value=\"1:3, 8:1\" size=\"30\" "
            "title=\"类型:数量，类型 1-17\"> <button type=\"submit\">发出通知</button></form>"
            "<h2>上线与下线</h2><form method=\"post\" action=\"/demo/presence\">"
            "<select name=\"user\">%3</select> "
            "<button name=\"state\" value=\"online\" type=\"submit\">上线</button> "
            "<button name=\"state\" value=\"offline\" type=\"submit\">下线</button></form>"
            "<h2>聊天消息</h2><form method=\"post\" action=\"/demo/talk\">"
            "从 <select name=\"from\">%4</select> 发给 <select name=\"to\">%5</select> "
            "<input name=\"body\" value=\"你好[哈哈]\" size=\"30\"> "
            "<button type=\"submit\">发送</button></form>")
            .arg(accounts, options(kAccounts), options(presenceAccounts()),
                 options(kAccounts, QStringLiteral("demo2")), options(kAccounts));
    HttpReply::html(res, SitePages::page(QStringLiteral("演示控制台"), body), status);
}
