/*
 * Decides whether an update is on offer and carries it from download to a started installer. A
 * check, blocking in checked() or on a worker in check(), fills a copy of the version record, and
 * only decide() writes it back, together with the local version read from the registry.
 * startDownload() refuses an offer whose signature does not verify, keeps a copy of it in m_offer,
 * and streams the reply into a .part file through readSlot(). finishSlot() then hands a complete
 * file to install(), which renames it, checks its digest against that copy, records the version
 * and starts it through m_starter. The single instance is built on first use and deleted by a Qt
 * post routine.
 */
#include "updatemanager.h"

#include "apppaths.h"
#include "registry.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "servicesettings.h"
#include "updatesignature.h"
#include "webtask.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <optional>

// Read by installedVersion(), and written by saveVersion() and install().
const QString UpdateManager::versionKey = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\veredod");
const QString UpdateManager::versionName = QStringLiteral("version");
// Stored as the installed version by decide() when the registry holds none.
const QString UpdateManager::builtinVersion = QStringLiteral("2.0.0");

namespace {
UpdateManager* g_instance = nullptr;
// Set by destroy(), so instance() does not build a new manager once the process is ending; reset()
// clears it again.
bool g_destroyed = false;

// The numeric parts of a version without leading zeros, or nothing when the text is not one.
std::optional<QStringList> versionParts(const QString& text)
{
    // Example: " v01.2.0 " is trimmed and loses its v, becoming "01.2.0", which splits into 01, 2
    // and 0 and yields 1, 2, 0. "1..2", "1.a", "v" and "" give nothing.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        t.remove(0, 1);
    if (t.isEmpty())
        return std::nullopt;
    QStringList parts = t.split(QLatin1Char('.'));
    for (QString& part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        qsizetype zeros = 0;
        // Stops one digit short of the end, so an all-zero part such as "000" keeps a single "0"
        // instead of becoming empty.
        while (zeros < part.size() - 1 && part.at(zeros) == QLatin1Char('0'))
            ++zeros;
        part.remove(0, zeros);
    }
    return parts;
}

// Digit strings of any length, so that no part can overflow.
int compareNumbers(const QString& a, const QString& b)
{
    // Without leading zeros, the longer digit string is the larger number, so "10" beats "9" on
    // length alone. Equal lengths compare character by character, which for digits is numeric
    // order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace

// The default starter and quitter act on the real process; setStarter() and setQuitter() replace
// them.
UpdateManager::UpdateManager(QObject* parent)
    : QObject(parent)
    , m_starter([](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    })
    , m_quitter([] {
        QCoreApplication::exit(0);
        // A start-up dialog runs before the main loop; once that loop runs it ends too.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    })
{
}

UpdateManager::~UpdateManager()
{
    // m_reply is a QPointer, so it is null once the reply is gone. Disconnecting first keeps the
    // finished signal that abort() raises from reaching finishSlot() on a manager that is being
    // destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        // An unfinished download is never kept.
        m_file.close();
        QFile::remove(partialPath());
    }
}

UpdateManager* UpdateManager::instance()
{
    if (!g_instance && !g_destroyed) {
        g_instance = new UpdateManager;
        static bool atExit = false;
        // The post routine is registered once per process, even when reset() lets a later call
        // build a fresh instance.
        if (!atExit) {
            qAddPostRoutine(&UpdateManager::destroy);
            atExit = true;
        }
    }
    return g_instance;
}

void UpdateManager::destroy()
{
    delete g_instance;
    g_instance = nullptr;
    g_destroyed = true;
}

void UpdateManager::reset()
{
    delete g_instance;
    g_instance = nullptr;
    g_destroyed = false;
}

QString UpdateManager::currentVersion()
{
    UpdateManager* manager = instance();
    return manager ? manager->m_versionInfo.version() : QString();
}

int UpdateManager::compareVersions(const QString& a, const QString& b)
{
    const std::optional<QStringList> pa = versionParts(a);
    const std::optional<QStringList> pb = versionParts(b);
    // When exactly one side is a version, that side is the larger, giving 1 or -1; two
    // non-versions give 0. Example: compareVersions("x", "1.0") is 0 - 1 = -1.
    if (!pa || !pb)
        return (pa ? 1 : 0) - (pb ? 1 : 0);
    const QString zero = QStringLiteral("0");
    // Parts missing on the shorter side read as "0". Example: 1.0 against 1.0.0 compares 1/1, 0/0
    // and 0/0 and returns 0, while 1.2 against 1.10 returns -1 at the second part.
    for (qsizetype i = 0; i < qMax(pa->size(), pb->size()); ++i) {
        const int c = compareNumbers(pa->value(i, zero), pb->value(i, zero));
        if (c != 0)
            return c;
    }
    return 0;
}

bool UpdateManager::isVersion(const QString& text)
{
    return versionParts(text).has_value();
}

QString UpdateManager::fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole device, and a read error gives empty text, just as a file that
    // cannot be opened does.
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool UpdateManager::digestMatches(const QString& path, const QString& expectedHex)
{
    // After trimming, the expected digest must be exactly 64 hex digits. It is lowered to match
    // the lower-case hex of fileSha256(), and an empty actual digest never matches.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString expected = expectedHex.trimmed();
    if (!hex.match(expected).hasMatch())
        return false;
    const QString actual = fileSha256(path);
    return !actual.isEmpty() && actual == expected.toLower();
}

QString UpdateManager::installedVersion()
{
    return Registry::value(versionKey, versionName).toString();
}

bool UpdateManager::checked()
{
    const QString local = installedVersion();
    // Works on a copy, as check() does, so the record changes only through decide().
    VersionInfo answered = m_versionInfo;
    RequestManager::instance()->getVersion(&answered);
    return decide(local, answered);
}

void UpdateManager::check()
{
    // Only one request runs at a time; its checkedSig answers every caller that is waiting.
    if (m_checking)
        return;
    m_checking = true;
    const QString local = installedVersion();
    // The worker fills a copy; the record changes only on this thread.
    auto answered = std::make_shared<VersionInfo>(m_versionInfo);
    // The request's boolean result is not used: a failed request leaves the copy as it was, and
    // decide() handles that case.
    WebTask::run(
        this, [answered](RequestManager& manager) { return manager.getVersion(answered.get()); },
        [this, local, answered](bool) {
            m_checking = false;
            Q_EMIT checkedSig(decide(local, *answered));
        });
}

bool UpdateManager::decide(const QString& localVersion, const VersionInfo& answered)
{
    m_localVersion = localVersion;
    // A failed request left the record as it was: empty at first, so nothing is offered.
    m_versionInfo = answered;
    qDebug() << "UpdateManager::checked->version:" << m_localVersion;

    // With no installed version on record, nothing is offered. The built-in version goes on the
    // record and is saved as installed, so later checks compare against it.
    if (m_localVersion.isEmpty()) {
        qDebug() << "UpdateManager::checked->service:" << m_versionInfo.version()
                 << m_versionInfo.summary();
        m_versionInfo.setVersion(builtinVersion);
        saveVersion();
        return false;
    }
    // Only a strictly newer offer is an update. Example: local 2.0.0 and offered 2.0.1 return true
    // and leave 2.0.1 on the record for the dialog. An offered text that is not a version sorts
    // below any valid local version, so it is not offered. Otherwise the record shows the local
    // version.
    if (compareVersions(m_localVersion, m_versionInfo.version()) < 0)
        return true;
    m_versionInfo.setVersion(m_localVersion);
    return false;
}

void UpdateManager::saveVersion()
{
    Registry::setValue(versionKey, versionName, m_versionInfo.version());
}

QString UpdateManager::installerName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("update.exe");
#else
    return QStringLiteral("update");
#endif
}

QString UpdateManager::installerPath() const
{
    return AppPaths::dataFile(installerName());
}

QString UpdateManager::partialPath() const
{
    // The temporary name sits beside the installer, so install() can rename it in place.
    return installerPath() + QStringLiteral(".part");
}

QUrl UpdateManager::downloadUrl() const
{
    QUrl url(QStringLiteral("http://") + RestRequest::host() +
             QStringLiteral("/apps/veziror/help/getupgrade"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("appkey"), RequestManager::instance()->appkey());
    url.setQuery(query);
    return url;
}

void UpdateManager::setStarter(const Starter& starter)
{
    m_starter = starter;
}

void UpdateManager::setQuitter(const Quitter& quitter)
{
    m_quitter = quitter;
}

bool UpdateManager::offerVerified(DownloadResult* why) const
{
    const QString key = ServiceSettings::current().updateKey;
    // Starts as SignatureInvalid, so any failure with a key present reports that. An empty
    // UpdateKey skips verification and reports NoUpdateKey.
    DownloadResult refusal = SignatureInvalid;
    bool verified = false;
    if (key.isEmpty())
        refusal = NoUpdateKey;
    else
        verified = UpdateSignature::verify(key, m_versionInfo.version(), m_versionInfo.sha256(),
                                           m_versionInfo.signature());
    if (!verified && why)
        *why = refusal;
    return verified;
}

bool UpdateManager::startDownload()
{
    // A second start while a reply exists is refused without any signal.
    if (isDownloading())
        return false;
    // Before a single byte: an unsigned offer may name any file, and the digest beside it
    // comes from the same server.
    DownloadResult refusal = SignatureInvalid;
    if (!offerVerified(&refusal)) {
        qWarning() << "update offer not verified, not downloaded:" << m_versionInfo.version()
                   << (refusal == NoUpdateKey ? "no UpdateKey" : "bad signature");
        Q_EMIT downloadDoneSig(refusal);
        return false;
    }
    // Copied only after verification, so install() checks the digest and records the version that
    // were signed, whatever a later check writes into m_versionInfo.
    m_offer = m_versionInfo;
    const QUrl url = downloadUrl();
    qDebug() << "download:" << url.toString();

    // The bytes arrive under a temporary name, so a broken download never poses as the
    // installer.
    m_file.setFileName(partialPath());
    // This failure emits no downloadDoneSig; the caller learns of it only from the false return.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << "create download file failure.";
        return false;
    }
    // Reset for each download; m_total stays -1 until a Content-Length arrives.
    m_writeFailed = false;
    m_received = 0;
    m_total = -1;

    // Created once, owned by the manager and reused by later downloads.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-msdownload"));
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        // Guards against a reply that is already gone; a missing Content-Length reports -1.
        if (!m_reply)
            return;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_total = length.isValid() ? length.toLongLong() : -1;
        Q_EMIT downloadHeaderSig(m_total);
    });
    // Progress follows every arrival: QNetworkReply's own signal is throttled and stays
    // silent while a slow server pauses.
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateManager::readSlot);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateManager::finishSlot);
    return true;
}

