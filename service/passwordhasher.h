#pragma once

#include <QByteArray>

// Passwords arrive as the client's MD5 hex digest; we keep only a salted PBKDF2 of that digest,
// so a stolen database does not hand out the digest the client would send.
class PasswordHasher
{
public:
    struct Stored
    {
        QByteArray salt;
        QByteArray key;
        int iterations = 0;
    };

    static constexpr int kIterations = 10000;
    static constexpr int kSaltLength = 16;
    static constexpr int kKeyLength = 32;

    // PBKDF2 with HMAC-SHA-256 (RFC 8018).
    static QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                   int iterations, int keyLength);

    // A fresh random salt from the system generator.
    static Stored hash(const QByteArray& clientDigest);
    static bool verify(const QByteArray& clientDigest, const Stored& stored);

    // The same amount of work as a real check, for names that do not exist.
    static void burnVerification(const QByteArray& clientDigest);

    // Comparison whose time does not depend on where the inputs differ.
    static bool equalConstantTime(const QByteArray& a, const QByteArray& b);
};
