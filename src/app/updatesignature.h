#pragma once

#include <QByteArray>
#include <QString>

// The publisher's Ed25519 signature over an update offer. The web service that announces the
// installer's digest could be anyone on the path, so only a signature made with the
// publisher's key lets the installer run.
class UpdateSignature
{
public:
    // The signed bytes: UTF-8 of "veredod-update\n<version>\n<sha256 in lower case>\n".
    static QByteArray message(const QString& version, const QString& sha256Hex);

    // True only when publicKeyHex is a raw 32-byte Ed25519 key (64 hex digits) and
    // signatureHex (128 hex digits) signs message(version, sha256Hex) with it. Either case of
    // hex digit is read; anything else (empty, other lengths, blanks) is refused.
    static bool verify(const QString& publicKeyHex, const QString& version,
                       const QString& sha256Hex, const QString& signatureHex);
};
