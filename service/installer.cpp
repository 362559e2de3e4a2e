#include "installer.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
// Large enough for a download progress bar to move.
constexpr int kPayloadBytes = 256 * 1024;
} // namespace

Installer::Installer(const QString& version)
    : m_version(version)
    , m_summary(QStringLiteral("卡沃珀岚 %1\n"
                               "1. 城市照片每分钟更新更流畅；\n"
                               "2. 聊天窗口支持更多表情；\n"
                               "3. 修正了若干已知问题。")
                    .arg(version))
{
    // The version is digits and dots only (checked with the options), safe in the script.
    m_bytes = QStringLiteral("#!/bin/sh\n"
                             "# veredod %1 update (local demo service)\n"
                             "echo 'veredod %1: the demo installer has nothing to install.'\n"
                             "exit 0\n"
                             "# payload\n")
                  .arg(version)
                  .toUtf8();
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
