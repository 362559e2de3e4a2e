#pragma once

#include "versioninfo.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Compares the installed version with the one the web service offers, downloads the
// installer into the data root and starts it. An offer is downloaded only when the
// publisher's signature over its version and digest holds with the configured key, and the
// file is made executable and started only when its SHA-256 then matches that digest.
// Starting the installer ends the program so that it can be replaced.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    enum DownloadResult {
        InstallerStarted, // digest matched, installer started; the program ends
        StartFailed,      // digest matched, installer not startable; the program ends all the same
        DigestMismatch,   // missing or different digest: file kept, not started, user told
        DownloadFailed,   // network, server or file error: nothing kept, nothing started
        NoUpdateKey,      // no publisher key configured: nothing downloaded, user told
        SignatureInvalid, // signature missing or not the publisher's: nothing downloaded, user told
    };
    Q_ENUM(DownloadResult)

    // Starts a program detached; true when it runs.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;
    // Ends the program's event loop.
    using Quitter = std::function<void()>;

    // Where the installer records the installed version, and the version assumed without it.
    static const QString versionKey;
    static const QString versionName;
    static const QString builtinVersion;

    explicit UpdateManager(QObject* parent = nullptr);
    ~UpdateManager() override;

    // Created on first use; null once destroy() has run (the process is ending).
    static UpdateManager* instance();
    static void destroy();
    // Tests: forget the instance, so that the next instance() builds a fresh one.
    static void reset();
    // The version record's version, or empty text when there is no manager.
    static QString currentVersion();

    // Numeric comparison of dotted versions: negative, zero or positive as a sorts before,
    // with or after b. Missing parts count as 0 (1.0 == 1.0.0) and a leading "v" is ignored.
    // A text that is not a version sorts before every version; two such texts are equal.
    static int compareVersions(const QString& a, const QString& b);
    static bool isVersion(const QString& text);
    // Lower-case hex SHA-256 of the file's bytes; empty when it cannot be read.
    static QString fileSha256(const QString& path);
    // True only for a 64-digit hex digest (either case) equal to the file's.
    static bool digestMatches(const QString& path, const QString& expectedHex);

    // Asks the web service for its version; true when it is newer than the installed one.
    // Blocks on the network: only for start-up, before any window exists.
    bool checked();
    // The same question off the GUI thread; checkedSig gives what checked() would answer.
    // A call while a check is under way joins it.
    void check();
    bool isChecking() const { return m_checking; }
    VersionInfo* versionInfo() { return &m_versionInfo; }
    QString localVersion() const { return m_localVersion; }
    // Records the version record's version as the installed one.
    void saveVersion();

    static QString installerName();
    QString installerPath() const;
    QString partialPath() const;
    // "http://" + host + "/apps/veziror/help/getupgrade?appkey=" + key.
    QUrl downloadUrl() const;

    // True when the offer on record is signed with the publisher's key (UpdateKey); otherwise
    // `why` (when given) says NoUpdateKey or SignatureInvalid.
    bool offerVerified(DownloadResult* why = nullptr) const;
    // Starts the download; false when one is running, the file cannot be created, or the offer
    // is not verified (then downloadDoneSig has already told why).
    bool startDownload();
    bool isDownloading() const { return !m_reply.isNull(); }
    // After a DigestMismatch: true when the version answer carried no digest at all.
    bool digestMissing() const { return m_digestMissing; }

    void setStarter(const Starter& starter);
    void setQuitter(const Quitter& quitter);

Q_SIGNALS:
    // True when an update is on offer.
    void checkedSig(bool updateOffered);
    // The announced size, -1 when the server gives none.
    void downloadHeaderSig(qint64 contentLength);
    // Bytes stored so far, and the announced size (-1 when unknown).
    void downloadProgressSig(qint64 done, qint64 total);
    // A DownloadResult: once the installer was started (or could not be), kept unstarted, or
    // refused before any download.
    void downloadDoneSig(int result);

private:
    static QString installedVersion();
    // Takes the record as the version request left it (unchanged when it failed) and decides
    // whether an update is on offer; the one copy of that decision.
    bool decide(const QString& localVersion, const VersionInfo& answered);
    void readSlot();
    void finishSlot();
    // Verifies and starts the finished download; returns how it ended.
    DownloadResult install();

    VersionInfo m_versionInfo;
    // The verified offer being downloaded; a later check cannot change what is installed.
    VersionInfo m_offer;
    QString m_localVersion;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    bool m_writeFailed = false;
    bool m_digestMissing = false;
    bool m_checking = false;
    qint64 m_received = 0;
    qint64 m_total = -1; // from Content-Length; -1 while unknown
    Starter m_starter;
    Quitter m_quitter;
};
