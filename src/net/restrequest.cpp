/*
 * Base of every service request. makeUrl calls initPath and builds an http URL from the shared
 * host and a path under /apps/veziror/. makeParams calls initParams and writes the parameter maps
 * as form text or, with paramFormat 1, as a JSON object. parse accepts only valid JSON before
 * handing it to analyze. The host is process-wide and guarded by a mutex, so requests on any
 * thread can read it.
 */
#include "restrequest.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QStringList>

namespace {
QMutex g_hostMutex;
QString g_host;
} // namespace

RestRequest::RestRequest(QObject* parent)
    : QObject(parent)
{
}

RestRequest::~RestRequest() = default;

QString RestRequest::defaultHost()
{
    return QStringLiteral("127.0.0.1:18090");
}

void RestRequest::setHost(const QString& host)
{
    QMutexLocker lock(&g_hostMutex);
    g_host = host.trimmed();
}

QString RestRequest::host()
{
    QMutexLocker lock(&g_hostMutex);
    // A host never set, or set to whitespace only, falls back to defaultHost().
    return g_host.isEmpty() ? defaultHost() : g_host;
}

QUrl RestRequest::makeUrl()
{
    // Cleared first because the path gets prefixed below; a request whose initPath does nothing
    // would otherwise keep the previous, already prefixed path.
    m_path.clear();
    initPath();
    // The host may carry a port; let QUrl split it (and keep IPv6 brackets right).
    const QUrl service(QStringLiteral("http://") + host());
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(service.host());
    if (service.port() != -1)
        url.setPort(service.port());
    m_path = QStringLiteral("/apps/veziror/") + m_path;
    url.setPath(m_path);
    m_url = url;
    return m_url;
}

QByteArray RestRequest::jsonQuoted(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    // Works on UTF-8 bytes, so bytes of 0x80 and above pass unchanged and multibyte characters
    // stay intact.
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray RestRequest::makeParams()
{
    initParams();
    // Raw values are pasted unquoted, so each must already be valid JSON text. The form branch
    // below ignores m_rawParams and leaves escaping to the query encoder.
    if (m_paramFormat == 1) {
        QList<QByteArray> members;
        for (auto it = m_stringParams.cbegin(); it != m_stringParams.cend(); ++it)
            members.append(jsonQuoted(it.key()) + ':' + jsonQuoted(it.value()));
        for (auto it = m_rawParams.cbegin(); it != m_rawParams.cend(); ++it)
            members.append(jsonQuoted(it.key()) + ':' + it.value().toUtf8());
        return '{' + members.join(',') + '}';
    }
    QStringList pairs;
    for (auto it = m_stringParams.cbegin(); it != m_stringParams.cend(); ++it)
        pairs.append(it.key() + QLatin1Char('=') + it.value());
    return pairs.join(QLatin1Char('&')).toUtf8();
}

bool RestRequest::parse(const QString& answer)
{
    // An empty answer or a JSON parse error fails here, before analyze runs.
    if (answer.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    return analyze(doc.toVariant());
}

void RestRequest::initPath() {}

void RestRequest::initParams() {}

// The default accepts any valid JSON, so a request that does not override analyze succeeds on any
// parsable answer.
bool RestRequest::analyze(const QVariant& answer)
{
    Q_UNUSED(answer)
    return true;
}
