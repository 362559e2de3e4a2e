#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Downloads over Qt's HTTP client: faces straight to the face folder, girl photos through
// memory into the girls folder, and pages into memory for processReply().
//
// Only http and https addresses are fetched, and only their host, port and path: query,
// fragment and user info are dropped. A download larger than maxDownloadBytes() is
// refused, and one that transfers nothing for transferTimeout() ms ends as a failure.
// Files appear under their final name only once complete: a failed download leaves no
// partial file behind (and keeps a face that was already there).
//
// Downloaders for a picture or face (getFace, getPicture) are created with new and delete
// themselves after finish(): finish(-1) first when the download failed, then finish(id).
// A picture that arrived and decoded is also handed over in memory by pictureSig(), just
// before finish(id), so that nobody needs to read the stored copy back.
class HttpGet : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxDownloadBytes = 32 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 20000;

    explicit HttpGet(QObject* parent = nullptr);
    ~HttpGet() override;

    // To the face folder under the user id in decimal. False, and nothing fetched, when the
    // address is not http(s) or the file cannot be written.
    bool getFace(const QUrl& url, qint64 userid);
    // Into memory, then stored as a BMP in the girls folder under the id; with `scale` the
    // picture is first resized to its width by two thirds of its width.
    bool getPicture(const QUrl& url, qint64 id, bool scale);
    // Into memory. With `wait` a local event loop runs until the download ends, and the
    // result is processReply()'s (false when the download failed). Without it the call
    // returns at once and processReply() runs before doneSig().
    bool request(const QUrl& url, bool wait);

    bool hasError() const { return m_error; }
    QString errorString() const { return m_errorString; }

    // The address actually fetched for `url`: empty when it is not http(s) with a host.
    static QUrl downloadUrl(const QUrl& url);

    // Tests shorten these; the defaults are the constants above.
    static void setTransferTimeout(int msecs);
    static int transferTimeout();
    static void setMaxDownloadBytes(qint64 bytes);
    static qint64 maxDownloadBytes();

Q_SIGNALS:
    void finish(qint64 userid);
    void pictureSig(qint64 id, const QImage& picture);
    void doneSig();

protected:
    virtual bool processReply(const QByteArray& data);
    // The address given to the last download, as given.
    QUrl requestUrl() const { return m_url; }

public Q_SLOTS:
    virtual void httpdone(bool error);

private:
    bool start(const QUrl& url);
    void readSome();
    void checkDeclaredSize();
    void replyFinished();
    void fail(const QString& why);
    QImage storePicture();

    QNetworkAccessManager* m_access = nullptr;
    QNetworkReply* m_reply = nullptr;
    QUrl m_url;
    QByteArray m_buffer;
    qint64 m_id = -1;
    std::unique_ptr<QSaveFile> m_file;
    bool m_scale = false;
    bool m_error = false;
    bool m_waiting = false;
    qint64 m_received = 0;
    QString m_errorString;
};
