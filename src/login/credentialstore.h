#pragma once

#include <QString>

#include <map>
#include <memory>

class LoginInfo;

// Remembered accounts, keyed by user name (ascending, as the name box lists them).
using SavedUsers = std::map<QString, std::unique_ptr<LoginInfo>>;

// The accounts that signed in on this computer: one folder per user under UserData, each
// with an info.ini. Folders are owner-only (0700) and the files too (0600), since info.ini
// may hold a password hash.
class CredentialStore
{
public:
    explicit CredentialStore(const QString& root);

    QString root() const { return m_root; }

    // Creates the UserData folder when it is missing and restricts it to its owner.
    bool ensureRoot() const;
    // Reads every user folder. A folder without info.ini gives a record with both flags
    // off, no hash and an empty name; a later folder of the same name replaces an earlier one.
    SavedUsers load() const;
    // Writes the record's info.ini; the hash goes to disk only when autoSave() is on, and an
    // older hash is removed otherwise. False for an empty name or when nothing could be
    // written.
    bool save(const LoginInfo& info) const;

    // The folder of a user: the name itself when it is one plain path component, otherwise
    // a percent-encoded form of it that still is one.
    QString folderPath(const QString& userName) const;
    static QString folderName(const QString& userName);

    // MD5 of the password's UTF-8 bytes as 32 lower-case hexadecimal digits.
    static QString passwordHash(const QString& password);

private:
    QString m_root;
};
