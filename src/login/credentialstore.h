#pragma once

#include <QString>

#include <map>
#include <memory>

class LoginInfo;

// Remembered accounts, keyed by user name (ascending, as the name box lists them).
using SavedUsers = std::map<QString, std::unique_ptr<LoginInfo>>;

// The accounts that signed in on this computer: one folder per user under UserData, each
// with an info.ini. Folders are owner-only (0700) and the files too (0600), since info.ini
// holds the password hash when no keyring keeps it (SecretStore), and did so in older versions.
class CredentialStore
{
public:
    explicit CredentialStore(const QString& root);

    QString root() const { return m_root; }

    // Creates the UserData folder when it is missing and restricts it to its owner.
    bool ensureRoot() const;
    // Reads every user folder, with the hash of those whose info.ini still holds one. A folder
    // without info.ini gives a record with both flags off, no hash and an empty name; a later
    // folder of the same name replaces an earlier one.
    SavedUsers load() const;
    // Writes what is not secret of the record (the name and the two check boxes) to its
    // info.ini; the hash is SecretStore's. False for an empty name or when nothing could be
    // written.
    bool save(const LoginInfo& info) const;
    // The hash in a user's existing info.ini: written, or taken out. False when the user has
    // no info.ini (a removed account stays removed) or it cannot be written.
    bool writeSecret(const QString& userName, const QString& secret) const;
    bool clearSecret(const QString& userName) const;
    // Removes a user's folder with its info.ini.
    bool remove(const QString& userName) const;

    // The folder of a user: the name itself when it is one plain path component, otherwise
    // a percent-encoded form of it that still is one.
    QString folderPath(const QString& userName) const;
    static QString folderName(const QString& userName);

    // MD5 of the password's UTF-8 bytes as 32 lower-case hexadecimal digits.
    static QString passwordHash(const QString& password);

private:
    QString infoPath(const QString& userName) const;
    // Writes the file under the user's folder, owner-only; false when it is missing.
    bool changeExisting(const QString& userName, const QString& secret) const;

    QString m_root;
};
