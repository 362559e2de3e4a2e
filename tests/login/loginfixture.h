#pragma once

#include "apppaths.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QString>
#include <QStringList>

// What the sign-in tests share: remembered accounts written as a version before this one
// wrote them, a look through every file for a secret, and the log as lines to search.
namespace LoginFixture {

// A user folder under UserData with its info.ini; an empty pwd writes no hash.
inline bool writeSavedUser(const QString& folder, const QString& name, bool autoSave,
                           bool autoLogin, const QString& pwd)
{
    const QString dir = AppPaths::userDataDir() + QLatin1Char('/') + folder;
    if (!QDir().mkpath(dir))
        return false;
    QSettings ini(dir + QStringLiteral("/info.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/info/AutoSave"), autoSave);
    ini.setValue(QStringLiteral("/info/AutoLogin"), autoLogin);
    ini.setValue(QStringLiteral("/info/UserName"), name);
    if (!pwd.isEmpty())
        ini.setValue(QStringLiteral("/info/PWD"), pwd);
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// The files below root that hold any of the byte strings.
inline QStringList filesContaining(const QString& root, const QList<QByteArray>& needles)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray& needle : needles) {
            if (bytes.contains(needle)) {
                found.append(file.fileName());
                break;
            }
        }
    }
    return found;
}

// A password hash in every form a file might keep it, and the password it stands for.
inline QList<QByteArray> secretForms(const QString& password, const QString& hash)
{
    const QByteArray raw = QByteArray::fromHex(hash.toLatin1());
    QList<QByteArray> forms = {hash.toLatin1(), hash.toUpper().toLatin1(), raw, raw.toBase64(),
                               hash.toLatin1().toBase64()};
    if (!password.isEmpty())
        forms.append(password.toUtf8());
    return forms;
}

// Every message of the process while it lives, from any thread, also passed on as before.
class CapturedLog
{
public:
    CapturedLog()
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }
    // The lines that hold any of the strings.
    QStringList linesWith(const QList<QByteArray>& needles) const
    {
        QStringList found;
        for (const QString& line : lines()) {
            for (const QByteArray& needle : needles) {
                if (line.toUtf8().contains(needle)) {
                    found.append(line);
                    break;
                }
            }
        }
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (CapturedLog* self = s_self) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(text);
        }
        if (s_self && s_self->m_previous)
            s_self->m_previous(type, context, text);
    }

    static inline CapturedLog* s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace LoginFixture
