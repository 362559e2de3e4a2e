/*
 * Wires the relay, the recording proxy and the web front together, and holds the rewrite rules the
 * proxy applies to every answer. Each proxied answer first has its message-server port pointed at
 * the relay, then passes through each matching rule in the order added, each rule getting the
 * previous rule's output. Rules are stored and read under one mutex, and apply copies them before
 * running any.
 */
#include "hostileserver.h"

#include <QJsonDocument>
#include <QJsonObject>

// Members are built in declaration order: the relay, then the proxy toward the service's web port,
// then the web front aimed at the proxy's port.
HostileServer::HostileServer(quint16 serviceHttpPort, quint16 serviceMsgPort)
    : m_serviceMsgPort(serviceMsgPort)
    , m_relay(serviceMsgPort)
    , m_proxy(serviceHttpPort)
    , m_web(m_proxy.port())
{
    m_proxy.setRewrite([this](const QByteArray& target, const QByteArray& answer) {
        return apply(target, answer);
    });
}

bool HostileServer::isListening() const
{
    // A port of 0 means that side could not listen.
    return m_proxy.isListening() && m_web.port() != 0 && m_relay.port() != 0;
}

QString HostileServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_web.port());
}

void HostileServer::rewrite(const QByteArray& pathPrefix, const Rewrite& rewrite)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.append({pathPrefix, rewrite});
}

void HostileServer::replace(const QByteArray& pathPrefix, const QByteArray& answer)
{
    rewrite(pathPrefix, [answer](const QByteArray&, const QByteArray&) { return answer; });
}

void HostileServer::rewriteJson(
    const QByteArray& pathPrefix,
    const std::function<void(const QByteArray& target, QJsonDocument&)>& change)
{
    rewrite(pathPrefix, [change](const QByteArray& target, const QByteArray& answer) {
        QJsonDocument document = QJsonDocument::fromJson(RecordingProxy::bodyOf(answer));
        // An answer whose body does not parse as JSON is passed on unchanged.
        if (document.isNull())
            return answer;
        change(target, document);
        return RecordingProxy::replaceBody(answer, document.toJson(QJsonDocument::Compact));
    });
}

void HostileServer::clearRules()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rules.clear();
    }
    // Dripping lives in the web front, so clearing the rules must stop it there as well.
    m_web.stopDripping();
}

int HostileServer::requestCount(const QByteArray& pathPrefix) const
{
    int count = 0;
    for (const QByteArray& target : m_web.targets()) {
        // Example: "/pics/face/3.png?s=1" counts for the prefix "/pics/face/", since the query is
        // cut at the first '?'.
        if (target.split('?').constFirst().startsWith(pathPrefix))
            ++count;
    }
    return count;
}

QByteArray HostileServer::redirectAnswer(const QByteArray& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

QByteArray HostileServer::jsonAnswer(const QByteArray& body)
{
    return ScriptedServer::jsonAnswer(body);
}

QByteArray HostileServer::apply(const QByteArray& target, const QByteArray& answer) const
{
    QByteArray out = answer;
    // The message server named in a session or connect-token answer is the relay.
    const QByteArray body = RecordingProxy::bodyOf(answer);
    // The substring check only skips parsing bodies that cannot name a port.
    if (body.contains("\"Port\"")) {
        QJsonDocument document = QJsonDocument::fromJson(body);
        QJsonObject object = document.object();
        bool changed = false;
        if (object.value(QStringLiteral("ConnectToken")).isObject()) {
            QJsonObject token = object.value(QStringLiteral("ConnectToken")).toObject();
            token.insert(QStringLiteral("Port"), int(m_relay.port()));
            object.insert(QStringLiteral("ConnectToken"), token);
            changed = true;
        } else if (object.contains(QStringLiteral("Token")) &&
                   object.value(QStringLiteral("Port")).toInt() == m_serviceMsgPort) {
            object.insert(QStringLiteral("Port"), int(m_relay.port()));
            changed = true;
        }
        if (changed)
            out = RecordingProxy::replaceBody(answer,
                                              QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    QList<Rule> rules;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copying under the lock lets a rule run, and even call rewrite, without holding the
        // mutex.
        rules = m_rules;
    }
    const QByteArray path = target.split('?').constFirst();
    for (const Rule& rule : std::as_const(rules)) {
        if (path.startsWith(rule.pathPrefix))
            out = rule.rewrite(target, out);
    }
    return out;
}
