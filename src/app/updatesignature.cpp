#include "updatesignature.h"

#include <openssl/evp.h>

#include <memory>

namespace {
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// The bytes of exactly `bytes` hex digits, or nothing (QByteArray::fromHex skips bad digits
// silently, so they are checked first).
QByteArray fromHex(const QString& hex, int bytes)
{
    if (hex.size() != 2 * bytes)
        return QByteArray();
    for (const QChar c : hex) {
        const bool digit = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit)
            return QByteArray();
    }
    return QByteArray::fromHex(hex.toLatin1());
}
} // namespace

QByteArray UpdateSignature::message(const QString& version, const QString& sha256Hex)
{
    const QString text = QStringLiteral("veredod-update\n") + version + QLatin1Char('\n') +
                         sha256Hex.toLower() + QLatin1Char('\n');
    return text.toUtf8();
}

bool UpdateSignature::verify(const QString& publicKeyHex, const QString& version,
                             const QString& sha256Hex, const QString& signatureHex)
{
    const QByteArray key = fromHex(publicKeyHex, kKeyBytes);
    const QByteArray signature = fromHex(signatureHex, kSignatureBytes);
    if (key.size() != kKeyBytes || signature.size() != kSignatureBytes)
        return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    size_t(key.size())),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context)
        return false;
    // Ed25519 hashes by itself: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    const QByteArray bytes = message(version, sha256Hex);
    return EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
               size_t(bytes.size())) == 1;
}
