/*
 * The set functions clean each text with DisplayText, note whether cleaning already cut it, and
 * hand the result to manage(). manage() turns the label to plain, unwrapped text, puts the full
 * original text in the tool tip and lays it out. relayout() rebuilds the shown QLabel text from
 * m_lines on resize, show, and font or style change. The size hints measure m_lines rather than
 * the shown text, capped at m_hintWidth. setText() leaves managed mode.
 */
#include "elidedlabel.h"

#include "displaytext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QTextLayout>
#include <QtMath>

namespace {
const QChar kEllipsis(0x2026);

// A hidden widget is told of a new size only when it is shown, so its width means nothing
// until then: it is cut when it shows.
bool hasWidth(const QWidget* widget)
{
    return widget->isVisible();
}
} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
}

void ElidedLabel::setDisplayText(const QString& text)
{
    setDisplayLines({text});
}

void ElidedLabel::setDisplayLines(const QStringList& lines)
{
    QStringList shown;
    bool bounded = false;
    for (const QString& line : lines) {
        shown.append(DisplayText::clean(line));
        // The label counts as bounded when any one line was cut by clean().
        bounded = bounded || cutByClean(line, shown.last());
    }
    // A wrap count of 0 selects per-line eliding in relayout().
    manage(shown, lines.join(QLatin1Char('\n')), 0, bounded);
}

void ElidedLabel::setWrappedText(const QString& text, int maxLines)
{
    const QString shown = DisplayText::clean(text);
    // qMax keeps at least one line, since 0 would select single-line mode instead of wrapping.
    manage({shown}, text, qMax(maxLines, 1), cutByClean(text, shown));
}

bool ElidedLabel::cutByClean(const QString& text, const QString& shown)
{
    // clean() only adds "…" when it drops characters. A text that itself ends in "…" is therefore
    // not counted as cut: "abc…" stays unbounded.
    return shown.endsWith(kEllipsis) && !text.endsWith(kEllipsis);
}

void ElidedLabel::setText(const QString& text)
{
    // State and tool tip are reset only when leaving managed mode. Otherwise the text goes
    // straight to QLabel.
    if (m_managed) {
        m_managed = false;
        m_lines.clear();
        m_elided = false;
        setToolTip(QString());
        updateGeometry();
    }
    QLabel::setText(text);
}

void ElidedLabel::setHintWidth(int width)
{
    m_hintWidth = qMax(width, 1);
    updateGeometry();
}

void ElidedLabel::manage(const QStringList& lines, const QString& full, int wrapLines, bool bounded)
{
    m_managed = true;
    m_bounded = bounded;
    m_lines = lines;
    m_wrapLines = wrapLines;
    // Plain text, so a name is never read as markup. Word wrap is off because relayout() places
    // the line breaks itself.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setToolTip(DisplayText::toolTip(full));
    updateGeometry();
    relayout();
}

QSize ElidedLabel::frameExtra() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + 2 * margin(),
                 margins.top() + margins.bottom() + 2 * margin());
}

int ElidedLabel::textWidth() const
{
    return qMax(contentsRect().width() - 2 * margin(), 0);
}

QStringList ElidedLabel::wrapLines(int width, int lines, bool* cut) const
{
    // Wrapped mode uses only the first stored line.
    const QString text = m_lines.value(0);
    QStringList shown;
    if (text.isEmpty())
        return shown;
    QTextLayout layout(text, font());
    QTextOption option;
    // Also breaks inside a long run without spaces, which would otherwise overflow the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    int end = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lastStart = line.textStart();
        end = line.textStart() + line.textLength();
        shown.append(text.mid(lastStart, line.textLength()).trimmed());
    }
    layout.endLayout();
    if (cut)
        *cut = end < text.size();
    // The last line is rebuilt from its start through the rest of the text plus "…". Elided to the
    // width, it then ends in an ellipsis that marks what was dropped.
    if (end < text.size() && !shown.isEmpty())
        shown.last() =
            fontMetrics().elidedText(text.mid(lastStart) + kEllipsis, Qt::ElideRight, width);
    return shown;
}

