/*
 * Checks the publisher's Ed25519 signature over an update offer, using OpenSSL functions looked up
 * at run time. verify() first turns the hex key and hex signature into bytes of exact sizes. It
 * then builds a raw public key and a verify context through the resolved functions and checks the
 * signature over message(). crypto() loads the library at most once per process; when the library
 * or any of the functions is missing, every verification fails.
 */
#include "updatesignature.h"

#include <QLibrary>

#include <openssl/evp.h>

#include <memory>
#include <type_traits>

namespace {
// Raw Ed25519 public keys are 32 bytes and signatures 64, so the hex texts must be 64 and 128
// digits long.
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// The bytes of exactly `bytes` hex digits, or nothing (QByteArray::fromHex skips bad digits
// silently, so they are checked first).
QByteArray fromHex(const QString& hex, int bytes)
{
    // Example: a 64-byte signature needs exactly 128 digits; 127 or 129 digits, or one blank among
    // 128, give an empty array, which verify() rejects on its size.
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

// The crypto library is opened when an offer is checked, not at every start: loaded with the
// program, its relocations alone kept more than a megabyte resident in every run.
struct Crypto
{
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    bool isComplete() const
    {
        return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify;
    }
};

const Crypto& crypto()
{
    // Function-local static: the first call loads and resolves, and every later call returns the
    // same result, including an incomplete one after a failed load. C++ makes this initialisation
    // thread-safe.
    static const Crypto loaded = [] {
        Crypto c;
        // Asks for the library with the major version of the OpenSSL headers the code was built
        // against.
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
        if (!library.load())
            return c;
        // Casts each resolved symbol to the type of the member it fills; a missing symbol leaves
        // that member null, which isComplete() reports.
        auto resolve = [&library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
        };
        resolve(c.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
        resolve(c.freeKey, "EVP_PKEY_free");
        resolve(c.newContext, "EVP_MD_CTX_new");
        resolve(c.freeContext, "EVP_MD_CTX_free");
        resolve(c.verifyInit, "EVP_DigestVerifyInit");
        resolve(c.verify, "EVP_DigestVerify");
        return c;
    }();
    return loaded;
}
} // namespace

QByteArray UpdateSignature::message(const QString& version, const QString& sha256Hex)
{
    // Lowering the digest makes either case of the same hex sign the same bytes; the version is
    // used exactly as given.
    const QString text = QStringLiteral("veredod-update\n") + version + QLatin1Char('\n') +
                         sha256Hex.toLower() + QLatin1Char('\n');
    return text.toUtf8();
}

bool UpdateSignature::verify(const QString& publicKeyHex, const QString& version,
                             const QString& sha256Hex, const QString& signatureHex)
{
    const QByteArray key = fromHex(publicKeyHex, kKeyBytes);
    const QByteArray signature = fromHex(signatureHex, kSignatureBytes);
    // fromHex returns empty for any malformed text, so this one size check covers both wrong
    // lengths and bad digits.
    if (key.size() != kKeyBytes || signature.size() != kSignatureBytes)
        return false;

    // Without the library nothing verifies, and so nothing is started.
    const Crypto& c = crypto();
    if (!c.isComplete())
        return false;
    // unique_ptr with the library's own free functions releases the key and the context on every
    // return path.
    std::unique_ptr<EVP_PKEY, decltype(c.freeKey)> pkey(
        c.newRawPublicKey(EVP_PKEY_ED25519, nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          size_t(key.size())),
        c.freeKey);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(c.freeContext)> context(c.newContext(), c.freeContext);
    if (!context)
        return false;
    // Ed25519 hashes by itself: no digest is named.
    if (c.verifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    const QByteArray bytes = message(version, sha256Hex);
    // EVP_DigestVerify returns 1 only for a valid signature; 0 and negative error codes both count
    // as refusal.
    return c.verify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                    size_t(signature.size()),
                    reinterpret_cast<const unsigned char*>(bytes.constData()),
                    size_t(bytes.size())) == 1;
}
