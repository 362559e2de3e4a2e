#include "installer.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
// Large enough for a download progress bar to move.
constexpr int kPayloadBytes = 256 * 1024;
} // namespace

Installer::Installer()
    : m_version(QStringLiteral("2.0.1"))
    , m_summary(QStringLiteral("卡沃珀岚 2.0.1\n"
                               "1. 城市照片每分钟更新更流畅；\n"
                               "2. 聊天窗口支持更多表情；\n"
                               "3. 修正了若干已知问题。"))
{
    m_bytes = QByteArrayLiteral("#!/bin/sh\n"
                                "# veredod 2.0.1 update (local demo service)\n"
                                "echo 'veredod 2.0.1: the demo installer has nothing to install.'\n"
                                "exit 0\n"
                                "# payload\n");
    // Fixed seed: the same bytes, and so the same digest, on every run.
    QRandomGenerator filler(20010);
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    m_bytes.reserve(kPayloadBytes);
    while (m_bytes.size() < kPayloadBytes) {
        QByteArray line("# ");
        for (int i = 0; i < 76; ++i)
            line.append(alphabet[filler.bounded(64)]);
        line.append('\n');
        m_bytes.append(line);
    }
    m_sha256 =
        QString::fromLatin1(QCryptographicHash::hash(m_bytes, QCryptographicHash::Sha256).toHex());
}
