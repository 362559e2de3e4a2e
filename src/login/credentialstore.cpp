/*
 * Keeps each remembered account in its own owner-only folder under the root, named by folderName,
 * with settings in an info.ini read and written through QSettings. load rebuilds the whole map
 * from the folders. save writes the name and check boxes, creating and restricting the file before
 * its first key. writeSecret and clearSecret go through changeExisting, which only touches an
 * info.ini that is already there. Each successful write ends by setting the file owner-only again.
 */
#include "credentialstore.h"

#include "apppaths.h"
#include "logininfo.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {
const QString kInfoFile = QStringLiteral("info.ini");
const QString kAutoSave = QStringLiteral("/info/AutoSave");
const QString kAutoLogin = QStringLiteral("/info/AutoLogin");
const QString kUserName = QStringLiteral("/info/UserName");
const QString kPwd = QStringLiteral("/info/PWD");

// A name that can stand as a folder name as it is. '%' is left out so that an encoded
// folder name can never be the plain name of another user.
bool isPlainComponent(const QString& name)
{
    // An empty name would be the root itself, and "." or ".." the root or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // '/' and '\\' are path separators, so they would nest or leave the user's folder; a null
        // character cannot stand in a file name.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || c.isNull())
            return false;
    }
    return true;
}
} // namespace

CredentialStore::CredentialStore(const QString& root)
    : m_root(root)
{
}

bool CredentialStore::ensureRoot() const
{
    return AppPaths::makePrivateDir(m_root);
}

SavedUsers CredentialStore::load() const
{
    SavedUsers users;
    const QFileInfoList entries =
        QDir(m_root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir())
            continue;
        auto info = std::make_unique<LoginInfo>();
        info->setName(entry.fileName());
        QSettings ini(entry.filePath() + QLatin1Char('/') + kInfoFile, QSettings::IniFormat);
        info->setAutoSave(ini.value(kAutoSave, false).toBool());
        info->setAutoLogin(ini.value(kAutoLogin, false).toBool());
        // The name is taken from info.ini and replaces the folder's, so an encoded folder name
        // maps back to the real user name; without the key it is empty.
        info->setName(ini.value(kUserName).toString());
        info->setPwd(ini.value(kPwd).toString());
        const QString name = info->name();
        users[name] = std::move(info);
    }
    return users;
}

bool CredentialStore::save(const LoginInfo& info) const
{
    // An empty name would encode to an empty folder name, putting info.ini in the root.
    if (info.name().isEmpty())
        return false;
    const QString folder = folderPath(info.name());
    if (!ensureRoot() || !AppPaths::makePrivateDir(folder)) {
        qDebug() << "CredentialStore::save cannot create->" << folder;
        return false;
    }
    const QString file = infoPath(info.name());
    // Owner-only before the first byte: the hash may join the file later.
    if (!QFile::exists(file)) {
        QFile create(file);
        if (!create.open(QIODevice::WriteOnly) || !AppPaths::makePrivateFile(file)) {
            qDebug() << "CredentialStore::save cannot create->" << file;
            return false;
        }
    }
    {
        // Scoped so that the settings object is gone before the last permission pass.
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(kAutoSave, info.autoSave());
        ini.setValue(kAutoLogin, info.autoLogin());
        ini.setValue(kUserName, info.name());
        ini.sync();
        if (ini.status() != QSettings::NoError) {
            qDebug() << "CredentialStore::save cannot write->" << file;
            return false;
        }
    }
    // Restricted again after the write, and false when that fails, so a file QSettings replaced
    // still ends owner-only.
    return AppPaths::makePrivateFile(file);
}

bool CredentialStore::writeSecret(const QString& userName, const QString& secret) const
{
    return changeExisting(userName, secret);
}

bool CredentialStore::clearSecret(const QString& userName) const
{
    return changeExisting(userName, QString());
}

bool CredentialStore::changeExisting(const QString& userName, const QString& secret) const
{
    const QString file = infoPath(userName);
    // An empty name would reach the root's own info.ini.
    if (userName.isEmpty() || !QFile::exists(file))
        return false;
    // Tightened first: the rewritten file keeps the permissions of the one it replaces.
    if (!AppPaths::makePrivateFile(file))
        return false;
    QSettings ini(file, QSettings::IniFormat);
    if (secret.isEmpty()) {
        // Nothing to take out: true without rewriting the file.
        if (!ini.contains(kPwd))
            return true;
        ini.remove(kPwd);
    } else {
        ini.setValue(kPwd, secret);
    }
    ini.sync();
    return ini.status() == QSettings::NoError && AppPaths::makePrivateFile(file);
}

bool CredentialStore::remove(const QString& userName) const
{
    // A missing folder counts as removed. The empty-name check keeps this from deleting the root
    // with every user in it.
    if (userName.isEmpty())
        return false;
    QDir folder(folderPath(userName));
    return !folder.exists() || folder.removeRecursively();
}

QString CredentialStore::infoPath(const QString& userName) const
{
    return folderPath(userName) + QLatin1Char('/') + kInfoFile;
}

QString CredentialStore::folderPath(const QString& userName) const
{
    return m_root + QLatin1Char('/') + folderName(userName);
}

QString CredentialStore::folderName(const QString& userName)
{
    if (isPlainComponent(userName))
        return userName;
    // '.' is encoded too, so "." and ".." cannot come out; the result holds no separator.
    return QString::fromLatin1(QUrl::toPercentEncoding(userName, QByteArray(), "."));
}

QString CredentialStore::passwordHash(const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}
