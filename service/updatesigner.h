#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// The publisher's Ed25519 key that signs the update offer, so that the client can tell an
// offer of ours from one made up on the way. The private key lives in a PEM file (PKCS#8);
// the client holds only the raw public key.
class UpdateSigner
{
public:
    ~UpdateSigner();
    UpdateSigner(const UpdateSigner&) = delete;
    UpdateSigner& operator=(const UpdateSigner&) = delete;

    // The key in `path`; when no such file exists, a new key written there owner-only.
    // nullptr when the file cannot be read or holds no Ed25519 private key; `error` says why.
    static std::unique_ptr<UpdateSigner> loadOrCreate(const QString& path, QString* error);

    // The raw 32-byte public key as 64 lower-case hex digits.
    QString publicKeyHex() const;
    // The 64-byte signature of `message` as 128 lower-case hex digits.
    QString signHex(const QByteArray& message) const;

    // What the signature of an offer covers: its version and the installer's digest.
    static QByteArray offerMessage(const QString& version, const QString& sha256Hex);

private:
    explicit UpdateSigner(EVP_PKEY* key);

    EVP_PKEY* m_key;
};