void UpdateManager::readSlot()
{
    // After a write failure, further data is dropped. The abort leads to finished, and
    // finishSlot() then removes the partial file.
    if (!m_reply || m_writeFailed)
        return;
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    // A short write counts as a failure, so the .part file never holds a cut-off stream.
    if (m_file.write(bytes) != bytes.size()) {
        qDebug() << "download write failure:" << m_file.errorString();
        m_writeFailed = true;
        m_reply->abort();
        return;
    }
    m_received += bytes.size();
    Q_EMIT downloadProgressSig(m_received, m_total);
}

void UpdateManager::finishSlot()
{
    // Drains any bytes still buffered before the reply's outcome is judged.
    readSlot();
    QNetworkReply* reply = m_reply;
    // Clearing m_reply first makes isDownloading() false before any signal goes out, and a
    // repeated call finds nothing to do.
    m_reply.clear();
    if (!reply)
        return;
    reply->deleteLater();

    // A missing status reads as 0 and fails the status check, alongside network errors, write
    // failures and a failed flush.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool flushed = m_file.flush();
    m_file.close();
    const bool failed =
        reply->error() != QNetworkReply::NoError || status != 200 || m_writeFailed || !flushed;
    if (failed) {
        qDebug() << "download failure:" << status << reply->errorString();
        QFile::remove(partialPath());
        Q_EMIT downloadDoneSig(DownloadFailed);
        return;
    }
    const DownloadResult result = install();
    // DigestMismatch and a failed rename leave the program running; a verified file ends it
    // whether or not its installer could be started.
    if (result == InstallerStarted || result == StartFailed)
        m_quitter();
}

