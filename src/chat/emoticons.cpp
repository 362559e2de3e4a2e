/*
 * Maps each emoticon number to its bracketed code and back, names its picture resource, and cuts
 * message text at bracketed words. The codes sit in one array indexed by number minus one. The
 * reverse lookup builds a hash from that array once, on first use, so both directions read the
 * same table.
 */
#include "emoticons.h"

#include <QHash>
#include <QRegularExpression>

namespace {

const char* const kCodes[Emoticons::kCount] = {
    "[哈哈]",   "[撇嘴]", "[色]",     "[发呆]",   "[得意]",     "[泪]",     "[害羞]", "[闭嘴]",
    "[睡觉]",   "[流泪]", "[不要]",   "[怒]",     "[调皮]",     "[呲牙]",   "[黑线]", "[难过]",
    "[太开心]", "[投降]", "[哇哈哈]", "[吐]",     "[扇子遮面]", "[雷人]",   "[唱歌]", "[傲慢]",
    "[馋嘴]",   "[困]",   "[吓]",     "[汗]",     "[衰]",       "[捶地笑]", "[吃惊]", "[高兴]",
    "[哀求]",   "[晕]",   "[做鬼脸]", "[啦啦队]", "[拜拜]",     "[尴尬]",   "[围观]", "[很好]",
    "[可怜]",   "[石化]", "[鄙视]",   "[话筒]",   "[欢呼]",
};

// The table is built on the first call and kept for the program's life. Numbers stored are
// 1-based, matching code(); if a code were listed twice, insert would keep its later number.
const QHash<QString, int>& numbers()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (int i = 0; i < Emoticons::kCount; ++i)
            t.insert(QString::fromUtf8(kCodes[i]), i + 1);
        return t;
    }();
    return table;
}

} // namespace

namespace Emoticons {

QString code(int number)
{
    if (number < 1 || number > kCount)
        return QString();
    return QString::fromUtf8(kCodes[number - 1]);
}

int number(const QString& code)
{
    return numbers().value(code, 0);
}

QString picturePath(int number)
{
    return QStringLiteral(":/expression/%1.gif").arg(number);
}

QStringList split(const QString& text)
{
    // \w takes Chinese characters only with Unicode properties on, as the codes need.
    static const QRegularExpression word(QStringLiteral("\\[\\w*\\]"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QStringList pieces;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // This is the text between the previous match and this one, which is empty when two codes
        // touch: "[a][b]" gives "", "[a]", "", "[b]", "".
        pieces.append(text.mid(from, match.capturedStart() - from));
        pieces.append(match.captured());
        from = match.capturedEnd();
    }
    pieces.append(text.mid(from));
    return pieces;
}

} // namespace Emoticons
