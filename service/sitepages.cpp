/*
 * Serves the site's HTML pages through the Router. install registers fixed pages, whose HTML is
 * built once, and dynamic handlers that query the Store on each request. page wraps every body in
 * the shared header and styles. Any text from the store or the request is HTML-escaped, or
 * percent-encoded when it goes into a link, before it is placed in markup. /ip is the one page
 * sent in GB18030 rather than UTF-8.
 */
#include "sitepages.h"

#include "httpreply.h"
#include "router.h"
#include "store.h"

#include <QStringEncoder>
#include <QUrl>

#include <httplib.h>

namespace {
QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

// 1 and 2 each get their own word; every other value, 0 included, gets the third.
QString genderText(int gender)
{
    return gender == 1   ? QStringLiteral("男")
           : gender == 2 ? QStringLiteral("女")
                         : QStringLiteral("保密");
}
} // namespace

SitePages::SitePages(Store& store)
    : m_store(store)
{
}

// The multi-argument arg fills both %1 places with the escaped title, in the <title> and the <h1>.
// bodyHtml goes in unescaped, so callers must escape any data inside it.
QString SitePages::page(const QString& title, const QString& bodyHtml)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "<title>%1 - 卡沃社区</title><style>"
                          "body{font-family:sans-serif;margin:0;background:#f6f3f4;color:#333}"
                          "header{background:#ff0058;color:#fff;padding:10px 24px}"
                          "header a{color:#fff;margin-right:16px;text-decoration:none}"
                          "main{max-width:760px;margin:24px auto;background:#fff;padding:24px;"
                          "border-radius:6px}img.face{border-radius:50%;vertical-align:middle}"
                          "td{padding:4px 12px}</style></head><body><header>"
                          "<a href=\"/site/home/index\">卡沃社区</a><a href=\"/space\">个人空间</a>"
                          "<a href=\"/site/user/feedback\">意见反馈</a>"
                          "<a href=\"/site/user/register\">注册账户</a></header><main><h1>%1</h1>%2"
                          "</main></body></html>\n")
        .arg(esc(title), bodyHtml);
}

// The HTML is built once, when the route is installed, and the lambda captures it by value. So
// each request only copies the prepared string.
void SitePages::staticPage(const char* pattern, const QString& title, const QString& bodyHtml,
                           Router& router)
{
    const QString html = page(title, bodyHtml);
    router.add("GET", pattern,
               [html](const httplib::Request&, httplib::Response& res, const std::smatch&) {
                   HttpReply::html(res, html);
               });
}

void SitePages::install(Router& router)
{
    const auto homeHandler = [this](const httplib::Request&, httplib::Response& res,
                                    const std::smatch&) { home(res); };
    // Four addresses share one handler. Each is registered as its own pattern because patterns
    // match the whole path.
    for (const char* path : {"/", "/site", "/site/", "/site/home/index"})
        router.add("GET", path, homeHandler);

    staticPage("/site/user/feedback", QStringLiteral("意见反馈"),
               QStringLiteral("<p>欢迎告诉我们您的意见和建议。</p>"
                              "<form method=\"post\" action=\"/site/user/feedback\">"
                              "<textarea name=\"text\" rows=\"6\" cols=\"60\"></textarea><br>"
                              "<button type=\"submit\">提交</button></form>"),
               router);
    // The posted feedback is not read; every POST gets the same thank-you page.
    router.add("POST", "/site/user/feedback",
               [](const httplib::Request&, httplib::Response& res, const std::smatch&) {
                   HttpReply::html(res, page(QStringLiteral("意见反馈"),
                                             QStringLiteral("<p>感谢您的反馈！</p>")));
               });
    staticPage("/site/user/register", QStringLiteral("注册账户"),
               QStringLiteral("<p>本地演示服务不开放注册，请使用演示账户：</p>"
                              "<p>demo、demo2、demo3、demo4、demo5、demo6，密码均为 demo123。</p>"),
               router);
    staticPage("/site/user/forgetpwd", QStringLiteral("找回密码"),
               QStringLiteral("<p>演示账户的密码均为 demo123。</p>"), router);
    staticPage("/site/home/friend/fans", QStringLiteral("我的粉丝"),
               QStringLiteral("<p>在桌面客户端的“粉丝”列表中可以看到全部粉丝。</p>"), router);
    staticPage("/site/home/friend/list", QStringLiteral("我的好友"),
               QStringLiteral("<p>在桌面客户端的“好友”列表中可以看到全部好友。</p>"), router);
    staticPage("/site/home/message/notice", QStringLiteral("评论与回复"),
               QStringLiteral("<p>暂时没有新的评论、回复、转载或分享。</p>"), router);
    staticPage("/site/home/gift/MyReceive", QStringLiteral("我收到的礼物"),
               QStringLiteral("<p>暂时没有收到礼物。</p>"), router);
    staticPage("/site/home/message/demand", QStringLiteral("请求与邀请"),
               QStringLiteral("<p>暂时没有好友请求、推荐或邀请。</p>"), router);
    // Both "/space" and "/space/" are registered, since a whole-path pattern would not match the
    // trailing slash otherwise.
    for (const char* path : {"/space", "/space/"}) {
        staticPage(path, QStringLiteral("个人空间"),
                   QStringLiteral("<p>这里是您的个人空间。</p>"
                                  "<p><a href=\"/space/tarvel/guestbook.html\">留言板</a></p>"),
                   router);
    }
    // The dot is escaped because the pattern is a regular expression; unescaped, it would match
    // any character.
    staticPage(R"(/space/tarvel/guestbook\.html)", QStringLiteral("留言板"),
               QStringLiteral("<p>暂时没有新的留言。</p>"), router);

    // Up to 19 digits with an optional minus. A number beyond the qint64 range makes toLongLong
    // fail and return 0, which is then looked up as id 0.
    router.add("GET", R"(/site/home/message/indetail/(-?\d{1,19}))",
               [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
                   history(res, QString::fromStdString(m[1].str()).toLongLong());
               });
    // The name is 1 to 64 characters with no slash, so "/u/" and deeper paths do not reach
    // personalPage.
    router.add("GET", R"(/u/([^/]{1,64}))",
               [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
                   personalPage(res, QString::fromStdString(m[1].str()));
               });
    router.add("GET", "/ip",
               [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                   ipEcho(req, res);
               });
}

