#pragma once

#include "hostilerelay.h"
#include "hostileweb.h"
#include "recordingproxy.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

// A web service and a message server on loopback that pass through to a running kalvo-service
// except where a test makes them lie, drip or flood:
//   web      client -> HostileWeb (drips) -> RecordingProxy (rewrites) -> service
//   messages client -> HostileRelay (injects frames) -> service
// The sign-in and connect-token answers are rewritten to name the relay as the message server,
// so a client pointed at host() reaches both through it.
class HostileServer
{
public:
    // Gets the request target and the whole answer (after the earlier rules); returns what the
    // client gets instead.
    using Rewrite = RecordingProxy::Rewrite;

    HostileServer(quint16 serviceHttpPort, quint16 serviceMsgPort);

    bool isListening() const;
    // "127.0.0.1:<port>" of the web side, as service.ini's RestHost and RestRequest take it.
    QString host() const;
    quint16 webPort() const { return m_web.port(); }
    quint16 msgPort() const { return m_relay.port(); }

    // Web side. Rules apply to request paths (the query left out) that start with
    // `pathPrefix`, in the order they were added.
    void rewrite(const QByteArray& pathPrefix, const Rewrite& rewrite);
    // The whole answer (status line, headers and body) instead of the service's.
    void replace(const QByteArray& pathPrefix, const QByteArray& answer);
    // The JSON body changed by `change` (the document as parsed), Content-Length to match.
    void rewriteJson(const QByteArray& pathPrefix,
                     const std::function<void(const QByteArray& target, QJsonDocument&)>& change);
    // The answer, after the rules, a byte every `pauseMs`.
    void drip(const QByteArray& pathPrefix, int pauseMs) { m_web.drip(pathPrefix, pauseMs); }
    // Back to passing everything through.
    void clearRules();

    // Request targets (path and query) the web side has seen, in order, and how many of them
    // have a path that starts with `pathPrefix`.
    QList<QByteArray> targets() const { return m_web.targets(); }
    int requestCount(const QByteArray& pathPrefix) const;
    const HostileWeb& web() const { return m_web; }

    // Message side: `bytes` (whole frames, see HostileFrames) to the client in one write.
    void inject(const QByteArray& bytes) { m_relay.inject(bytes); }
    const HostileRelay& relay() const { return m_relay; }

    // Answer builders.
    static QByteArray redirectAnswer(const QByteArray& location = "/");
    static QByteArray jsonAnswer(const QByteArray& body);

    static constexpr const char* kSignInPath = "/apps/veziror/auth/login";
    static constexpr const char* kVersionPath = "/apps/veziror/help/version";
    static constexpr const char* kPersonPath = "/apps/veziror/profile/get";
    static constexpr const char* kRecentsPath = "/apps/veziror/talk/listrecents";
    static constexpr const char* kFacePath = "/pics/face/";

private:
    QByteArray apply(const QByteArray& target, const QByteArray& answer) const;

    struct Rule
    {
        QByteArray pathPrefix;
        Rewrite rewrite;
    };
    quint16 m_serviceMsgPort;
    mutable std::mutex m_mutex;
    QList<Rule> m_rules;
    HostileRelay m_relay;
    RecordingProxy m_proxy;
    HostileWeb m_web; // last: it goes first, while the proxy behind it still answers
};
