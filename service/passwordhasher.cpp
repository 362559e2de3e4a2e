/*
 * Derives and checks stored password keys with PBKDF2 over HMAC-SHA-256. hash draws a random salt
 * and derives a key from the client digest. verify repeats the derivation with the stored salt,
 * iteration count and key length, then compares the two keys in constant time. burnVerification
 * spends the same work when there is no stored record. HmacSha256 pads its key once, so each of
 * the many PBKDF2 rounds costs two SHA-256 passes.
 */
#include "passwordhasher.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cstring>

namespace {
constexpr int kBlockSize = 64; // SHA-256 block
constexpr int kDigestSize = 32;

// HMAC-SHA-256 with the key pads computed once; PBKDF2 runs thousands of rounds with one key.
class HmacSha256
{
public:
    // Keys longer than one block are first hashed to 32 bytes. Shorter keys, and that digest, are
    // zero-padded to the 64-byte block before the 0x36 and 0x5c masks are applied.
    explicit HmacSha256(QByteArray key)
    {
        if (key.size() > kBlockSize)
            key = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
        key.resize(kBlockSize, '\0');
        m_inner = key;
        m_outer = key;
        for (int i = 0; i < kBlockSize; ++i) {
            m_inner[i] = char(m_inner[i] ^ 0x36);
            m_outer[i] = char(m_outer[i] ^ 0x5c);
        }
    }

    // out receives 32 bytes.
    void mac(QByteArrayView message, char* out)
    {
        m_hash.reset();
        m_hash.addData(m_inner);
        m_hash.addData(message);
        const QByteArrayView inner = m_hash.resultView();
        // resultView points into the hash object, and the reset below clears it, so the inner
        // digest is copied to scratch first. This also lets out alias message, as pbkdf2Sha256
        // does with u.
        std::memcpy(m_scratch, inner.data(), sizeof(m_scratch));
        m_hash.reset();
        m_hash.addData(m_outer);
        m_hash.addData(QByteArrayView(m_scratch, sizeof(m_scratch)));
        std::memcpy(out, m_hash.resultView().data(), kDigestSize);
    }

private:
    QByteArray m_inner;
    QByteArray m_outer;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    char m_scratch[kDigestSize];
};
} // namespace

QByteArray PasswordHasher::pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                        int iterations, int keyLength)
{
    if (iterations < 1 || keyLength < 1)
        return {};
    HmacSha256 hmac(password);
    QByteArray derived;
    char u[kDigestSize];
    char t[kDigestSize];
    // Each block is HMAC(salt followed by the big-endian block counter), chained iterations times
    // with the results XORed together. For example, keyLength 40 needs blocks 1 and 2 (64 bytes),
    // and truncation then keeps 40.
    for (quint32 block = 1; derived.size() < keyLength; ++block) {
        QByteArray first = salt;
        first.append(char(block >> 24)).append(char(block >> 16));
        first.append(char(block >> 8)).append(char(block));
        hmac.mac(first, u);
        std::memcpy(t, u, kDigestSize);
        for (int i = 1; i < iterations; ++i) {
            // u is both the input and the output here; mac reads the whole message before it
            // writes to out.
            hmac.mac(QByteArrayView(u, kDigestSize), u);
            for (int j = 0; j < kDigestSize; ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        derived.append(t, kDigestSize);
    }
    derived.truncate(keyLength);
    return derived;
}

PasswordHasher::Stored PasswordHasher::hash(const QByteArray& clientDigest)
{
    Stored stored;
    stored.salt.resize(kSaltLength);
    // Four 32-bit words fill the 16 salt bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(stored.salt.data()),
                                          kSaltLength / int(sizeof(quint32)));
    stored.iterations = kIterations;
    stored.key = pbkdf2Sha256(clientDigest, stored.salt, stored.iterations, kKeyLength);
    return stored;
}

bool PasswordHasher::verify(const QByteArray& clientDigest, const Stored& stored)
{
    if (stored.iterations < 1 || stored.key.isEmpty())
        return false;
    const QByteArray key =
        pbkdf2Sha256(clientDigest, stored.salt, stored.iterations, int(stored.key.size()));
    return equalConstantTime(key, stored.key);
}

void PasswordHasher::burnVerification(const QByteArray& clientDigest)
{
    // Uses the same iteration count and key length as hash, so the work matches a check for an
    // existing name.
    pbkdf2Sha256(clientDigest, QByteArray(kSaltLength, '\0'), kIterations, kKeyLength);
}

bool PasswordHasher::equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    // Only the length returns early; equal-length inputs always touch every byte.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
