#include "displaytext.h"

#include <QFontMetrics>
#include <QStringView>
#include <QTextDocument>

namespace {
const QChar kEllipsis(0x2026);

bool isBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0x2028 ||
           c == 0x2029 || c == 0x85;
}
} // namespace

namespace DisplayText {

bool isHidden(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
        return true;
    default:
        break;
    }
    // Embeddings and overrides, then isolates.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString clean(const QString& text, int maxChars)
{
    QString shown;
    if (maxChars <= 0)
        return shown;
    shown.reserve(qMin<qsizetype>(text.size(), maxChars + 1));
    int count = 0;
    // Walk only as far as the kept characters reach, and not much further through hidden
    // ones: the rest is never looked at.
    const qsizetype size = qMin<qsizetype>(text.size(), qsizetype(maxChars) * 8 + 64);
    for (qsizetype i = 0; i < size;) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        } else if (QChar::isSurrogate(c)) {
            i += 1; // half a character: nothing to show
            continue;
        }
        i += length;
        if (isBreak(c)) {
            c = u' ';
            length = 1;
        } else if (isHidden(c)) {
            continue;
        }
        if (count == maxChars) {
            // One more to show than fits: the last kept one gives way to "…".
            while (!shown.isEmpty() && shown.back().isLowSurrogate())
                shown.chop(1);
            shown.chop(1);
            shown.append(kEllipsis);
            return shown;
        }
        if (length == 2) {
            shown.append(QChar::highSurrogate(c));
            shown.append(QChar::lowSurrogate(c));
        } else {
            shown.append(QChar(char16_t(c)));
        }
        ++count;
    }
    if (size < text.size() && count > 0) {
        while (!shown.isEmpty() && shown.back().isLowSurrogate())
            shown.chop(1);
        shown.chop(1);
        shown.append(kEllipsis);
    }
    return shown;
}

QString title(const QString& text)
{
    return clean(text, kTitleChars);
}

QString elided(const QString& text, const QFontMetrics& metrics, int width)
{
    return metrics.elidedText(clean(text), Qt::ElideRight, qMax(width, 0));
}

QString toolTip(const QString& text)
{
    const QString shown = clean(text, kToolTipChars);
    if (shown.isEmpty())
        return shown;
    // A tip as wide as the screen tells nothing: a run without spaces is broken into lines.
    QString lines;
    lines.reserve(shown.size() + shown.size() / kToolTipLineChars + 1);
    int run = 0;
    for (const QChar c : shown) {
        if (c == u' ') {
            run = 0;
        } else if (run == kToolTipLineChars && !c.isLowSurrogate()) {
            lines.append(QLatin1Char('\n'));
            run = 0;
        }
        lines.append(c);
        if (c != u' ')
            ++run;
    }
    // Plain text that looks like markup would be shown as markup.
    return Qt::convertFromPlainText(lines, Qt::WhiteSpaceNormal);
}

} // namespace DisplayText
