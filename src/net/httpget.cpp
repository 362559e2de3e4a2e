/*
 * Runs one HTTP GET at a time per object. start() checks and trims the address, then readSome()
 * counts bytes against the cap while streaming them to the face file or to memory. replyFinished()
 * checks the outcome, and httpdone() decides what follows. Picture and face downloads (m_id set)
 * store their result, emit finish and delete themselves. Page downloads end with processReply()
 * and doneSig(), or leave processReply() to request() when it waits. fail() marks the error once
 * and aborts, so every failure takes the same finished path.
 */
#include "httpget.h"

#include "facemanager.h"
#include "safepicture.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>

#include <atomic>

namespace {
// Atomic, since downloaders on other threads read these limits while a test may change them.
std::atomic<int> g_transferTimeout{HttpGet::kTransferTimeoutMs};
std::atomic<qint64> g_maxBytes{HttpGet::kMaxDownloadBytes};

// Downloads on the application's thread share one client (and its connection threads);
// a downloader on another thread gets one of its own.
QNetworkAccessManager* sharedAccess()
{
    static QNetworkAccessManager* access = nullptr;
    if (!access) {
        access = new QNetworkAccessManager(QCoreApplication::instance());
        // Forgets the client when the application deletes it, so a later call makes a new one
        // rather than using a dead pointer.
        QObject::connect(access, &QObject::destroyed, [] { access = nullptr; });
    }
    return access;
}
} // namespace

HttpGet::HttpGet(QObject* parent)
    : QObject(parent)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or off its thread, the downloader gets a client of its own,
    // owned by this object.
    if (app && QThread::currentThread() == app->thread())
        m_access = sharedAccess();
    else
        m_access = new QNetworkAccessManager(this);
}