void SitePages::home(httplib::Response& res)
{
    QString body =
        QStringLiteral("<p>每分钟一张城市照片，欢迎来到本地演示社区。</p><h2>城市</h2><ul>");
    // Calls models once per series, so the page costs one query for the series plus one for each
    // city.
    for (const SeriesRecord& s : m_store.series()) {
        body += QStringLiteral("<li>%1：").arg(esc(s.city));
        for (const ModelRecord& m : m_store.models(s.id)) {
            // The login name goes into the href percent-encoded and the nick into the text
            // HTML-escaped. So a name with "&", "/" or a space still links to its /u/ page.
            body +=
                QStringLiteral(" <a href=\"/u/%1\">%2</a>")
                    .arg(QString::fromUtf8(QUrl::toPercentEncoding(m.user.name)), esc(m.user.nick));
        }
        body += QStringLiteral("</li>");
    }
    body += QStringLiteral("</ul><h2>演示账户</h2><p>");
    for (const char* name : {"demo", "demo2", "demo3", "demo4", "demo5", "demo6"})
        body += QStringLiteral("<a href=\"/u/%1\">%1</a> ").arg(QLatin1String(name));
    body += QStringLiteral("</p>");
    HttpReply::html(res, page(QStringLiteral("卡沃社区"), body));
}

void SitePages::personalPage(httplib::Response& res, const QString& name)
{
    const std::optional<UserRecord> user = m_store.userByName(name);
    // An unknown name gets a 404 page that echoes the escaped name.
    if (!user) {
        HttpReply::html(res,
                        page(QStringLiteral("找不到该用户"),
                             QStringLiteral("<p>没有名为“%1”的用户。</p>").arg(esc(name))),
                        404);
        return;
    }
    // counts returns zeros when its query fails, so the page still renders.
    const UserCounts c = m_store.counts(user->id);
    const QString body =
        QStringLiteral("<p><img class=\"face\" src=\"/pics/face/%1.png\" width=\"100\" "
                       "height=\"100\" alt=\"\"> <b>%2</b> (%3)</p><table>"
                       "<tr><td>性别</td><td>%4</td></tr><tr><td>所在地</td><td>%5</td></tr>"
                       "<tr><td>最新状态</td><td>%6</td></tr>"
                       "<tr><td>粉丝</td><td>%7</td></tr><tr><td>关注</td><td>%8</td></tr>"
                       "<tr><td>好友</td><td>%9</td></tr></table>")
            .arg(QString::number(user->id), esc(user->nick), esc(user->name),
                 genderText(user->gender), esc(user->address), esc(user->status),
                 QString::number(c.fans), QString::number(c.concerns), QString::number(c.friends));
    HttpReply::html(res, page(user->nick + QStringLiteral("的主页"), body));
}

void SitePages::history(httplib::Response& res, qint64 peerId)
{
    const std::optional<UserRecord> peer = m_store.userById(peerId);
    if (!peer) {
        HttpReply::html(
            res, page(QStringLiteral("聊天记录"), QStringLiteral("<p>没有这个联系人。</p>")), 404);
        return;
    }
    // The nick goes into the title unescaped because page escapes the title itself; in the body it
    // is escaped here.
    HttpReply::html(res, page(QStringLiteral("与%1的聊天记录").arg(peer->nick),
                              QStringLiteral("<p>本地演示服务不保存聊天记录。</p>"
                                             "<p><a href=\"/u/%1\">访问%2的主页</a></p>")
                                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(peer->name)),
                                       esc(peer->nick))));
}

void SitePages::ipEcho(const httplib::Request& req, httplib::Response& res)
{
    const QList<SeriesRecord> all = m_store.series();
    // The city falls back to a fixed name when the store has no series.
    const QString city = all.isEmpty() ? QStringLiteral("北京") : all.first().city;
    // Keep the address the only dotted number on the page: the reader takes the first match.
    const QString html = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                        "content=\"text/html; charset=gb2312\"><title>IP</title>"
                                        "</head><body><center>您的IP是：[%1] 来自：%2市 本地网络"
                                        "</center></body></html>")
                             .arg(esc(QString::fromStdString(req.remote_addr)), esc(city));
    // The markup declares gb2312, but the body is encoded as GB18030, which covers every character
    // gb2312 has and more.
    QStringEncoder encoder("GB18030");
    const QByteArray body = encoder.encode(html);
    res.status = 200;
    // set_content is given the encoded bytes and their length directly, so no UTF-8 conversion
    // happens on the way out.
    res.set_content(body.constData(), size_t(body.size()), "text/html; charset=gb2312");
}
