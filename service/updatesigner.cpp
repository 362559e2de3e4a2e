/*
 * Holds an Ed25519 private key, read from or created in a PEM file, and signs update offers with
 * it, giving keys and signatures as lower-case hex. loadOrCreate calls readKey when anything
 * exists at the path and createKey otherwise. Both fill the error string and return null on
 * failure. The UpdateSigner owns the key it is given and frees it in its destructor. offerMessage
 * builds the bytes that signHex signs, and publicKeyHex gives the key a client checks those
 * signatures with.
 */
#include "updatesigner.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
// A key file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

// Takes the oldest queued OpenSSL error, then clears the rest of the queue so that a later call
// does not report a stale one; an empty queue gives "unknown error".
QString openSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown error");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// write may take fewer bytes than asked, so this loops until all are written. A call interrupted
// by a signal (EINTR) is retried; any other failure returns false with errno still set for the
// caller.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Generates the key, PEM-encodes it in memory, then writes it to a file that must not exist yet.
// On success the caller owns the returned key.
EVP_PKEY* createKey(const QString& path, QString* error)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) {
        *error = QStringLiteral("cannot make an update key: %1").arg(openSslError());
        return nullptr;
    }
    BIO* pem = BIO_new(BIO_s_mem());
    if (!pem || !PEM_write_bio_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        *error = QStringLiteral("cannot encode the update key: %1").arg(openSslError());
        BIO_free(pem);
        EVP_PKEY_free(key);
        return nullptr;
    }
    char* data = nullptr;
    // `data` points into the memory BIO's own buffer, so the file must be written before BIO_free
    // below.
    const long size = BIO_get_mem_data(pem, &data);

    // Owner-only from the first byte: the file never exists with wider permissions. O_EXCL
    // so that a file made meanwhile (or a symbolic link) is never overwritten.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    // errno is saved at once because later calls may overwrite it; after a successful open it is
    // saved again after the write and fsync.
    int savedErrno = errno;
    if (ok) {
        ok = writeAll(fd, data, size_t(size)) && ::fsync(fd) == 0;
        savedErrno = errno;
        // close runs even after a failed write, and its own failure also counts; the partial file
        // is then removed so that a later start does not find a broken key.
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            ::unlink(name.constData());
    }
    BIO_free(pem);
    if (!ok) {
        *error = QStringLiteral("cannot write the update key %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(savedErrno)));
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

EVP_PKEY* readKey(const QString& path, QString* error)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the update key %1: %2")
                     .arg(path, QFileInfo(path).isDir() ? QStringLiteral("is a folder")
                                                        : file.errorString());
        return nullptr;
    }
    // Reading one byte past the limit tells a file that is too large from one exactly at the
    // limit.
    const QByteArray text = file.read(kMaxKeyFileBytes + 1);
    if (text.size() > kMaxKeyFileBytes) {
        *error = QStringLiteral("%1 is not an update key: too large").arg(path);
        return nullptr;
    }
    BIO* in = BIO_new_mem_buf(text.constData(), int(text.size()));
    EVP_PKEY* key = in ? PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    if (!key) {
        // The reason is given in this message, so OpenSSL's queued errors are dropped.
        ERR_clear_error();
        *error = QStringLiteral("%1 is not an update key: no PEM private key in it").arg(path);
        return nullptr;
    }
    // A PEM key of another type would parse but could not give the 32-byte public key or 64-byte
    // signature used below.
    if (EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        *error = QStringLiteral("%1 is not an update key: not an Ed25519 key").arg(path);
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

QString hex(const unsigned char* data, size_t size)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).toHex());
}
} // namespace

UpdateSigner::UpdateSigner(EVP_PKEY* key)
    : m_key(key)
{
}

UpdateSigner::~UpdateSigner()
{
    EVP_PKEY_free(m_key);
}

std::unique_ptr<UpdateSigner> UpdateSigner::loadOrCreate(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // A dangling symbolic link is not "no file": creating through it would write elsewhere.
    EVP_PKEY* key =
        info.exists() || info.isSymLink() ? readKey(path, error) : createKey(path, error);
    if (!key)
        return nullptr;
    return std::unique_ptr<UpdateSigner>(new UpdateSigner(key));
}

QString UpdateSigner::publicKeyHex() const
{
    unsigned char raw[kPublicKeyBytes];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(m_key, raw, &size) != 1 || size != kPublicKeyBytes)
        return {};
    return hex(raw, size);
}

QString UpdateSigner::signHex(const QByteArray& message) const
{
    unsigned char signature[kSignatureBytes];
    size_t size = sizeof signature;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes the message itself: no digest is named.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key) == 1 &&
                    EVP_DigestSign(ctx, signature, &size,
                                   reinterpret_cast<const unsigned char*>(message.constData()),
                                   size_t(message.size())) == 1 &&
                    size == kSignatureBytes;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        ERR_clear_error();
        return {};
    }
    return hex(signature, size);
}

QByteArray UpdateSigner::offerMessage(const QString& version, const QString& sha256Hex)
{
    // For version "1.2" and digest "AB12" the message is the fixed first line, then "1.2\n", then
    // "ab12\n". Lower-casing makes the signed bytes the same whatever case the digest arrives in.
    return "veredod-update\n" + version.toUtf8() + '\n' + sha256Hex.toLower().toUtf8() + '\n';
}