UpdateManager::DownloadResult UpdateManager::install()
{
    const QString path = installerPath();
    // Any earlier installer is removed so the rename can take its name.
    QFile::remove(path);
    if (!QFile::rename(partialPath(), path)) {
        qDebug() << "rename download failure:" << path;
        QFile::remove(partialPath());
        Q_EMIT downloadDoneSig(DownloadFailed);
        return DownloadFailed;
    }

    // The digest the publisher signed, not whatever the record says by now.
    const QString expected = m_offer.sha256().trimmed();
    if (!digestMatches(path, expected)) {
        qWarning() << "installer digest mismatch, not started:" << path;
        // An empty signed digest fails digestMatches() on its pattern; this flag lets the dialog
        // tell that case apart. The file stays on disk.
        m_digestMissing = expected.isEmpty();
        Q_EMIT downloadDoneSig(DigestMismatch);
        return DigestMismatch;
    }

    // The signed version is recorded as installed before the installer starts, and stays recorded
    // even if the start fails.
    Registry::setValue(versionKey, versionName, m_offer.version());
#ifndef Q_OS_WIN
    // Owner read, write and execute only; every other permission bit is cleared.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
    const bool started = m_starter(QDir::toNativeSeparators(path), QStringList());
    if (started)
        qDebug() << "executeUpdateApp update success";
    else
        qCritical() << "executeUpdateApp update failure";
    const DownloadResult result = started ? InstallerStarted : StartFailed;
    Q_EMIT downloadDoneSig(result);
    return result;
}
