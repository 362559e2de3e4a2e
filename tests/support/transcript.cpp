/*
 * Renders a chat window's received-text document as strings the tests compare. describe walks one
 * paragraph's fragments, copying text and writing each image as {n}, where n is taken from a
 * qrc:/expression/<n>.gif name, or as {?} for any other image. of reads the window's edt_receive
 * document two blocks at a time and joins each header block and body block with a bar.
 */
#include "transcript.h"

#include "chatwidget.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

namespace Transcript {

QString describe(const QTextBlock& block)
{
    static const QRegularExpression picture(QStringLiteral("^qrc:/expression/(\\d+)\\.gif$"));
    QString out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.charFormat().isImageFormat()) {
            out += fragment.text();
            continue;
        }
        const QRegularExpressionMatch m =
            picture.match(fragment.charFormat().toImageFormat().name());
        // Neighbouring equal pictures share one fragment.
        for (int i = 0; i < fragment.length(); ++i)
            out += QStringLiteral("{%1}").arg(m.hasMatch() ? m.captured(1) : QStringLiteral("?"));
    }
    return out;
}

QStringList of(const ChatWidget& window)
{
    QStringList out;
    const QTextDocument* doc =
        window.findChild<QTextEdit*>(QStringLiteral("edt_receive"))->document();
    if (doc->isEmpty())
        return out;
    // Steps two blocks at a time, so a last block without a partner is left out.
    for (QTextBlock b = doc->begin(); b.isValid() && b.next().isValid(); b = b.next().next())
        out += describe(b) + QLatin1Char('|') + describe(b.next());
    return out;
}

} // namespace Transcript