HttpGet::~HttpGet()
{
    if (m_reply) {
        // Disconnected first, so abort() cannot call replyFinished() on an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // Discards the temporary face file; a face already stored keeps its old content.
    if (m_file)
        m_file->cancelWriting();
}

void HttpGet::setTransferTimeout(int msecs)
{
    g_transferTimeout = msecs;
}

int HttpGet::transferTimeout()
{
    return g_transferTimeout;
}

void HttpGet::setMaxDownloadBytes(qint64 bytes)
{
    g_maxBytes = bytes;
}

qint64 HttpGet::maxDownloadBytes()
{
    return g_maxBytes;
}

QUrl HttpGet::downloadUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

bool HttpGet::getFace(const QUrl& url, qint64 userid)
{
    if (m_reply || downloadUrl(url).isEmpty())
        return false;
    // The target is opened before the transfer starts, so a folder that cannot be written fails at
    // once with nothing fetched.
    auto file =
        std::make_unique<QSaveFile>(FaceManager::instance()->faceDir() + QString::number(userid));
    if (!file->open(QIODevice::WriteOnly))
        return false;
    m_file = std::move(file);
    m_id = userid;
    return start(url);
}

bool HttpGet::getPicture(const QUrl& url, qint64 id, bool scale)
{
    // A busy downloader refuses a second address rather than overwrite the running one.
    if (m_reply || downloadUrl(url).isEmpty())
        return false;
    m_id = id;
    m_scale = scale;
    return start(url);
}

bool HttpGet::request(const QUrl& url, bool wait)
{
    if (m_reply || !start(url))
        return false;
    if (!wait)
        return true;
    // Tells httpdone() not to run processReply(), so it runs once, below, after the loop.
    m_waiting = true;
    QEventLoop loop;
    connect(this, &HttpGet::doneSig, &loop, &QEventLoop::quit);
    // User input is kept out, so the interface cannot start more work while this call waits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_waiting = false;
    if (m_error)
        return false;
    return processReply(m_buffer);
}

bool HttpGet::start(const QUrl& url)
{
    const QUrl target = downloadUrl(url);
    if (target.isEmpty())
        return false;
    m_url = url;
    // State from an earlier download is reset, so one object can fetch several pages in turn.
    m_buffer.clear();
    m_received = 0;
    m_error = false;
    m_errorString.clear();
    QNetworkRequest request(target);
    request.setTransferTimeout(transferTimeout());
    // Redirects that would leave https for http are not followed, and at most 5 are taken.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Pictures gain nothing from compression, and plain bytes keep the size cap exact.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = m_access->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpGet::checkDeclaredSize);
    connect(m_reply, &QIODevice::readyRead, this, &HttpGet::readSome);
    connect(m_reply, &QNetworkReply::finished, this, &HttpGet::replyFinished);
    return true;
}

void HttpGet::checkDeclaredSize()
{
    bool known = false;
    const qint64 declared =
        m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // e.g. with the default cap of 33554432 bytes, a declared 40000000 aborts before any body
    // arrives; an absent header lets the transfer run.
    if (known && declared > maxDownloadBytes())
        fail(QStringLiteral("declared size over the cap"));
}

void HttpGet::readSome()
{
    // After fail() or once the reply is closed, further data is ignored.
    if (!m_reply || m_error || !m_reply->isOpen())
        return;
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    // Counted per chunk, e.g. a cap of 1000 with chunks of 600 and 500 fails on the second chunk.
    if (m_received > maxDownloadBytes()) {
        fail(QStringLiteral("download over the size cap"));
        return;
    }
    if (m_file) {
        if (m_file->write(chunk) != chunk.size())
            fail(QStringLiteral("cannot write the face file"));
    } else {
        m_buffer += chunk;
    }
}

// Ends the transfer at once; replyFinished() then reports the failure.
void HttpGet::fail(const QString& why)
{
    // Only the first reason is kept; the abort it causes must not overwrite it.
    if (m_error)
        return;
    m_error = true;
    m_errorString = why;
    if (m_reply)
        m_reply->abort();
}

void HttpGet::replyFinished()
{
    // Read before m_reply is cleared, so deleteLater() still has the reply.
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    if (!m_error) {
        // Takes bytes still waiting in the reply, so the length check sees them all.
        readSome();
        bool known = false;
        const qint64 declared =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // A failure from fail() skips these checks and keeps its own reason.
        if (reply->error() != QNetworkReply::NoError) {
            m_error = true;
            m_errorString = reply->errorString();
        } else if (known && m_received != declared) {
            // A connection closed early is not always reported as an error: a picture or
            // face cut short must not be stored as if whole.
            m_error = true;
            m_errorString = QStringLiteral("download cut short");
        }
    }
    // Cleared before httpdone(), so a page downloader can start the next request from its
    // handlers.
    m_reply = nullptr;
    reply->deleteLater();
    httpdone(m_error);
}

bool HttpGet::processReply(const QByteArray& data)
{
    Q_UNUSED(data);
    return true;
}

// Ends every download. A face file is renamed into place only when the transfer succeeded, and
// finish(-1) reports any failure before the per-kind path runs.
void HttpGet::httpdone(bool error)
{
    // Only a complete face takes the final name; a failed one leaves nothing behind.
    if (m_file && !error && !m_file->commit()) {
        error = true;
        m_errorString = QStringLiteral("cannot store the face file");
    }
    if (error) {
        qDebug() << "HttpGet::httpdone->" << m_errorString;
        Q_EMIT finish(-1);
        m_error = true;
    } else {
        m_error = false;
    }

    if (m_id != -1) {
        // A face download leaves its file closed and either stored or discarded before finish().
        if (m_file) {
            if (m_error)
                m_file->cancelWriting();
            m_file.reset();
        } else if (!m_error) {
            // Stored to disk and handed on only after a successful transfer that decodes.
            const QImage picture = storePicture();
            if (!picture.isNull())
                Q_EMIT pictureSig(m_id, picture);
        }
        Q_EMIT finish(m_id);
        // Picture and face downloaders end here and must not be used after finish(m_id).
        deleteLater();
        return;
    }
    // Page downloaders stay alive; processReply() runs here only when request() is not waiting.
    if (!m_waiting && !m_error)
        processReply(m_buffer);
    Q_EMIT doneSig();
}

QImage HttpGet::storePicture()
{
    // Read with limits: a photo that declares an absurd size, or is cut short (a JPEG would
    // show a grey foot), is neither kept nor handed on.
    SafePicture::Verdict verdict = SafePicture::Verdict::Whole;
    // Decoded with the photo limits; a null image means the bytes were cut short or declared an
    // oversized picture.
    QImage image = SafePicture::fromData(m_buffer, SafePicture::kPhoto, &verdict);
    // The bytes are done with; a large download should not stay twice in memory.
    m_buffer = QByteArray();
    if (image.isNull()) {
        qDebug() << "HttpGet::storePicture-> not a whole picture" << m_id << int(verdict);
        return QImage();
    }
    if (m_scale) {
        const int width = image.width();
        // Height is two thirds of the width, rounded down, e.g. width 1000 gives 1000×666.
        image = image.scaled(width, width * 2 / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // "BMP" sends it to the girls folder under the id in decimal; the image is returned even when
    // this save fails.
    FaceManager::instance()->saveImage(image, QString::number(m_id), QStringLiteral("BMP"));
    return image;
}