void ElidedLabel::relayout()
{
    if (!m_managed)
        return;
    QStringList shown;
    bool cut = false;
    // While hidden, the whole cleaned text is set and cut stays false, so m_elided reflects only
    // m_bounded.
    if (!hasWidth(this)) {
        shown = m_lines;
    } else if (m_wrapLines > 0) {
        const int lineSpacing = qMax(fontMetrics().lineSpacing(), 1);
        // Example: a content height of 40 with no margin and a line spacing of 16 gives 2 lines,
        // clamped to between 1 and m_wrapLines.
        const int fit =
            qBound(1, (contentsRect().height() - 2 * margin()) / lineSpacing, m_wrapLines);
        shown = wrapLines(textWidth(), fit, &cut);
    } else {
        const QFontMetrics metrics = fontMetrics();
        const int width = textWidth();
        for (const QString& line : std::as_const(m_lines))
            shown.append(metrics.elidedText(line, Qt::ElideRight, width));
        // A line changed by elidedText was cut.
        cut = shown != m_lines;
    }
    const QString text = shown.join(QLatin1Char('\n'));
    m_elided = cut || m_bounded;
    // setText is skipped when the shown text is unchanged.
    if (text != QLabel::text())
        QLabel::setText(text);
}

QSize ElidedLabel::sizeHint() const
{
    if (!m_managed)
        return QLabel::sizeHint();
    const QFontMetrics metrics = fontMetrics();
    // Rounded up: a width rounded to the nearest pixel can be a little short, and the text
    // would be cut at its own size.
    const QFontMetricsF exact(font());
    int width = 0;
    for (const QString& line : m_lines)
        width = qMax(width, qCeil(exact.horizontalAdvance(line)) + 1);
    // Asks for at most m_hintWidth, so a long name never widens the window.
    width = qMin(width, m_hintWidth);
    int lines = qMax(int(m_lines.size()), 1);
    if (m_wrapLines > 0)
        lines = qMax(int(wrapLines(qMax(width, 1), m_wrapLines, nullptr).size()), 1);
    const int height = metrics.height() + (lines - 1) * metrics.lineSpacing();
    return QSize(width, height) + frameExtra();
}

QSize ElidedLabel::minimumSizeHint() const
{
    if (!m_managed)
        return QLabel::minimumSizeHint();
    const QFontMetrics metrics = fontMetrics();
    const QSize hint = sizeHint();
    // Can shrink to the ellipsis plus the frame, or to the hint if that is narrower.
    const int width =
        qMin(hint.width(), metrics.horizontalAdvance(kEllipsis) + frameExtra().width());
    // A wrapped label can shrink to one line; an unwrapped one keeps its full height.
    const int height = m_wrapLines > 0 ? metrics.height() + frameExtra().height() : hint.height();
    return QSize(width, height);
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Font and style changes alter the metrics, so the size hints and the cut text are both
    // redone.
    if (m_managed &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        updateGeometry();
        relayout();
    }
}

ElidedLabel* ElidedLabel::replace(QLabel* label)
{
    QWidget* parent = label->parentWidget();
    auto* elided = new ElidedLabel(parent);
    elided->setObjectName(label->objectName());
    elided->setAlignment(label->alignment());
    elided->setMargin(label->margin());
    elided->setIndent(label->indent());
    elided->setSizePolicy(label->sizePolicy());
    elided->setMinimumSize(label->minimumSize());
    elided->setMaximumSize(label->maximumSize());
    elided->setStyleSheet(label->styleSheet());
    // Font and cursor are copied only when set on the label itself, so otherwise the new label
    // inherits them.
    if (label->testAttribute(Qt::WA_SetFont))
        elided->setFont(label->font());
    if (label->testAttribute(Qt::WA_SetCursor))
        elided->setCursor(label->cursor());
    for (const QByteArray& name : label->dynamicPropertyNames())
        elided->setProperty(name.constData(), label->property(name.constData()));
    elided->setTextFormat(Qt::PlainText);
    // Bypasses the managed setText, so the copy stays a plain label until a set function is
    // called.
    elided->QLabel::setText(label->text());
    if (parent && parent->layout())
        delete parent->layout()->replaceWidget(label, elided);
    // A form's label left to show with its window stays so; one shown or hidden on purpose
    // keeps that.
    if (label->testAttribute(Qt::WA_WState_ExplicitShowHide) || (parent && parent->isVisible()))
        elided->setVisible(!label->isHidden());
    delete label;
    return elided;
}
